// Six-byte reals: widening to extended is exact; narrowing keeps the top 40
// significand bits, rounded on the single bit below them.
#include "textio/place.h"
#include "textio/real48_bits.h"
#include "textio/reals.h"

namespace textio {

namespace {

// The six-byte exponent has bias 129, the extended one 16383, so one value has
// an extended exponent field 16254 higher than its six-byte exponent byte.
constexpr uint16_t exponent_offset = exponent_bias - 129;
constexpr int max_exponent48 = 255;

constexpr int fraction_bits = 39;
constexpr uint64_t fraction_mask = (uint64_t{1} << fraction_bits) - 1;
constexpr int dropped_bits = 64 - 40; // extended significand bits below the 40 kept
constexpr uint64_t rounding_bit = uint64_t{1} << (dropped_bits - 1);

constexpr int sign_position = 47; // of the six bytes as one number, byte 0 lowest

constexpr integer range_error = 205;

} // namespace

extended load_real48(real48 x) {
    uint64_t bits = real48_bits(x);
    uint64_t e = bits & 0xFF;
    if (e == 0) return {}; // the other five bytes do not matter: zero has no sign
    uint64_t fraction = (bits >> 8) & fraction_mask;
    return make_extended((bits >> sign_position) != 0, static_cast<uint16_t>(e + exponent_offset),
                         integer_bit | fraction << dropped_bits);
}

real48 store_real48(extended x, location where) {
    where = mark_place(where, place_kind::store);
    uint16_t exponent = exponent_of(x);
    // Below 2^-128 (denormals and zeros included) the result is +0 without
    // rounding first, even where rounding would have reached 2^-128.
    if (exponent <= exponent_offset) return {};
    uint64_t m = significand_of(x);
    // Ties go away from zero on the magnitude: bits below the rounding bit are not looked at.
    uint64_t r = (m >> dropped_bits) + ((m & rounding_bit) != 0 ? 1 : 0);
    // All 40 kept bits ones and rounded up: 2^40 becomes 2^39 one binade up.
    uint64_t carry = r >> 40;
    int e = exponent - exponent_offset + static_cast<int>(carry);
    // Infinities and NaNs have the largest exponent field and land here too.
    if (e > max_exponent48) stop_with_error(range_error, where);
    return real48_from_bits(uint64_t(e) | ((r >> carry) & fraction_mask) << 8 |
                            uint64_t{sign_of(x)} << sign_position);
}

} // namespace textio
