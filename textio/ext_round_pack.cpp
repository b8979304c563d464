#include "textio/ext_internal.h"

namespace textio::ext {

extended round_pack_edge(bool sign, int32_t exp, uint64_t sig, uint64_t extra, uint8_t &flags) {
    if (exp >= infinite_exponent) {
        flags |= flag_overflow | flag_inexact;
        return infinity(sign);
    }
    // Tininess is judged after rounding, as the hardware does: a value that
    // rounds (at full precision) up to the smallest normal number is not tiny,
    // even though its denormal form is inexact.
    bool rounds_to_normal = exp == 0 && sig == UINT64_MAX && extra >= half;
    shift_right_jam(sig, extra, 1 - exp);
    if (!rounds_to_normal && extra != 0) flags |= flag_underflow;
    extended result = round_nearest_even(sign, 0, sig, extra, flags);
    // A denormal that rounded up into bit 63 is the smallest normal number.
    if ((result.significand & integer_bit) != 0) result = make_extended(sign, 1, result.significand);
    return result;
}

} // namespace textio::ext
