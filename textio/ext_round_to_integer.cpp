#include "textio/ext_internal.h"

namespace textio {

using namespace ext;

extended ext_round_to_integer(extended a, uint8_t &flags) {
    if (auto result = nan_operand_result(a, a, flags)) return *result;
    if (is_zero(a) || is_infinity(a)) return a;
    bool sign = sign_of(a);
    int32_t exp = exponent_of(a);
    if (exp == 0) { // a denormal is far below one half
        flags |= flag_denormal | flag_inexact;
        return zero(sign);
    }
    constexpr int32_t one_exp = bias;                             // [1, 2)
    constexpr int32_t integral_exp = bias + significand_bits - 1; // no fraction bits left
    if (exp >= integral_exp) return a;
    if (exp < one_exp) {
        flags |= flag_inexact;
        // Above one half goes to one; one half itself ties to the even zero.
        bool to_one = exp == one_exp - 1 && a.significand != integer_bit;
        return to_one ? make_extended(sign, one_exp, integer_bit) : zero(sign);
    }
    int fraction_bits = integral_exp - exp; // 1 to 63
    uint64_t unit = uint64_t{1} << fraction_bits;
    uint64_t fraction = a.significand & (unit - 1);
    if (fraction == 0) return a;
    flags |= flag_inexact;
    uint64_t sig = a.significand - fraction;
    uint64_t half_unit = unit >> 1;
    if (fraction > half_unit || (fraction == half_unit && (sig & unit) != 0)) {
        sig += unit;
        if (sig == 0) { // carried out of bit 63: the next power of two
            sig = integer_bit;
            ++exp;
        }
    }
    return make_extended(sign, static_cast<uint16_t>(exp), sig);
}

} // namespace textio
