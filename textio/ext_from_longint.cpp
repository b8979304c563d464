#include "textio/ext_internal.h"

namespace textio {

using namespace ext;

// Nothing here branches on the sign or on zero, which is its magnitude
// shifted like any other with the exponent field 0 chosen for it.
extended ext_from_longint(int32_t value) {
    // The magnitude in unsigned arithmetic, so the most negative value has one.
    uint32_t negative = static_cast<uint32_t>(value >> 31); // all ones or none
    uint32_t magnitude = (static_cast<uint32_t>(value) ^ negative) - negative;
    int shift = std::countl_zero(magnitude | 1);
    uint32_t nonzero = 0 - uint32_t{magnitude != 0};
    uint32_t sign_exponent = (negative & 0x8000) | ((bias + 31 - shift) & nonzero);
    return {uint64_t{magnitude} << (32 + shift), static_cast<uint16_t>(sign_exponent)};
}

} // namespace textio
