// The 80-bit double-extended format in software: sign, 15-bit biased exponent,
// 64-bit significand with an explicit integer bit. Every operation rounds once
// to 64 bits, to nearest with ties to even, and reports the exception flags
// that the format's hardware raises. The same bits on every machine.
#pragma once

// textio is C++20: an older standard fails here, naming the flag.
#if (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 202002L
#error "textio needs C++20: compile with -std=c++20 (or later)"
#endif

#include <array>
#include <cstdint>

namespace textio {

struct extended {
    uint64_t significand = 0;   // bit 63 is the explicit integer bit
    uint16_t sign_exponent = 0; // bit 15 sign, bits 14..0 biased exponent
};

constexpr uint64_t integer_bit = 0x8000'0000'0000'0000;
constexpr uint16_t exponent_bias = 16383;
constexpr uint16_t max_exponent = 0x7FFF; // infinities and NaNs

constexpr bool sign_of(extended x) {
    return (x.sign_exponent >> 15) != 0;
}
constexpr uint16_t exponent_of(extended x) {
    return x.sign_exponent & max_exponent;
}
constexpr uint64_t significand_of(extended x) {
    return x.significand;
}
constexpr extended make_extended(bool sign, uint16_t exponent, uint64_t significand) {
    return {significand, static_cast<uint16_t>((sign ? 0x8000 : 0) | (exponent & max_exponent))};
}

// The ten bytes of the format, lowest first (significand, then sign and exponent).
extended extended_from_bytes(const std::array<uint8_t, 10> &bytes);
std::array<uint8_t, 10> bytes_of(extended x);

// Exception flags, in the bit order of the hardware's status and control words.
constexpr uint8_t flag_invalid = 0x01;
constexpr uint8_t flag_denormal = 0x02;
constexpr uint8_t flag_zero_divide = 0x04;
constexpr uint8_t flag_overflow = 0x08;
constexpr uint8_t flag_underflow = 0x10;
constexpr uint8_t flag_inexact = 0x20;
constexpr uint8_t all_flags = 0x3F;

// Results of a compare.
enum class ordering : uint8_t { less, equal, greater, unordered };

// The pure arithmetic: results as the hardware gives them with every exception
// masked; raised flags are OR-ed into `flags`.
extended ext_from_longint(int32_t value); // exact
extended ext_add(extended a, extended b, uint8_t &flags);
extended ext_sub(extended a, extended b, uint8_t &flags);
extended ext_mul(extended a, extended b, uint8_t &flags);
extended ext_div(extended a, extended b, uint8_t &flags);
extended ext_round_to_integer(extended a, uint8_t &flags);    // nearest, ties to even
ordering ext_compare(extended a, extended b, uint8_t &flags); // a NaN operand: invalid, unordered
constexpr extended ext_abs(extended x) {
    return {x.significand, static_cast<uint16_t>(x.sign_exponent & max_exponent)};
}
constexpr extended ext_negate(extended x) {
    return {x.significand, static_cast<uint16_t>(x.sign_exponent ^ 0x8000)};
}

} // namespace textio
