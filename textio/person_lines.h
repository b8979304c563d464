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

// Explains the run-time error 106 of a token that is no number.
void explain_malformed_number(const text_channel &channel, std::string_view token, bool maybe_cut);

// Warns that a number token was cut after 32 characters, `value` being what
// its first 32 read as, while the characters after them go on.
void warn_split_token(const text_channel &channel, std::string_view token, longint value);

// Warns that line reading met an LF alone with data after it in the same line.
void warn_lone_line_feed(text_channel &channel);

// The end sequence's side: whether `code` was explained, and forgetting the
// explanation and the warnings given when a run starts.
bool append_explanation(message &line, uint16_t code);
void forget_person_lines();

} // namespace textio
