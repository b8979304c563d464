#include <algorithm>
#include <cstring>

#include "textio/textio.h"

namespace textio {

short_string::short_string(std::string_view text) {
    length = static_cast<uint8_t>(std::min<size_t>(text.size(), chars.size()));
    std::copy_n(text.data(), length, chars.data());
}

short_string substring(const short_string &text, integer start, integer count) {
    short_string result;
    if (start < 1) start = 1;
    if (count < 0) count = 0;
    if (start > text.length) return result;
    result.length = static_cast<uint8_t>(std::min<int>(count, text.length - start + 1));
    std::copy_n(text.chars.data() + (start - 1), result.length, result.chars.data());
    return result;
}

void store_text(short_string &destination, uint8_t capacity, const short_string &source) {
    destination.length = std::min(source.length, capacity);
    std::copy_n(source.chars.data(), destination.length, destination.chars.data());
}

short_string char_text(char c) {
    short_string result;
    result.length = 1;
    result.chars[0] = c;
    return result;
}

void copy_block(const void *source, void *destination, uint16_t count) {
    std::memmove(destination, source, count);
}

} // namespace textio
