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

// Every operand that is not a normal number.
[[gnu::noinline]] ordering compare_unusual(extended a, extended b, uint8_t &flags) {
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

} // namespace

// Two normal numbers, neither of them zero, order by sign and then by the
// magnitude, exponent first; the outcome is computed rather than branched on.
ordering ext_compare(extended a, extended b, uint8_t &flags) {
    if (!is_normal(a) || !is_normal(b)) [[unlikely]]
        return compare_unusual(a, b, flags);
    unsigned sign_a = sign_of(a), sign_b = sign_of(b);
    int64_t exponent_difference = int64_t{exponent_of(a)} - exponent_of(b);
    unsigned magnitude_less = exponent_difference - int64_t{a.significand < b.significand} < 0;
    unsigned magnitude_equal = (exponent_difference == 0) & (a.significand == b.significand);
    unsigned same_sign = 1 ^ sign_a ^ sign_b;
    unsigned less =
        (same_sign & (1 ^ magnitude_equal) & (magnitude_less ^ sign_a)) | ((1 ^ same_sign) & sign_a);
    unsigned equal = same_sign & magnitude_equal;
    // less 0, equal 1, greater 2, as the enumeration numbers them.
    return static_cast<ordering>(2 - 2 * less - equal);
}

} // namespace textio
