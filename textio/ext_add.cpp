#include <optional>
#include <utility>

#include "textio/ext_internal.h"

namespace textio {

namespace {
using namespace ext;

// |a| + |b| with the sign of both; a.exp >= b.exp.
extended add_magnitudes(bool sign, normalized a, normalized b, uint8_t &flags) {
    uint64_t extra = 0;
    if (a.exp != b.exp) shift_right_jam(b.sig, extra, a.exp - b.exp);
    uint64_t sig = a.sig + b.sig;
    int32_t exp = a.exp;
    if (sig < a.sig) { // the carry becomes the new integer bit
        extra = ((sig & 1) << 63) | (extra != 0);
        sig = (sig >> 1) | integer_bit;
        ++exp;
    }
    return round_pack(sign, exp, sig, extra, flags);
}

// |a| - |b| with the sign of a; |a| > |b| strictly.
extended subtract_magnitudes(bool sign, normalized a, normalized b, uint8_t &flags) {
    uint64_t sig, extra = 0;
    if (a.exp == b.exp) {
        sig = a.sig - b.sig; // exact
    } else {
        shift_right_jam(b.sig, extra, a.exp - b.exp);
        sig = a.sig - b.sig - (extra != 0);
        extra = 0 - extra;
    }
    // Cancellation can clear any number of leading bits, but only when the
    // exponents differ by at most one, and then extra holds every bit exactly.
    int32_t exp = a.exp;
    if (sig == 0) {
        sig = extra;
        extra = 0;
        exp -= 64;
    }
    if (int shift = std::countl_zero(sig); shift != 0) {
        sig = (sig << shift) | (extra >> (64 - shift));
        extra <<= shift;
        exp -= shift;
    }
    return round_pack(sign, exp, sig, extra, flags);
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

// a + b with b's sign given apart, so that a - b can pass b's NaN on unchanged.
extended add_signed(extended a, extended b, bool sign_b, uint8_t &flags) {
    normalized na{exponent_of(a), a.significand}, nb{exponent_of(b), b.significand};
    if (!is_normal(a) || !is_normal(b)) {
        if (auto result = add_special(a, b, sign_b, flags)) return *result;
        na = normalize(a), nb = normalize(b);
    }
    bool sign_a = sign_of(a);
    if (na.exp < nb.exp || (na.exp == nb.exp && na.sig < nb.sig)) {
        std::swap(na, nb);
        std::swap(sign_a, sign_b);
    }
    if (sign_a == sign_b) return add_magnitudes(sign_a, na, nb, flags);
    if (na.exp == nb.exp && na.sig == nb.sig) return zero(false); // x - x is +0 when rounding to nearest
    return subtract_magnitudes(sign_a, na, nb, flags);
}

} // namespace

extended ext_add(extended a, extended b, uint8_t &flags) {
    return add_signed(a, b, sign_of(b), flags);
}
extended ext_sub(extended a, extended b, uint8_t &flags) {
    return add_signed(a, b, !sign_of(b), flags);
}

} // namespace textio
