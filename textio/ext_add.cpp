#include <algorithm>
#include <cstdlib>

#include "textio/ext_internal.h"

namespace textio {

namespace {
using namespace ext;

// The significand sig:0 shifted right by count >= 1, every bit that falls off
// the end of the 128 jammed into bit 0; below 64 none does.
constexpr u128 align_right(uint64_t sig, int32_t count) {
    if (count < 64) [[likely]]
        return {sig >> count, sig << (64 - count)};
    uint64_t high = sig, low = 0;
    shift_right_jam(high, low, count);
    return {high, low};
}

// x + y, or x - y for x >= y: with m all ones, m ^ ((x ^ m) + y) is
// ~(~x + y), and ~x is -x - 1.
constexpr u128 add_or_subtract(u128 x, u128 y, bool subtract) {
    uint64_t m = 0 - uint64_t{subtract};
    uint64_t low = (x.low ^ m) + y.low;
    uint64_t high = (x.high ^ m) + y.high + (low < y.low);
    return {high ^ m, low ^ m};
}

// a + b for finite operands, each as sig * 2^(exp - bias - 63) with exp at
// least 1: a denormal or a zero stands as it is, with the exponent 1, which
// keeps the pairs (exp, sig) in the order of the magnitudes. Both
// significands stand in 128 bits with a bit of headroom above them for a
// carry; the smaller magnitude is aligned to the larger, every bit it loses
// jammed into bit 0, and added or subtracted. One shift then brings the
// leading one to bit 127, whichever way the sum went, but not below the
// exponent 1: a sum below the normal range stays a denormal, and is exact
// (both operands are whole multiples of the smallest denormal, and so is the
// sum), so it needs no rounding. Which magnitude is larger, whether the signs
// agree, how far the sum moves and whether it is a denormal are selected; only
// rare cases jump (cancellation of the whole high word, shifts of 64 or more).
inline extended add_finite(bool sign_a, normalized a, bool sign_b, normalized b, uint8_t &flags) {
    // All ones when |b| > |a|: the exponents' difference, less one when the
    // significands borrow, is then negative.
    int64_t difference = int64_t{a.exp} - b.exp;
    uint64_t b_larger = static_cast<uint64_t>((difference - int64_t{a.sig < b.sig}) >> 63);
    uint64_t swapped = (a.sig ^ b.sig) & b_larger;
    uint64_t big = a.sig ^ swapped, small = b.sig ^ swapped;
    bool subtract = sign_a != sign_b;
    u128 sum = add_or_subtract({big >> 1, big << 63},
                               align_right(small, static_cast<int32_t>(std::abs(difference)) + 1), subtract);
    int32_t top = std::max(a.exp, b.exp);
    int32_t shift;
    uint64_t sig, extra;
    if (sum.high != 0) [[likely]] {
        shift = std::min(std::countl_zero(sum.high), top);
        sig = (sum.high << shift) | ((sum.low >> 1) >> (63 - shift));
        extra = sum.low << shift;
    } else { // cancellation of the whole high word, exact
        // x - x is +0 when rounding to nearest; -0 + -0 is -0.
        if (sum.low == 0) return zero(sign_a && sign_b);
        shift = std::min(64 + std::countl_zero(sum.low), top);
        sig = shift >= 64 ? sum.low << (shift - 64) : sum.low >> (64 - shift);
        extra = shift >= 64 ? 0 : sum.low << shift;
    }
    // The field is one less where the leading one stopped short of bit 63.
    int32_t exp = top - shift + static_cast<int32_t>(sig >> 63);
    bool sign = sign_a != ((b_larger & 1) & subtract);
    if (exp >= infinite_exponent) [[unlikely]]
        return round_pack_edge(sign, exp, sig, extra, flags);
    return round_nearest_even(sign, exp, sig, extra, flags);
}

// Operands of which at least one is an infinity, a NaN or an encoding the
// arithmetic refuses; kept apart, out of the common road's way.
[[gnu::noinline]] extended add_unusual(extended a, extended b, bool sign_b, uint8_t &flags) {
    if (auto result = nan_operand_result(a, b, flags)) return *result;
    if (is_denormal(a) || is_denormal(b)) flags |= flag_denormal;
    // An infinity is left: b, where a is finite.
    if (!is_infinity(a)) return infinity(sign_b);
    if (is_infinity(b) && sign_of(a) != sign_b) {
        flags |= flag_invalid;
        return default_nan;
    }
    return a;
}

// The exponent a finite operand computes with, given zero_field, all ones
// where its field is zero: then the exponent is 1.
constexpr normalized unpack_finite(extended x, uint64_t zero_field) {
    return {exponent_of(x) - static_cast<int32_t>(zero_field), x.significand};
}

// a + b with b's sign given apart, so that a - b can pass b's NaN on unchanged.
// The common road takes every finite number but the unnormals; zeros,
// denormals and normal numbers mix in it without a jump, tested and told
// apart with masks. The flags gather in a local, written out once.
[[gnu::always_inline]] inline extended add_signed(extended a, extended b, bool sign_b, uint8_t &flags) {
    int32_t field_a = exponent_of(a), field_b = exponent_of(b);
    uint64_t zero_field_a = 0 - uint64_t{field_a == 0}, zero_field_b = 0 - uint64_t{field_b == 0};
    // Bit 63: the integer bit set, or a zero field, in both.
    uint64_t supported = (a.significand | zero_field_a) & (b.significand | zero_field_b);
    // A field of all ones carries into bit 15.
    bool finite = ((field_a + 1) | (field_b + 1)) < 0x8000;
    if (!((supported >> 63 != 0) & finite)) [[unlikely]]
        return add_unusual(a, b, sign_b, flags);
    bool denormal = ((a.significand & zero_field_a) | (b.significand & zero_field_b)) != 0;
    uint8_t raised = flags | static_cast<uint8_t>(flag_denormal * uint8_t{denormal});
    extended sum = add_finite(sign_of(a), unpack_finite(a, zero_field_a), sign_b,
                              unpack_finite(b, zero_field_b), raised);
    flags = raised;
    return sum;
}

} // namespace

extended ext_add(extended a, extended b, uint8_t &flags) {
    return add_signed(a, b, sign_of(b), flags);
}
extended ext_sub(extended a, extended b, uint8_t &flags) {
    return add_signed(a, b, !sign_of(b), flags);
}

} // namespace textio
