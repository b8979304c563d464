/*
 * Builds, cuts and copies counted strings, shortening text that does not fit instead of reporting
 * an error.
 */
#include <algorithm>
#include <cstring>

#include "textio/textio.h"

namespace textio {

short_string::short_string(std::string_view text) {
    length = static_cast<uint8_t>(std::min<size_t>(text.size(), chars.size()));
    std::copy_n(text.data(), length, chars.data());
}

short_string substring(std::string_view text, integer start, integer count) {
    text = text.substr(0, short_string_capacity);
    short_string result;
    // A start below 1 moves to 1 without reducing count: start -2 with count 3 still asks for the
    // first three characters.
    if (start < 1) start = 1;
    if (count < 0) count = 0;
    if (start > static_cast<integer>(text.size())) return result;
    // Count is cut to what remains from start: five characters with start 4 and count 9 give
    // min(9, 5 - 4 + 1) = 2.
    result.length = static_cast<uint8_t>(std::min<int>(count, static_cast<int>(text.size()) - start + 1));
    std::copy_n(text.data() + (start - 1), result.length, result.chars.data());
    return result;
}

// The source may be the destination itself, or a part of it.
void store_text(short_string &destination, uint8_t capacity, std::string_view source) {
    const size_t length = std::min<size_t>(source.size(), capacity);
    std::memmove(destination.chars.data(), source.data(), length);
    destination.length = static_cast<uint8_t>(length);
}

short_string char_text(char c) {
    short_string result;
    result.length = 1;
    result.chars[0] = c;
    return result;
}

void copy_block(const void *source, void *destination, uint16_t count) {
    // memmove keeps the copy right when the two blocks overlap.
    std::memmove(destination, source, count);
}

} // namespace textio
