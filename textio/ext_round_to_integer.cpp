#include "textio/ext_internal.h"

namespace textio {

using namespace ext;

namespace {

constexpr int32_t one_exp = bias;                             // [1, 2)
constexpr int32_t integral_exp = bias + significand_bits - 1; // no fraction bits left

// Every operand that is not a normal number.
[[gnu::noinline]] extended round_unusual(extended a, uint8_t &flags) {
    if (auto result = nan_operand_result(a, a, flags)) return *result;
    if (is_zero(a) || is_infinity(a)) return a;
    // A denormal is far below one half.
    flags |= flag_denormal | flag_inexact;
    return zero(sign_of(a));
}

} // namespace

extended ext_round_to_integer(extended a, uint8_t &flags) {
    if (!is_normal(a)) [[unlikely]]
        return round_unusual(a, flags);
    bool sign = sign_of(a);
    int32_t exp = exponent_of(a);
    if (exp >= integral_exp) return a;
    if (exp < one_exp) {
        flags |= flag_inexact;
        // Above one half goes to one; one half itself ties to the even zero.
        bool to_one = exp == one_exp - 1 && a.significand != integer_bit;
        return to_one ? make_extended(sign, one_exp, integer_bit) : zero(sign);
    }
    // The increment is computed: up when the fraction is above one half, or
    // is one half and the integer part odd.
    int fraction_bits = integral_exp - exp; // 1 to 63
    uint64_t unit = uint64_t{1} << fraction_bits;
    uint64_t fraction = a.significand & (unit - 1);
    flags |= fraction != 0 ? flag_inexact : 0;
    uint64_t half_unit = unit >> 1;
    uint64_t odd = (a.significand >> fraction_bits) & 1;
    uint64_t up = fraction + odd > half_unit;
    uint64_t sig = (a.significand - fraction) + (unit & (0 - up));
    if (sig == 0) [[unlikely]] { // carried out of bit 63: the next power of two
        sig = integer_bit;
        ++exp;
    }
    return make_extended(sign, static_cast<uint16_t>(exp), sig);
}

} // namespace textio
