#include <optional>

#include "textio/ext_internal.h"

namespace textio {

namespace {
using namespace ext;

// Every operand that is not a normal number: the result when the operands
// decide it alone, else nothing (both are finite and non-zero).
std::optional<extended> divide_special(extended a, extended b, uint8_t &flags) {
    if (auto result = nan_operand_result(a, b, flags)) return result;
    bool sign = sign_of(a) != sign_of(b);
    if (is_infinity(a)) {
        if (is_infinity(b)) {
            flags |= flag_invalid;
            return default_nan;
        }
        if (is_denormal(b)) flags |= flag_denormal;
        return infinity(sign);
    }
    if (is_zero(b)) {
        // A zero divisor is found before a denormal dividend is looked at.
        if (is_zero(a)) {
            flags |= flag_invalid;
            return default_nan;
        }
        flags |= flag_zero_divide;
        return infinity(sign);
    }
    if (is_denormal(a) || is_denormal(b)) flags |= flag_denormal;
    if (is_infinity(b) || is_zero(a)) return zero(sign);
    return std::nullopt;
}

// The dividend is placed so that the quotient has exactly 64 bits: sig_a *
// 2^64 when sig_a < sig_b, else sig_a * 2^63. The remainder against half the
// divisor gives the rounding bit and the sticky bit; nothing else of it
// matters. The outcomes of both comparisons are computed.
inline extended divide_normalized(bool sign, normalized a, normalized b, uint8_t &flags) {
    uint64_t shift = a.sig >= b.sig;
    u128 dividend{a.sig >> shift, (a.sig << 63) & (0 - shift)};
    auto [sig, remainder] = divide_128(dividend, b.sig);
    uint64_t rest = b.sig - remainder;
    uint64_t extra = uint64_t{remainder >= rest} << 63 | uint64_t{remainder != rest && remainder != 0};
    return round_pack(sign, a.exp - b.exp + bias - 1 + static_cast<int32_t>(shift), sig, extra, flags);
}

// Operands of which at least one is not a normal number; kept apart, so that
// the common case needs no stack frame.
[[gnu::noinline]] extended divide_unusual(extended a, extended b, uint8_t &flags) {
    if (auto result = divide_special(a, b, flags)) return *result;
    return divide_normalized(sign_of(a) != sign_of(b), normalize(a), normalize(b), flags);
}

} // namespace

extended ext_div(extended a, extended b, uint8_t &flags) {
    if (!is_normal(a) || !is_normal(b)) [[unlikely]]
        return divide_unusual(a, b, flags);
    return divide_normalized(sign_of(a) != sign_of(b), {exponent_of(a), a.significand},
                             {exponent_of(b), b.significand}, flags);
}

} // namespace textio
