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

} // namespace

extended ext_mul(extended a, extended b, uint8_t &flags) {
    normalized na{exponent_of(a), a.significand}, nb{exponent_of(b), b.significand};
    if (!is_normal(a) || !is_normal(b)) {
        if (auto result = multiply_special(a, b, flags)) return *result;
        na = normalize(a), nb = normalize(b);
    }
    u128 product = multiply_64(na.sig, nb.sig); // bit 127 or bit 126 is the leading one
    int32_t exp = na.exp + nb.exp - bias + 1;
    if ((product.high & integer_bit) == 0) {
        product.high = (product.high << 1) | (product.low >> 63);
        product.low <<= 1;
        --exp;
    }
    return round_pack(sign_of(a) != sign_of(b), exp, product.high, product.low, flags);
}

} // namespace textio
