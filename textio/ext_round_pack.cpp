#include "textio/ext_internal.h"

namespace textio::ext {

extended round_pack(bool sign, int32_t exp, uint64_t sig, uint64_t extra, uint8_t &flags) {
    if (exp <= 0) {
        // Tininess is judged after rounding, as the hardware does: a value
        // that rounds (at full precision) up to the smallest normal number is
        // not tiny, even though its denormal form is inexact.
        bool rounds_to_normal = exp == 0 && sig == UINT64_MAX && extra >= half;
        shift_right_jam(sig, extra, 1 - exp);
        exp = 0;
        if (!rounds_to_normal && extra != 0) flags |= flag_underflow;
    } else if (exp >= infinite_exponent) {
        flags |= flag_overflow | flag_inexact;
        return infinity(sign);
    }
    if (extra != 0) flags |= flag_inexact;
    if (extra >= half) {
        if (++sig == 0) { // carried out of bit 63
            sig = integer_bit;
            if (++exp >= infinite_exponent) {
                flags |= flag_overflow;
                return infinity(sign);
            }
        } else if (extra == half) {
            sig &= ~uint64_t{1}; // a tie goes to the even neighbour
        }
    }
    // A denormal that rounded up into bit 63 is the smallest normal number.
    if (exp == 0 && (sig & integer_bit) != 0) exp = 1;
    return make_extended(sign, static_cast<uint16_t>(exp), sig);
}

} // namespace textio::ext
