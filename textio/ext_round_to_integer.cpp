#include "textio/ext_internal.h"

namespace textio {

using namespace ext;

namespace {

constexpr int32_t one_exp = bias;                             // [1, 2)
constexpr int32_t integral_exp = bias + significand_bits - 1; // no fraction bits left

// Infinities, NaNs and the encodings the hardware does not compute with.
[[gnu::noinline]] extended round_unusual(extended a, uint8_t &flags) {
    if (auto result = nan_operand_result(a, a, flags)) return *result;
    return a; // an infinity
}

// A value below one half (zeros and denormals among them) rounds to zero, a
// value in [1/2, 1) to one above one half and to the even zero at one half.
// The result and the flags are selected, not jumped to: the operands here mix
// zeros, denormals and normals.
extended round_below_one(extended a, int32_t field, uint8_t &flags) {
    const uint64_t sig = a.significand;
    const uint64_t nonzero = sig != 0;
    const uint64_t one = 0 - (uint64_t{field == one_exp - 1} & uint64_t{sig > integer_bit});
    const uint64_t denormal = nonzero & uint64_t{field == 0};
    flags |= static_cast<uint8_t>((flag_inexact & (0 - nonzero)) | (flag_denormal & (0 - denormal)));
    return make_extended(sign_of(a), static_cast<uint16_t>(one_exp & one), integer_bit & one);
}

} // namespace

extended ext_round_to_integer(extended a, uint8_t &flags) {
    const int32_t field = exponent_of(a);
    // (Bitwise, so that a denormal, the one finite kind with the integer bit
    // clear, takes no jump of its own.)
    const bool unusual = (field == infinite_exponent) | ((field != 0) & ((a.significand >> 63) == 0));
    if (unusual) [[unlikely]]
        return round_unusual(a, flags);
    if (field >= integral_exp) return a;
    if (field < one_exp) return round_below_one(a, field, flags);

    // 1 to 63 fraction bits. Adding one half less the least unit, and one
    // more unit when the integer part is odd, carries into the integer part
    // exactly when the value rounds up, ties to even; a carry out of bit 63
    // leaves the next power of two, whose significand is the integer bit.
    const uint64_t sig = a.significand;
    const int fraction_bits = integral_exp - field;
    const uint64_t fraction_mask = (uint64_t{1} << fraction_bits) - 1;
    const uint64_t odd = (sig >> fraction_bits) & 1;
    const uint64_t sum = sig + (fraction_mask >> 1) + odd;
    const uint64_t carried = sum < sig;
    flags |= (sig & fraction_mask) != 0 ? flag_inexact : 0;
    return make_extended(sign_of(a), static_cast<uint16_t>(field + carried),
                         (sum & ~fraction_mask) | carried << 63);
}

} // namespace textio
