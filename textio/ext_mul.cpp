#include <optional>

#include "textio/ext_internal.h"

namespace textio {

namespace {
using namespace ext;

// Every operand that is not a normal number: the result when the operands
// decide it alone, else nothing (both are finite and non-zero).
std::optional<extended> multiply_special(extended a, extended b, uint8_t &flags) {
    if (auto result = nan_operand_result(a, b, flags)) return result;
    bool sign = sign_of(a) != sign_of(b);
    if ((is_infinity(a) || is_infinity(b)) && (is_zero(a) || is_zero(b))) { // zero times infinity
        flags |= flag_invalid;
        return default_nan;
    }
    if (is_denormal(a) || is_denormal(b)) flags |= flag_denormal;
    if (is_infinity(a) || is_infinity(b)) return infinity(sign);
    if (is_zero(a) || is_zero(b)) return zero(sign);
    return std::nullopt;
}

// The product of two 64-bit significands with their top bits set has its
// leading one at bit 127 or 126: the shift that brings it to bit 127 is
// computed.
inline extended multiply_normalized(bool sign, normalized a, normalized b, uint8_t &flags) {
    u128 product = multiply_64(a.sig, b.sig);
    uint64_t shift = 1 - (product.high >> 63);
    uint64_t sig = (product.high << shift) | ((product.low >> 63) & shift);
    return round_pack(sign, a.exp + b.exp - bias + 1 - static_cast<int32_t>(shift), sig, product.low << shift,
                      flags);
}

// Operands of which at least one is not a normal number; kept apart, so that
// the common case needs no stack frame.
[[gnu::noinline]] extended multiply_unusual(extended a, extended b, uint8_t &flags) {
    if (auto result = multiply_special(a, b, flags)) return *result;
    return multiply_normalized(sign_of(a) != sign_of(b), normalize(a), normalize(b), flags);
}

} // namespace

extended ext_mul(extended a, extended b, uint8_t &flags) {
    if (!is_normal(a) || !is_normal(b)) [[unlikely]]
        return multiply_unusual(a, b, flags);
    return multiply_normalized(sign_of(a) != sign_of(b), {exponent_of(a), a.significand},
                               {exponent_of(b), b.significand}, flags);
}

} // namespace textio
