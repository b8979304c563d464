// Inside the library: what the reading layer and the end sequence share for
// the lines a person reads on standard error.
#pragma once

#include <string_view>

#include "textio/textio.h"

namespace textio {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF"; // UTF-8's, which editors may save first

inline bool begins_with_byte_order_mark(std::string_view text) {
    return text.substr(0, byte_order_mark.size()) == byte_order_mark;
}

// "file:line:column: ", leaving out what is 0 and the whole when there is no file.
void append_place(message &line, file_place where);

// Explains the run-time error 106 of a token that is no number.
void explain_malformed_number(const text_channel &channel, std::string_view token, bool maybe_cut);

// Warns that line reading met an LF alone with data after it in the same line.
void warn_lone_line_feed(text_channel &channel);

// The end sequence's side: whether `code` was explained, and forgetting the
// explanation and the warnings given when a run starts.
bool append_explanation(message &line, uint16_t code);
void forget_person_lines();

} // namespace textio
