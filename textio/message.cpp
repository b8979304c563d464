/*
 * Builds a line of text in fixed storage. Numbers, quoted bytes, file positions and names all go
 * through the string_view append, which cuts what no longer fits, so a long line loses its end.
 */
#include <algorithm>

#include "textio/diagnostics.h"

namespace textio {

message &message::append(std::string_view text) {
    size_t n = std::min(text.size(), capacity - length_);
    std::copy_n(text.data(), n, chars_.data() + length_);
    length_ += n;
    return *this;
}

message &message::append_number(int64_t value) {
    // The largest magnitude, 2^63, has 19 digits; the sign is appended apart.
    char digits[20];
    size_t count = 0;
    // The magnitude in unsigned arithmetic, so the most negative value has one.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    // Digits come out last first, so they are reversed below; testing after the step lets 0 give
    // one digit.
    do digits[count++] = static_cast<char>('0' + magnitude % 10);
    while ((magnitude /= 10) != 0);
    if (value < 0) append("-");
    std::reverse(digits, digits + count);
    return append({digits, count});
}

message &message::append_quoted(std::string_view bytes) {
    append("\"");
    for (char c : bytes) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte == '"' || byte == '\\') {
            const char escaped[2] = {'\\', c};
            append({escaped, 2});
        } else if (byte < 32 || byte > 126) {
            // Bytes outside printable ASCII are escaped singly: a tab becomes \x09.
            const char escaped[4] = {'\\', 'x', hex_digits[byte >> 4], hex_digits[byte & 0xF]};
            append({escaped, 4});
        } else {
            append({&c, 1});
        }
    }
    return append("\"");
}

void append_file_position(message &line, file_position where) {
    if (where.file.empty()) return;
    line.append(where.file);
    if (where.line != 0) {
        line.append(":").append_number(where.line);
        if (where.column != 0) line.append(":").append_number(where.column);
    }
    line.append(": ");
}

void append_name(message &line, number_name name) {
    line.append(name.what);
    if (name.index != 0) line.append(" ").append_number(name.index);
}

} // namespace textio
