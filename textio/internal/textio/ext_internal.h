// The layer under the extended operations: classifying encodings, wide
// integer steps, and the two shared exits (round_pack, nan_operand_result).
//
// On mixed operands many decisions inside an operation (which magnitude is
// larger, a sign, where the leading one lands, which way a value rounds) are
// coin tosses that no branch predictor learns, and each mispredicted branch
// costs more than the few instructions that compute the outcome. So the
// common case of every operation selects with masks and shifts wherever such
// a decision falls, and jumps only for the rare cases (a special operand,
// exact cancellation, a carry out of the significand); the comments at those
// steps say what is computed.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>

#include "textio/extended.h"

namespace textio::ext {

constexpr uint64_t quiet_bit = 0x4000'0000'0000'0000;
constexpr uint64_t fraction_mask = 0x7FFF'FFFF'FFFF'FFFF;
constexpr uint64_t half = 0x8000'0000'0000'0000; // in an "extra" word: exactly half an ulp
constexpr int32_t bias = exponent_bias;
constexpr int32_t infinite_exponent = max_exponent;
constexpr int32_t significand_bits = 64;

// What an invalid operation delivers when the exception is masked: the
// negative quiet NaN with an empty payload.
constexpr extended default_nan = {0xC000'0000'0000'0000, 0xFFFF};

// A non-zero exponent field with the integer bit clear (unnormals, and the
// pseudo-infinities and pseudo-NaNs) is not a number the hardware computes
// with: any operation on it is invalid.
constexpr bool is_unsupported(extended x) {
    return exponent_of(x) != 0 && (x.significand & integer_bit) == 0;
}
constexpr bool is_nan(extended x) {
    return exponent_of(x) == infinite_exponent && (x.significand & integer_bit) != 0 &&
           (x.significand & fraction_mask) != 0;
}
constexpr bool is_signaling(extended x) {
    return is_nan(x) && (x.significand & quiet_bit) == 0;
}
constexpr bool is_infinity(extended x) {
    return exponent_of(x) == infinite_exponent && x.significand == integer_bit;
}
constexpr bool is_zero(extended x) {
    return exponent_of(x) == 0 && x.significand == 0;
}
// Includes the pseudo-denormals (integer bit set under a zero exponent field):
// the hardware reports both as denormal operands.
constexpr bool is_denormal(extended x) {
    return exponent_of(x) == 0 && x.significand != 0;
}
constexpr extended infinity(bool sign) {
    return make_extended(sign, infinite_exponent, integer_bit);
}
constexpr extended zero(bool sign) {
    return make_extended(sign, 0, 0);
}

// A finite non-zero value as sig * 2^(exp - bias - 63) with bit 63 of sig set.
// A denormal gets an exponent of 1 or less, so it computes like any other value.
struct normalized {
    int32_t exp;
    uint64_t sig;
};
constexpr normalized normalize(extended x) {
    int32_t exp = exponent_of(x);
    if (exp != 0) return {exp, x.significand};
    int shift = std::countl_zero(x.significand);
    return {1 - shift, x.significand << shift};
}

// A 128-bit value as two words.
struct u128 {
    uint64_t high;
    uint64_t low;
};

// 64 x 64 -> 128. The portable form is always built, so a test can hold the
// fast form to it.
constexpr u128 multiply_64_portable(uint64_t a, uint64_t b) {
    uint64_t a_low = a & 0xFFFF'FFFF, a_high = a >> 32;
    uint64_t b_low = b & 0xFFFF'FFFF, b_high = b >> 32;
    uint64_t low_low = a_low * b_low;
    uint64_t mid1 = a_high * b_low;
    uint64_t mid2 = a_low * b_high;
    uint64_t high_high = a_high * b_high;
    uint64_t mid = (low_low >> 32) + (mid1 & 0xFFFF'FFFF) + (mid2 & 0xFFFF'FFFF);
    return {high_high + (mid1 >> 32) + (mid2 >> 32) + (mid >> 32), (mid << 32) | (low_low & 0xFFFF'FFFF)};
}
inline u128 multiply_64(uint64_t a, uint64_t b) {
#if defined(__SIZEOF_INT128__)
    unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return {static_cast<uint64_t>(product >> 64), static_cast<uint64_t>(product)};
#else
    return multiply_64_portable(a, b);
#endif
}

// (high:low) / divisor for high < divisor, so the quotient fits in 64 bits.
struct quotient_remainder {
    uint64_t quotient;
    uint64_t remainder;
};
quotient_remainder divide_128_portable(u128 dividend, uint64_t divisor);
inline quotient_remainder divide_128(u128 dividend, uint64_t divisor) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    uint64_t quotient, remainder;
    asm("divq %[divisor]"
        : "=a"(quotient), "=d"(remainder)
        : [divisor] "rm"(divisor), "a"(dividend.low), "d"(dividend.high));
    return {quotient, remainder};
#else
    return divide_128_portable(dividend, divisor);
#endif
}

// Shifts sig:extra right by count >= 1; every bit shifted out of extra is
// kept as its lowest bit, so rounding still sees "more than nothing".
constexpr void shift_right_jam(uint64_t &sig, uint64_t &extra, int32_t count) {
    uint64_t sticky = extra != 0;
    if (count < 64) {
        extra = (sig << (64 - count)) | sticky;
        sig >>= count;
    } else if (count == 64) {
        extra = sig | sticky;
        sig = 0;
    } else if (count < 128) {
        extra = (sig >> (count - 64)) | static_cast<uint64_t>((sig << (128 - count)) != 0) | sticky;
        sig = 0;
    } else {
        extra = (sig | extra) != 0;
        sig = 0;
    }
}

// A normal number: an exponent field of 1 to 7FFE hexadecimal and the integer
// bit set. Operations try this case first; everything else takes a slower road.
constexpr bool is_normal(extended x) {
    return static_cast<uint16_t>(exponent_of(x) - 1) < infinite_exponent - 1 &&
           (x.significand & integer_bit) != 0;
}

// Rounds sig:extra to 64 bits, to nearest with ties to even, for a result
// exponent of 0 to 7FFE hexadecimal (0 for a denormal already shifted into
// place, whose exponent the caller settles). Only a carry out of the
// significand can overflow here; the increment is computed.
inline extended round_nearest_even(bool sign, int32_t exp, uint64_t sig, uint64_t extra, uint8_t &flags) {
    flags |= extra != 0 ? flag_inexact : 0;
    // Up when extra is above one half, or is one half and sig odd (a tie goes
    // to the even neighbour): then extra + sig's last bit + (half - 1) carries.
    uint64_t addend = half - 1 + (sig & 1);
    uint64_t rounded = sig + (extra + addend < extra);
    // Zero from a significand that was not zero: carried out of bit 63.
    if (rounded == 0 && sig != 0) [[unlikely]] {
        rounded = integer_bit;
        if (++exp >= infinite_exponent) {
            flags |= flag_overflow;
            return infinity(sign);
        }
    }
    return make_extended(sign, static_cast<uint16_t>(exp), rounded);
}

// Results beyond the normal exponents: gradual underflow and overflow.
extended round_pack_edge(bool sign, int32_t exp, uint64_t sig, uint64_t extra, uint8_t &flags);

// The one exit of every rounding operation: sig:extra * 2^(exp - bias - 63),
// bit 63 of sig set, rounded once to 64 bits (nearest, ties to even), with
// gradual underflow, overflow to infinity, and the flags that causes.
inline extended round_pack(bool sign, int32_t exp, uint64_t sig, uint64_t extra, uint8_t &flags) {
    if (exp <= 0 || exp >= infinite_exponent) return round_pack_edge(sign, exp, sig, extra, flags);
    return round_nearest_even(sign, exp, sig, extra, flags);
}

// The result when an operand is a NaN or an encoding the arithmetic refuses
// (invalid, the default NaN); nothing when both are numbers.
std::optional<extended> nan_operand_result(extended a, extended b, uint8_t &flags);

} // namespace textio::ext
