#include "textio/reals.h"

namespace textio {

// Each operator reports a trap at its left operand, where the operation's
// text begins, so two operations on one line have different positions.
namespace {
template <typename Operation>
extended apply(Operation operation, const real_operand &a, const real_operand &b) {
    uint8_t flags = 0;
    extended result = operation(a.value, b.value, flags);
    raise_flags(flags, a.where);
    return result;
}

ordering compare(const real_operand &a, const real_operand &b) {
    uint8_t flags = 0;
    ordering result = ext_compare(a.value, b.value, flags);
    raise_flags(flags, a.where);
    return result;
}
} // namespace

extended operator+(real_operand a, real_operand b) {
    return apply(ext_add, a, b);
}
extended operator-(real_operand a, real_operand b) {
    return apply(ext_sub, a, b);
}
extended operator*(real_operand a, real_operand b) {
    return apply(ext_mul, a, b);
}
extended operator/(real_operand a, real_operand b) {
    return apply(ext_div, a, b);
}

// Unordered (only possible while invalid is masked) is false for every relation.
bool operator==(real_operand a, real_operand b) {
    return compare(a, b) == ordering::equal;
}
bool operator<(real_operand a, real_operand b) {
    return compare(a, b) == ordering::less;
}
bool operator<=(real_operand a, real_operand b) {
    ordering result = compare(a, b);
    return result == ordering::less || result == ordering::equal;
}
bool operator>(real_operand a, real_operand b) {
    return compare(a, b) == ordering::greater;
}
bool operator>=(real_operand a, real_operand b) {
    ordering result = compare(a, b);
    return result == ordering::greater || result == ordering::equal;
}

extended round_to_integer(real_operand a) {
    uint8_t flags = 0;
    extended result = ext_round_to_integer(a.value, flags);
    raise_flags(flags, a.where);
    return result;
}

} // namespace textio
