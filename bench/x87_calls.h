// The x87 unit's instructions, each behind a call of its own in a file of its
// own, on the unit's own type: the result a long double, returned where the
// calling convention returns it (on the register stack), the operands long
// doubles in memory, passed by reference so that the unit loads them straight
// from where they are (a copy by value goes through the stack in two 8-byte
// stores, which the unit's ten-byte load cannot take forward: it waits for
// them), and the flags left in the unit's status word as a program that
// computes on it leaves them. The cheapest call to the unit there is: a
// benchmark that calls these and the library's operations through the same
// loop weighs the library's operations against it, each with its call.
#pragma once

#include <cfloat>
#include <cstdint>

#include "textio/extended.h"

// Where the compiler targets an x87 unit (x86 or x86-64 whose long double has
// the 64-bit significand of the unit's format) and takes GNU inline assembly.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__)) &&               \
    LDBL_MANT_DIG == 64
#define TEXTIO_BENCH_X87 1
#else
#define TEXTIO_BENCH_X87 0
#endif

#if TEXTIO_BENCH_X87
namespace x87 {

// Every exception masked, 64-bit precision, nearest-even, no flag raised.
void reset();
// The status flags, in the order of textio's flag bits, and their clearing.
uint8_t status_flags();
void clear_flags();

long double add(const long double &a, const long double &b);
long double sub(const long double &a, const long double &b);
long double mul(const long double &a, const long double &b);
long double div(const long double &a, const long double &b);
long double round_to_integer(const long double &a);
textio::ordering compare(const long double &a, const long double &b);
long double from_longint(int32_t value);

// The same ten bytes in either type.
long double from_extended(textio::extended x);
textio::extended to_extended(long double x);

} // namespace x87
#endif
