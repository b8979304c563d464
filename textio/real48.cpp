// Six-byte reals: widening to extended is exact; narrowing keeps the top 40
// significand bits, rounded on the single bit below them.
#include "textio/place.h"
#include "textio/reals.h"

namespace textio {

namespace {

// The six-byte exponent has bias 129, the extended one 16383, so one value has
// an extended exponent field 16254 higher than its six-byte exponent byte.
constexpr uint16_t exponent_offset = exponent_bias - 129;
constexpr int max_exponent48 = 255;

constexpr int fraction_bits = 39;
constexpr uint64_t fraction_mask = (uint64_t{1} << fraction_bits) - 1;
constexpr uint64_t kept_top = uint64_t{1} << 40; // a 40-bit significand that rounded past its top
constexpr int dropped_bits = 64 - 40;            // extended significand bits below the 40 kept
constexpr uint64_t rounding_bit = uint64_t{1} << (dropped_bits - 1);
constexpr uint8_t sign_bit = 0x80;

constexpr integer range_error = 205;

} // namespace

extended load_real48(real48 x) {
    const auto &b = x.bytes;
    if (b[0] == 0) return {}; // the other five bytes do not matter: zero has no sign
    uint64_t fraction = uint64_t{b[1]} | uint64_t{b[2]} << 8 | uint64_t{b[3]} << 16 | uint64_t{b[4]} << 24 |
                        uint64_t{b[5] & 0x7Fu} << 32;
    return make_extended((b[5] & sign_bit) != 0, static_cast<uint16_t>(b[0] + exponent_offset),
                         integer_bit | fraction << dropped_bits);
}

real48 store_real48(extended x, location where) {
    where = mark_place(where, place_kind::store);
    uint16_t exponent = exponent_of(x);
    // Below 2^-128 (denormals and zeros included) the result is +0 without
    // rounding first, even where rounding would have reached 2^-128.
    if (exponent <= exponent_offset) return {};
    int e = exponent - exponent_offset;
    // Infinities and NaNs have the largest exponent field and land here too.
    if (e > max_exponent48) stop_with_error(range_error, where);

    uint64_t m = significand_of(x);
    // Ties go away from zero on the magnitude: bits below the rounding bit are not looked at.
    uint64_t r = (m >> dropped_bits) + ((m & rounding_bit) != 0 ? 1 : 0);
    if (r == kept_top) {
        r >>= 1;
        if (++e > max_exponent48) stop_with_error(range_error, where);
    }

    uint64_t fraction = r & fraction_mask;
    real48 z;
    z.bytes[0] = static_cast<uint8_t>(e);
    for (int i = 1; i <= 5; ++i) z.bytes[i] = static_cast<uint8_t>(fraction >> (8 * (i - 1)));
    if (sign_of(x)) z.bytes[5] |= sign_bit;
    return z;
}

} // namespace textio
