#include "textio/number_text.h"

namespace textio {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Hex cutoff: a value with any of its top four bits set would push a 1 bit
// out of 32 bits at the next digit.
constexpr uint32_t hex_cutoff = 0x1000'0000;
// Decimal cutoff: the hex one, 2^28. A value that reached it fails at the
// next digit, and where the conversion fails is the error position that
// parse_integer gives ("3000000000" fails at its tenth digit), so the number
// is part of the result; that value * 10 + 9 stays within 32 bits, which any
// cutoff up to 429496729 would give, is only its side effect.
constexpr uint32_t decimal_cutoff = hex_cutoff;

} // namespace

conversion convert_number(const char *text, size_t length) {
    size_t i = 0;
    if (length == 0) return {false, 0, 0};
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        if (++i == length) return {false, 0, i};
    }
    uint32_t value = 0;
    if (text[i] == '$') {
        if (++i == length) return {false, 0, i};
        for (int digit; i < length && (digit = hex_digit(text[i])) >= 0; ++i) {
            if (value >= hex_cutoff) return {false, 0, i};
            value = value * 16 + static_cast<uint32_t>(digit);
        }
        // The 32 bits are a two's-complement longint as they stand.
        return {true, static_cast<longint>(negative ? 0u - value : value), i};
    }
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value >= decimal_cutoff) return {false, 0, i};
        value = value * 10 + static_cast<uint32_t>(text[i] - '0');
    }
    if (value == 0) return {true, 0, i};
    if (negative) {
        if (value > 0x8000'0000u) return {false, 0, i};
        return {true, static_cast<longint>(0u - value), i};
    }
    if (value > 0x7FFF'FFFFu) return {false, 0, i};
    return {true, static_cast<longint>(value), i};
}

longint parse_integer(std::string_view text, integer &error_position) {
    text = text.substr(0, short_string_capacity);
    size_t start = 0;
    while (start < text.size() && text[start] == ' ') ++start;
    conversion result = convert_number(text.data() + start, text.size() - start);
    if (!result.ok || start + result.stop < text.size()) {
        error_position = static_cast<integer>(start + result.stop + 1);
        return 0;
    }
    error_position = 0;
    return result.value;
}

} // namespace textio
