// Operands for checking the extended operations against a reference, weighted
// toward the places where arithmetic goes wrong, and a tally of the flags the
// reference raised, so that a source that stops reaching a hard case fails
// instead of passing quietly. Shared by the hardware and the MPFR comparisons.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>

#include "textio/ext_internal.h"
#include "textio/extended.h"

namespace extended_operands {

using textio::extended;

inline std::string hex(extended x) {
    char text[24];
    std::snprintf(text, sizeof text, "%04X %016llX", x.sign_exponent,
                  static_cast<unsigned long long>(x.significand));
    return text;
}

// Two draws never share an expression whose order of evaluation is open, so
// that every build and compiler draws the same operands.
class operand_source {
  public:
    explicit operand_source(uint64_t seed) : random_(seed) {}

    uint64_t bits() { return random_(); }
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(random_() % n); }

    uint16_t exponent() {
        switch (below(8)) {
        case 0:
            return static_cast<uint16_t>(below(0x8000)); // anywhere
        case 1: // denormals and the underflow edge, often right at it
            return static_cast<uint16_t>(below(2) ? 1 + below(3) : below(80));
        case 2: // the overflow edge, often right at it, and the specials
            return static_cast<uint16_t>(below(2) ? 0x7FFE - below(3) : 0x7FFF - below(80));
        default:
            return static_cast<uint16_t>(16383 - 70 + below(141)); // near one
        }
    }

    uint64_t significand() {
        switch (below(6)) {
        case 0: { // a run of ones from the top, then zeros or random bits
            int ones = static_cast<int>(below(65));
            if (ones == 64) return ~uint64_t{0};
            uint64_t top = ones == 0 ? 0 : ~uint64_t{0} << (64 - ones);
            // below the ones: nothing, or random bits after a gap of zeros
            if (below(2) == 0) return top;
            uint64_t low = bits() >> ones;
            return top | low >> below(64 - ones);
        }
        case 1: { // a few bits only, so products and sums can be exact or exact halves
            uint64_t sig = textio::integer_bit;
            for (uint32_t n = below(4); n > 0; --n) sig |= uint64_t{1} << below(64);
            return sig;
        }
        case 2:
            return ~uint64_t{0} >> below(4); // all ones, nearly
        case 3: {
            uint64_t low = bits(); // low bits only
            return textio::integer_bit | (low & ((uint64_t{1} << below(64)) - 1));
        }
        default:
            return bits();
        }
    }

    extended value() {
        uint16_t sign = below(2) ? 0x8000 : 0;
        switch (below(16)) {
        case 0:
            return {0, sign}; // zeros of both signs
        case 1:
            return {textio::integer_bit, static_cast<uint16_t>(sign | 0x7FFF)}; // infinities
        case 2: { // NaNs, quiet and signaling, with payloads
            uint64_t payload = (bits() >> below(64)) & 0x3FFF'FFFF'FFFF'FFFF;
            if (payload == 0 && below(2)) payload = 1;
            uint64_t quiet = below(2) ? 0x4000'0000'0000'0000 : 0;
            if (quiet == 0 && payload == 0) payload = 1;
            return {textio::integer_bit | quiet | payload, static_cast<uint16_t>(sign | 0x7FFF)};
        }
        case 3: { // denormals and pseudo-denormals
            uint64_t sig = significand();
            return {sig >> below(64), sign};
        }
        case 4:
            return {bits(), static_cast<uint16_t>(bits())}; // any bit pattern
        default: {
            uint64_t sig = significand() | textio::integer_bit;
            uint16_t exp = exponent();
            if (exp == 0) exp = 1;
            return {sig, static_cast<uint16_t>(sign | exp)};
        }
        }
    }

    // A second operand near the first: cancellation, alignment by a few bits,
    // equal magnitudes, neighbours one unit apart.
    extended partner(extended a) {
        uint16_t sign = below(2) ? 0x8000 : 0;
        int32_t exp = a.sign_exponent & 0x7FFF;
        switch (below(4)) {
        case 0:
            return {a.significand + below(5) - 2, static_cast<uint16_t>(sign | exp)};
        case 1: {
            int32_t shifted = exp + static_cast<int32_t>(below(141)) - 70;
            if (shifted < 0) shifted = 0;
            if (shifted > 0x7FFF) shifted = 0x7FFF;
            uint64_t sig = significand();
            if (shifted != 0) sig |= textio::integer_bit;
            return {sig, static_cast<uint16_t>(sign | shifted)};
        }
        default:
            return value();
        }
    }

  private:
    std::mt19937_64 random_;
};

inline std::pair<extended, extended> any_pair(operand_source &source) {
    extended a = source.value();
    extended b = source.below(3) == 0 ? source.value() : source.partner(a);
    if (source.below(2)) std::swap(a, b);
    return {a, b};
}

// Quotients just off a halfway point: the dividend is the divisor times a
// 65-bit quotient that ends in the rounding bit, cut to 64 bits and nudged by
// a unit or two.
inline std::pair<extended, extended> near_halfway_quotient(operand_source &source) {
    uint64_t divisor = source.significand() | textio::integer_bit;
    uint64_t quotient = source.significand() | textio::integer_bit;
    // divisor * (2 * quotient + 1) / 2^65, the top 64 bits of a 129-bit product
    textio::ext::u128 product = textio::ext::multiply_64(divisor, quotient);
    uint64_t low = product.low + (divisor >> 1), carry = low < product.low;
    uint64_t dividend = product.high + carry;
    int shift = std::countl_zero(dividend);
    dividend = (dividend << shift) | (shift == 0 ? 0 : low >> (64 - shift));
    dividend += source.below(5) - 2;
    dividend |= textio::integer_bit;
    uint16_t sign_a = source.below(2) ? 0x8000 : 0, sign_b = source.below(2) ? 0x8000 : 0;
    uint16_t exp_b = source.exponent(), exp_a = source.exponent();
    if (exp_a == 0x7FFF) exp_a = 0x7FFE;
    if (exp_b == 0x7FFF || exp_b == 0) exp_b = 16383;
    if (exp_a == 0) exp_a = 1;
    return {{dividend, static_cast<uint16_t>(sign_a | exp_a)},
            {divisor, static_cast<uint16_t>(sign_b | exp_b)}};
}

// An operand for rounding to an integer: half the time a value with a
// fraction of every length, halves included.
inline extended rounding_operand(operand_source &source) {
    extended a = source.value();
    if (source.below(2)) {
        uint16_t exp = static_cast<uint16_t>(16383 - 2 + source.below(68));
        a = {source.significand() | textio::integer_bit,
             static_cast<uint16_t>((a.sign_exponent & 0x8000) | exp)};
    }
    return a;
}

// A 32-bit number with any count of significant bits; the first few draws are
// the edges.
inline int32_t longint_operand(operand_source &source, int draw) {
    constexpr std::array<int32_t, 4> edges = {0, -1, INT32_MIN, INT32_MAX};
    auto bits = static_cast<uint32_t>(source.bits());
    auto value = static_cast<int32_t>(bits >> source.below(32));
    return draw < static_cast<int>(edges.size()) ? edges[draw] : value;
}

// The power of two that a result is made to fall just short of (or just
// pass): the smallest normal, where tininess after rounding differs from
// tininess of the denormal result; the denormals below it, where rounding
// carries into a new binade; and the overflow threshold.
inline int32_t edge_power(operand_source &source) {
    switch (source.below(4)) {
    case 0:
    case 1:
        return -16382;
    case 2:
        return -16383 - static_cast<int32_t>(source.below(64));
    default:
        return 16384;
    }
}

// Two exponent fields, each 1 to 7FFE hexadecimal, that add up to `sum`.
inline std::pair<uint16_t, uint16_t> split_exponent(operand_source &source, int32_t sum) {
    int32_t low = std::max<int32_t>(1, sum - 0x7FFE), high = std::min<int32_t>(0x7FFE, sum - 1);
    int32_t first = low + static_cast<int32_t>(source.below(static_cast<uint32_t>(high - low + 1)));
    return {static_cast<uint16_t>(first), static_cast<uint16_t>(sum - first)};
}

inline uint16_t random_sign(operand_source &source) {
    return source.below(2) ? 0x8000 : 0;
}

// Products within a unit or so of the last place of a power of two: b is
// about 2^127 / a in significand terms, so a * b sits within a of 2^127.
inline std::pair<extended, extended> near_edge_product(operand_source &source) {
    uint64_t sig_a = source.significand() | textio::integer_bit;
    uint64_t sig_b = textio::ext::divide_128({~uint64_t{0} >> 1, ~uint64_t{0}}, sig_a).quotient;
    uint32_t nudge = source.below(3);
    if (nudge == 0 && sig_b > textio::integer_bit) --sig_b;
    if (nudge == 2 && sig_b < ~uint64_t{0}) ++sig_b;
    // sig_a * sig_b / 2^126 is close to 2: the product is near
    // 2^(exp_a + exp_b - 2 * 16383 + 1).
    auto [exp_a, exp_b] = split_exponent(source, edge_power(source) + 2 * 16383 - 1);
    return {{sig_a, static_cast<uint16_t>(random_sign(source) | exp_a)},
            {sig_b, static_cast<uint16_t>(random_sign(source) | exp_b)}};
}

// Quotients of neighbouring significands, within a unit or two of a power of
// two. Of two 64-bit significands only all ones over the integer bit alone,
// 2 - 2^-63, comes closer to the power of two above it than a unit of the
// binade below: the one quotient that is tiny after rounding and still rounds
// up to the smallest normal on the denormal grid.
inline std::pair<extended, extended> near_edge_quotient(operand_source &source) {
    uint64_t sig_a, sig_b;
    int32_t above = 0; // the quotient is near 2^(exp_a - exp_b + above)
    if (source.below(4) == 0) {
        sig_a = ~uint64_t{0};
        sig_b = textio::integer_bit;
        above = 1;
    } else {
        sig_b = source.significand() | textio::integer_bit;
        sig_a = sig_b + source.below(5) - 2;
        if ((sig_a & textio::integer_bit) == 0) sig_a = sig_b; // wrapped at either end
    }
    int32_t power = edge_power(source), difference = power - above;
    int32_t low = std::max<int32_t>(1, 1 + difference), high = std::min<int32_t>(0x7FFE, 0x7FFE + difference);
    int32_t exp_a = low + static_cast<int32_t>(source.below(static_cast<uint32_t>(high - low + 1)));
    return {{sig_a, static_cast<uint16_t>(random_sign(source) | exp_a)},
            {sig_b, static_cast<uint16_t>(random_sign(source) | (exp_a - difference))}};
}

// How often the reference raised each flag, so that a change to the operand
// source that stops reaching a hard case fails instead of passing quietly.
struct flag_tally {
    std::array<int, 6> raised{};
    int exact = 0;
    void count(uint8_t flags) {
        for (int bit = 0; bit < 6; ++bit) raised[bit] += (flags >> bit) & 1;
        exact += (flags & textio::flag_inexact) == 0;
    }
    void expect_each(uint8_t flags, const char *name) const {
        constexpr int enough = 1000;
        for (int bit = 0; bit < 6; ++bit) {
            if (((flags >> bit) & 1) == 0) continue;
            EXPECT_GE(raised[bit], enough)
                << name << ": flag " << (1 << bit) << " raised " << raised[bit] << " times";
        }
        EXPECT_GE(exact, enough) << name << ": few exact results";
    }
};

} // namespace extended_operands
