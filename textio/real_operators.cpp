#include "textio/place.h"
#include "textio/reals.h"

namespace textio {

// Each operation is placed at its left operand, where the operation's text
// begins; with its kind, two operations on one line have different places.
namespace {
template <typename Operation>
extended apply(Operation operation, place_kind kind, const real_operand &a, const real_operand &b) {
    location where = mark_place(a.where, kind);
    uint8_t flags = 0;
    extended result = operation(a.value, b.value, flags);
    raise_flags(flags, where);
    return result;
}

ordering compare(const real_operand &a, const real_operand &b) {
    location where = mark_place(a.where, place_kind::compare);
    uint8_t flags = 0;
    ordering result = ext_compare(a.value, b.value, flags);
    raise_flags(flags, where);
    return result;
}
} // namespace

extended operator+(real_operand a, real_operand b) {
    return apply(ext_add, place_kind::add, a, b);
}
extended operator-(real_operand a, real_operand b) {
    return apply(ext_sub, place_kind::subtract, a, b);
}
extended operator*(real_operand a, real_operand b) {
    return apply(ext_mul, place_kind::multiply, a, b);
}
extended operator/(real_operand a, real_operand b) {
    return apply(ext_div, place_kind::divide, a, b);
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
    location where = mark_place(a.where, place_kind::round);
    uint8_t flags = 0;
    extended result = ext_round_to_integer(a.value, flags);
    raise_flags(flags, where);
    return result;
}

} // namespace textio
