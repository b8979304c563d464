#include "textio/ext_internal.h"

namespace textio {

using namespace ext;

namespace {
// Orders magnitudes of canonical values: a pseudo-denormal is the normal
// number with exponent 1 that it equals.
constexpr uint64_t exponent_key(extended x) {
    uint16_t exp = exponent_of(x);
    return exp == 0 && (x.significand & integer_bit) != 0 ? 1 : exp;
}
} // namespace

ordering ext_compare(extended a, extended b, uint8_t &flags) {
    // Every NaN, quiet or not, makes an ordered compare invalid.
    if (is_unsupported(a) || is_unsupported(b) || is_nan(a) || is_nan(b)) {
        flags |= flag_invalid;
        return ordering::unordered;
    }
    if (is_denormal(a) || is_denormal(b)) flags |= flag_denormal;
    if (is_zero(a) && is_zero(b)) return ordering::equal; // +0 = -0
    bool sign_a = sign_of(a), sign_b = sign_of(b);
    if (sign_a != sign_b) return sign_a ? ordering::less : ordering::greater;
    uint64_t key_a = exponent_key(a), key_b = exponent_key(b);
    if (key_a == key_b && a.significand == b.significand) return ordering::equal;
    bool magnitude_less = key_a < key_b || (key_a == key_b && a.significand < b.significand);
    return magnitude_less != sign_a ? ordering::less : ordering::greater;
}

} // namespace textio
