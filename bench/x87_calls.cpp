// Each operation is one instruction on the register stack; the compiler moves
// the operands and the result between it and the calling convention's places.
#include "x87_calls.h"

#include <cstring>

#if TEXTIO_BENCH_X87
namespace x87 {

void reset() {
    asm volatile("fninit");
}
uint8_t status_flags() {
    uint16_t status;
    asm volatile("fnstsw %0" : "=a"(status));
    return static_cast<uint8_t>(status & textio::all_flags);
}
void clear_flags() {
    asm volatile("fnclex");
}

// b in st(0), a in st(1); the instruction leaves st(1) op st(0) there and
// pops, so the result is in st(0). (The assembler's fsubrp and fdivrp are the
// ones that compute st(1) - st(0) and st(1) / st(0).)
#define X87_BINARY(name, instruction)                                                                        \
    long double name(const long double &a, const long double &b) {                                           \
        long double result;                                                                                  \
        asm volatile(instruction " %%st, %%st(1)" : "=t"(result) : "0"(b), "u"(a) : "st(1)");                \
        return result;                                                                                       \
    }
X87_BINARY(add, "faddp")
X87_BINARY(sub, "fsubrp")
X87_BINARY(mul, "fmulp")
X87_BINARY(div, "fdivrp")

long double round_to_integer(const long double &a) {
    long double result;
    asm volatile("frndint" : "=t"(result) : "0"(a));
    return result;
}

// fcomi sets CF for less, ZF for equal, all three of CF ZF PF for unordered;
// 2 - 2 CF - ZF + 4 PF numbers them as the ordering enumeration does.
textio::ordering compare(const long double &a, const long double &b) {
    uint8_t below, equal, parity;
    asm volatile("fcomi %%st(1), %%st\n\t"
                 "setb %[below]\n\t"
                 "sete %[equal]\n\t"
                 "setp %[parity]"
                 : [below] "=q"(below), [equal] "=q"(equal), [parity] "=q"(parity)
                 : "t"(a), "u"(b)
                 : "cc");
    return static_cast<textio::ordering>(2 - 2 * below - equal + 4 * parity);
}

long double from_longint(int32_t value) {
    long double result;
    asm volatile("fildl %[value]" : "=t"(result) : [value] "m"(value));
    return result;
}

long double from_extended(textio::extended x) {
    long double value = 0;
    std::memcpy(&value, &x.significand, 8);
    std::memcpy(reinterpret_cast<unsigned char *>(&value) + 8, &x.sign_exponent, 2);
    return value;
}
textio::extended to_extended(long double x) {
    textio::extended value;
    std::memcpy(&value.significand, &x, 8);
    std::memcpy(&value.sign_exponent, reinterpret_cast<const unsigned char *>(&x) + 8, 2);
    return value;
}

} // namespace x87
#endif
