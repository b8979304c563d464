#include <optional>

#include "textio/ext_internal.h"

namespace textio::ext {

namespace {

constexpr extended quiet(extended x) {
    return {x.significand | quiet_bit, x.sign_exponent};
}

// The result of an operation with a NaN operand: a quiet NaN taken from the
// operands; invalid when one of them signals.
extended propagate_nan(extended a, extended b, uint8_t &flags) {
    if (is_signaling(a) || is_signaling(b)) flags |= flag_invalid;
    if (!is_nan(a)) return quiet(b);
    if (!is_nan(b)) return quiet(a);
    // Two NaNs: a quiet one wins over a signaling one; between two of a kind
    // the larger significand wins, and on equal significands the positive one.
    bool quiet_a = (a.significand & quiet_bit) != 0, quiet_b = (b.significand & quiet_bit) != 0;
    if (quiet_a != quiet_b) return quiet_a ? a : b;
    if (a.significand != b.significand) return quiet(a.significand > b.significand ? a : b);
    return quiet(sign_of(a) ? b : a);
}

} // namespace

std::optional<extended> nan_operand_result(extended a, extended b, uint8_t &flags) {
    if (is_unsupported(a) || is_unsupported(b)) {
        flags |= flag_invalid;
        return default_nan;
    }
    if (is_nan(a) || is_nan(b)) return propagate_nan(a, b, flags);
    return std::nullopt;
}

} // namespace textio::ext
