#include "textio/ext_internal.h"

namespace textio {

using namespace ext;

extended ext_from_longint(int32_t value) {
    if (value == 0) return zero(false);
    // The magnitude in unsigned arithmetic, so the most negative value has one.
    uint64_t magnitude =
        value < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(value)) : static_cast<uint64_t>(value);
    int shift = std::countl_zero(magnitude);
    return make_extended(value < 0, static_cast<uint16_t>(bias + 63 - shift), magnitude << shift);
}

} // namespace textio
