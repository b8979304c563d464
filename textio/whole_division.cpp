#include <limits>

#include "textio/place.h"
#include "textio/textio.h"

namespace textio {

// The divisions that the hardware refuses: by zero, and the one quotient
// (most negative / -1) that has no 32-bit result.
static void check_divisor(longint dividend, longint divisor, location where) {
    where = mark_place(where, place_kind::whole_division);
    if (divisor == 0 || (divisor == -1 && dividend == std::numeric_limits<longint>::min()))
        stop_with_error(200, where);
}

longint int_div(longint dividend, longint divisor, location where) {
    check_divisor(dividend, divisor, where);
    return dividend / divisor;
}

longint int_mod(longint dividend, longint divisor, location where) {
    check_divisor(dividend, divisor, where);
    return dividend % divisor;
}

} // namespace textio
