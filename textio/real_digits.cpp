// Digits of a real: one scaling by a power of ten, one or two roundings to an
// integer, then the 18 decimal digits of that integer, rounded half up.
#include "textio/real_digits.h"

namespace textio {

// Exact bit patterns, so that no conversion at start-up or in the compiler can
// move a last bit.
const std::array<extended, 10> large_powers_of_ten = {{
    {0xBEBC'2000'0000'0000, 0x4019}, // 10^8
    {0x8E1B'C9BF'0400'0000, 0x4034}, // 10^16
    {0x9DC5'ADA8'2B70'B59E, 0x4069}, // 10^32
    {0xC278'1F49'FFCF'A6D5, 0x40D3}, // 10^64
    {0x93BA'47C9'80E9'8CE0, 0x41A8}, // 10^128
    {0xAA7E'EBFB'9DF9'DE8E, 0x4351}, // 10^256
    {0xE319'A0AE'A60E'91C7, 0x46A3}, // 10^512
    {0xC976'7586'8175'0C17, 0x4D48}, // 10^1024
    {0x9E8B'3B5D'C53D'5DE5, 0x5A92}, // 10^2048
    {0xC460'5202'8A20'979B, 0x7525}, // 10^4096
}};

namespace {

constexpr int32_t small_powers_of_ten[8] = {1, 10, 100, 1'000, 10'000, 100'000, 1'000'000, 10'000'000};
constexpr int largest_power = 4096; // of the last table entry

// 19728 / 65536 is a little below log10(2): the estimate of the decimal
// exponent is off by at most one. One below leaves 19 digits, which one more
// division by ten takes back; one above (only below about 10^-200) a leading zero.
constexpr int32_t estimate_multiplier = 19728;
constexpr int estimate_shift = 16;

// 10^18 has 60 significant bits, so it is an exact extended.
constexpr uint64_t digit_limit = 1'000'000'000'000'000'000;
constexpr int digit_limit_bits = 60;
constexpr extended digit_limit_value =
    make_extended(false, exponent_bias + digit_limit_bits - 1, digit_limit << (64 - digit_limit_bits));

// An integer-valued, non-negative extended below 2^60 read off its bits.
bool read_small_integer(extended z, uint64_t &value) {
    uint16_t exponent = exponent_of(z);
    if (sign_of(z)) return false;
    if (exponent == 0) {
        value = 0;
        return significand_of(z) == 0;
    }
    if (exponent < exponent_bias || exponent >= exponent_bias + digit_limit_bits) return false;
    value = significand_of(z) >> (63 - (exponent - exponent_bias));
    return true;
}

} // namespace

extended scale_by_ten(extended y, int n, uint8_t &flags) {
    const extended &last = large_powers_of_ten.back();
    if (n > largest_power) {
        y = ext_mul(y, last, flags);
        n -= largest_power;
    } else if (n < -largest_power) {
        y = ext_div(y, last, flags);
        n += largest_power;
    }
    if (n == 0) return y;

    int a = n < 0 ? -n : n;
    extended p = ext_from_longint(small_powers_of_ten[a % 8]);
    // Lowest table entries first: the order of the roundings is part of the result.
    unsigned steps = static_cast<unsigned>(a / 8);
    for (const extended &power : large_powers_of_ten) {
        if ((steps & 1u) != 0) p = ext_mul(p, power, flags);
        steps >>= 1;
    }
    return n > 0 ? ext_mul(y, p, flags) : ext_div(y, p, flags);
}

bool make_digits(extended x, decimal_digits &digits) {
    // Every exception is masked here: the flags are collected and dropped.
    uint8_t flags = 0;
    extended y = ext_abs(x);
    int32_t e = exponent_of(y) - exponent_bias;
    // The high half of the 32-bit product, rounding toward minus infinity.
    int exponent = (e * estimate_multiplier) >> estimate_shift;

    extended z = ext_round_to_integer(scale_by_ten(y, max_digits - 1 - exponent, flags), flags);
    ordering against_limit = ext_compare(z, digit_limit_value, flags);
    if (against_limit == ordering::greater || against_limit == ordering::equal) {
        z = ext_round_to_integer(ext_div(z, ext_from_longint(10), flags), flags);
        ++exponent;
    }

    uint64_t value = 0;
    if (!read_small_integer(z, value) || value >= digit_limit) return false;
    for (int i = max_digits - 1; i >= 0; --i) {
        digits.digit[i] = static_cast<uint8_t>(value % 10);
        value /= 10;
    }
    digits.count = max_digits;
    digits.exponent = exponent;
    return true;
}

void round_digits(decimal_digits &digits, int keep) {
    if (keep >= max_digits) return;
    if (keep < 0) {
        digits.count = 0;
        return;
    }
    bool up = digits.at(keep) >= 5;
    if (digits.count > keep) digits.count = keep;
    if (!up) return;
    // A 5 was there, so every kept digit is present.
    for (int i = keep - 1; i >= 0; --i) {
        if (++digits.digit[i] < 10) return;
        digits.count = i; // a digit that becomes 10 ends the string; the carry moves left
    }
    // All kept digits were 9, or none was kept.
    digits.digit[0] = 1;
    digits.count = 1;
    ++digits.exponent;
}

} // namespace textio
