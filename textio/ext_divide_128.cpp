#include "textio/ext_internal.h"

namespace textio::ext {

// Long division in base 2^32 (two quotient digits), for machines without a
// 128-by-64 divide instruction.
quotient_remainder divide_128_portable(u128 dividend, uint64_t divisor) {
    constexpr uint64_t base = uint64_t{1} << 32;
    // Normalize so the divisor's top bit is set; each digit estimate is then
    // at most two too large.
    int shift = std::countl_zero(divisor);
    uint64_t d = divisor << shift;
    uint64_t high = shift == 0 ? dividend.high : (dividend.high << shift) | (dividend.low >> (64 - shift));
    uint64_t low = dividend.low << shift;
    uint64_t d1 = d >> 32, d0 = d & 0xFFFF'FFFF;
    uint64_t low1 = low >> 32, low0 = low & 0xFFFF'FFFF;

    auto digit = [&](uint64_t top, uint64_t next) { // top:next / d, top < d
        uint64_t q = top / d1, r = top % d1;
        while (q >= base || q * d0 > ((r << 32) | next)) {
            --q;
            r += d1;
            if (r >= base) break;
        }
        return q;
    };
    uint64_t q1 = digit(high, low1);
    uint64_t rest = ((high << 32) | low1) - q1 * d; // fits: the true remainder is below d
    uint64_t q0 = digit(rest, low0);
    uint64_t remainder = ((rest << 32) | low0) - q0 * d;
    return {(q1 << 32) | q0, remainder >> shift};
}

} // namespace textio::ext
