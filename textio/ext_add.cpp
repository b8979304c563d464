#include <algorithm>
#include <cstdlib>
#include <optional>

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

// a + b for normal or normalized operands. Both significands stand in 128
// bits with a bit of headroom above them for a carry; the smaller magnitude
// is aligned to the larger, every bit it loses jammed into bit 0, and added
// or subtracted. One shift then brings the leading one to bit 127, whichever
// way the sum went. Which magnitude is larger, whether the signs agree and
// how far the sum moves are selected; only rare cases jump (exact
// cancellation, shifts of 64 or more).
inline extended add_normalized(bool sign_a, normalized a, bool sign_b, normalized b, uint8_t &flags) {
    // All ones when |b| > |a|: the exponents' difference, less one when the
    // significands borrow, is then negative.
    int64_t difference = int64_t{a.exp} - b.exp;
    uint64_t b_larger = static_cast<uint64_t>((difference - int64_t{a.sig < b.sig}) >> 63);
    uint64_t swapped = (a.sig ^ b.sig) & b_larger;
    uint64_t big = a.sig ^ swapped, small = b.sig ^ swapped;
    bool subtract = sign_a != sign_b;
    u128 sum = add_or_subtract({big >> 1, big << 63},
                               align_right(small, static_cast<int32_t>(std::abs(difference)) + 1), subtract);
    int shift;
    uint64_t sig, extra;
    if (sum.high != 0) [[likely]] {
        shift = std::countl_zero(sum.high);
        sig = (sum.high << shift) | ((sum.low >> 1) >> (63 - shift));
        extra = sum.low << shift;
    } else {                                  // cancellation of the whole high word, exact
        if (sum.low == 0) return zero(false); // x - x is +0 when rounding to nearest
        shift = 64 + std::countl_zero(sum.low);
        sig = sum.low << (shift - 64);
        extra = 0;
    }
    return round_pack(sign_a != ((b_larger & 1) & subtract), std::max(a.exp, b.exp) + 1 - shift, sig, extra,
                      flags);
}

// Every operand that is not a normal number: the result when the operands
// decide it alone, else nothing (both are finite and non-zero).
std::optional<extended> add_special(extended a, extended b, bool sign_b, uint8_t &flags) {
    if (auto result = nan_operand_result(a, b, flags)) return result;
    if (is_denormal(a) || is_denormal(b)) flags |= flag_denormal;
    bool sign_a = sign_of(a);
    if (is_infinity(a)) {
        if (is_infinity(b) && sign_a != sign_b) {
            flags |= flag_invalid;
            return default_nan;
        }
        return a;
    }
    if (is_infinity(b)) return infinity(sign_b);
    if (is_zero(a) && is_zero(b)) return zero(sign_a && sign_b); // negative only when both are
    // A zero adds nothing, but a pseudo-denormal beside it is still normalized.
    if (is_zero(b)) return round_pack(sign_a, normalize(a).exp, normalize(a).sig, 0, flags);
    if (is_zero(a)) return round_pack(sign_b, normalize(b).exp, normalize(b).sig, 0, flags);
    return std::nullopt;
}

// Operands of which at least one is not a normal number; kept apart, so that
// the common case needs no stack frame.
[[gnu::noinline]] extended add_unusual(extended a, extended b, bool sign_b, uint8_t &flags) {
    if (auto result = add_special(a, b, sign_b, flags)) return *result;
    return add_normalized(sign_of(a), normalize(a), sign_b, normalize(b), flags);
}

// a + b with b's sign given apart, so that a - b can pass b's NaN on unchanged.
extended add_signed(extended a, extended b, bool sign_b, uint8_t &flags) {
    if (!is_normal(a) || !is_normal(b)) [[unlikely]]
        return add_unusual(a, b, sign_b, flags);
    return add_normalized(sign_of(a), {exponent_of(a), a.significand}, sign_b,
                          {exponent_of(b), b.significand}, flags);
}

} // namespace

extended ext_add(extended a, extended b, uint8_t &flags) {
    return add_signed(a, b, sign_of(b), flags);
}
extended ext_sub(extended a, extended b, uint8_t &flags) {
    return add_signed(a, b, !sign_of(b), flags);
}

} // namespace textio
