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

} // namespace

extended ext_div(extended a, extended b, uint8_t &flags) {
    normalized na{exponent_of(a), a.significand}, nb{exponent_of(b), b.significand};
    if (!is_normal(a) || !is_normal(b)) {
        if (auto result = divide_special(a, b, flags)) return *result;
        na = normalize(a), nb = normalize(b);
    }
    // The dividend is placed so that the quotient has exactly 64 bits:
    // sig_a * 2^64 when sig_a < sig_b, else sig_a * 2^63.
    int32_t exp = na.exp - nb.exp + bias;
    u128 dividend{na.sig, 0};
    if (na.sig < nb.sig) {
        --exp;
    } else {
        dividend = {na.sig >> 1, na.sig << 63};
    }
    auto [sig, remainder] = divide_128(dividend, nb.sig);
    // The remainder against half the divisor gives the rounding bit and the
    // sticky bit; nothing else of it matters.
    uint64_t extra = 0;
    if (remainder != 0) {
        uint64_t rest = nb.sig - remainder;
        extra = remainder > rest ? half | 1 : remainder == rest ? half : 1;
    }
    return round_pack(sign_of(a) != sign_of(b), exp, sig, extra, flags);
}

} // namespace textio
