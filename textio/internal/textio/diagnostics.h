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
// "the speed of segment 7"; nothing for an empty name.
void append_name(message &line, number_name name);

// Text of two bytes a character: a UTF-16 byte-order mark first, or a first
// line (as far as `bytes` hold it) with a zero byte in every other place.
bool looks_like_utf16(const uint8_t *bytes, size_t count);
// Warns that the file looks like UTF-16.
void warn_utf16(const text_channel &channel);
// Warns that the data ended before the number `name` that read_number looked
// for; `end_marker` tells that a byte 26 ended it, not the file.
void warn_missing_number(const text_channel &channel, number_name name, bool end_marker);
// Warns that a number token was cut after 32 characters, `value` being what
// its first 32 read as, while the characters after them go on.
void warn_split_token(const text_channel &channel, std::string_view token, longint value);

// Explains the run-time error 106 of a token that is no number.
void explain_malformed_number(const text_channel &channel, std::string_view token, bool maybe_cut);

// Warns that line reading met an LF alone with data after it in the same line.
void warn_lone_line_feed(text_channel &channel);

// The failure of an operation on `channel`, for the line that tells why the
// run stopped: its file, whether it was written, and, when the system
// refused (and `with_refusal`), the system's words. It replaces whatever the
// diagnosis held.
void diagnose_failure(uint16_t code, const text_channel &channel, bool with_refusal, bool writing);

// Records that the run itself created the file of `channel`: a creation mask
// may have left it read-only, which is then not the user's doing.
void note_created(const text_channel &channel);

// "<program>: [<file>[:line[:column]]: ]<what happened> (run-time error N)"
// on standard error, for a run that stops with `code`.
void write_diagnosis(uint16_t code);

} // namespace textio
