// Inside the library: the diagnostics, the lines a person reads on standard
// error. The reading layer gives the warnings and explains what it refused;
// the block layer records the failures; the end sequence writes the line
// that says why the run stopped.
#pragma once

#include <string_view>

#include "textio/textio.h"

namespace textio {

// The digits of the report's location and of a byte quoted as \xHH.
constexpr char hex_digits[] = "0123456789ABCDEF";

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF"; // UTF-8's, which editors may save first

inline bool begins_with_byte_order_mark(std::string_view text) {
    return text.substr(0, byte_order_mark.size()) == byte_order_mark;
}

// "file:line:column: ", leaving out what is 0 and the whole when there is no file.
void append_file_position(message &line, file_position where);

// Explains the run-time error 106 of a token that is no number.
void explain_malformed_number(const text_channel &channel, std::string_view token, bool maybe_cut);

// Warns that line reading met an LF alone with data after it in the same line.
void warn_lone_line_feed(text_channel &channel);

// The failure of an operation on `channel`, for the line that tells why the
// run stopped: its file and, when the system refused (and `with_refusal`),
// the system's words. It replaces whatever the diagnosis held.
void diagnose_failure(uint16_t code, const text_channel &channel, bool with_refusal);

// "<program>: [<file>[:line[:column]]: ]<what happened> (run-time error N)"
// on standard error, for a run that stops with `code`.
void write_diagnosis(uint16_t code);

} // namespace textio
