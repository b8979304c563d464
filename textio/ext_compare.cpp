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

// A normal number as a key that orders as the numbers do, a signed high word
// and an unsigned low word: a negative number's bits are inverted, which
// puts it below every positive one and reverses the order among negatives.
// No zero is normal, so +0 and -0 need no key.
constexpr u128 order_key(extended x) {
    uint64_t negative = 0 - uint64_t{sign_of(x)};
    return {x.sign_exponent ^ (negative | 0x8000), x.significand ^ negative};
}

} // namespace

// Two normal numbers order as their keys; the outcome is computed.
ordering ext_compare(extended a, extended b, uint8_t &flags) {
    if (!is_normal(a) || !is_normal(b)) [[unlikely]]
        return compare_unusual(a, b, flags);
    u128 key_a = order_key(a), key_b = order_key(b);
    int less = static_cast<int64_t>(key_a.high - key_b.high - (key_a.low < key_b.low)) < 0;
    int equal = (key_a.high == key_b.high) & (key_a.low == key_b.low);
    // less 0, equal 1, greater 2, as the enumeration numbers them.
    return static_cast<ordering>(2 - 2 * less - equal);
}

} // namespace textio
