// Names as text: a file name is any bytes, a report and a JUnit file hold
// UTF-8 text only.
#pragma once

#include <string>

namespace batch {

// The length of the UTF-8 sequence at `at`, or 0 when the bytes there are
// none (a stray byte, a sequence cut short, an overlong form, a surrogate,
// a value past U+10FFFF).
size_t utf8_length(const std::string &text, size_t at);
bool is_utf8(const std::string &text);

// The bytes with '%' and every byte outside a UTF-8 sequence or below 0x20
// as %XX: text that gives the bytes back exactly.
std::string percent_encoded(const std::string &bytes);
// The bytes again; false when `text` is no such encoding.
bool percent_decoded(const std::string &text, std::string &bytes);

} // namespace batch
