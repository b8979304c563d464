// Nanoseconds per add, multiply and divide of the software extended, beside
// the same operations on the host's 80-bit hardware where it has the format.
// Each loop feeds the result back in, so latency is measured, as in a real
// accumulation. The software operations live in another translation unit, so
// the compiler cannot fold them away; the value stays in registers between
// calls (forcing it through memory each time measures a store-forwarding stall
// of the ten-byte layout, not the arithmetic).
#include <benchmark/benchmark.h>

#include <array>

#include "textio/extended.h"

namespace {

using textio::extended;

// Operands of ordinary size whose chained results stay ordinary: x + a - a,
// x * a / a keep x near its start.
constexpr extended operand = {0xB504'F333'F9DE'6484, 0x3FFF}; // about the square root of 2
constexpr extended start = {0xC90F'DAA2'2168'C235, 0x4000};   // about pi

// Takes a copy, so the chained value's own address never escapes and it can
// stay in registers for the whole loop.
void keep(extended x) {
    benchmark::DoNotOptimize(x);
}

void software_add(benchmark::State &state) {
    extended x = start;
    uint8_t flags = 0;
    for (auto _ : state) {
        x = textio::ext_add(x, operand, flags);
        x = textio::ext_sub(x, operand, flags);
    }
    keep(x);
    state.SetItemsProcessed(2 * state.iterations());
}

void software_multiply(benchmark::State &state) {
    extended x = start;
    uint8_t flags = 0;
    for (auto _ : state) {
        x = textio::ext_mul(x, operand, flags);
        x = textio::ext_mul(x, textio::ext_negate(operand), flags);
        x.sign_exponent = start.sign_exponent; // keep the exponent from drifting
    }
    keep(x);
    state.SetItemsProcessed(2 * state.iterations());
}

void software_divide(benchmark::State &state) {
    extended x = start;
    uint8_t flags = 0;
    for (auto _ : state) {
        x = textio::ext_div(x, operand, flags);
        x = textio::ext_div(x, textio::ext_negate(operand), flags);
        x.sign_exponent = start.sign_exponent;
    }
    keep(x);
    state.SetItemsProcessed(2 * state.iterations());
}

BENCHMARK(software_add);
BENCHMARK(software_multiply);
BENCHMARK(software_divide);

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The hardware operations load both operands from memory and store the result,
// as the software ones do.
enum class op { add, sub, mul, div };
template <op operation> inline extended hardware(extended a, extended b) {
    extended r;
    if constexpr (operation == op::add)
        asm volatile("fldt %1\n\tfldt %2\n\tfaddp %%st, %%st(1)\n\tfstpt %0"
                     : "=m"(r)
                     : "m"(a), "m"(b)
                     : "st", "st(1)");
    else if constexpr (operation == op::sub)
        asm volatile("fldt %1\n\tfldt %2\n\tfsubrp %%st, %%st(1)\n\tfstpt %0"
                     : "=m"(r)
                     : "m"(a), "m"(b)
                     : "st", "st(1)");
    else if constexpr (operation == op::mul)
        asm volatile("fldt %1\n\tfldt %2\n\tfmulp %%st, %%st(1)\n\tfstpt %0"
                     : "=m"(r)
                     : "m"(a), "m"(b)
                     : "st", "st(1)");
    else
        asm volatile("fldt %1\n\tfldt %2\n\tfdivrp %%st, %%st(1)\n\tfstpt %0"
                     : "=m"(r)
                     : "m"(a), "m"(b)
                     : "st", "st(1)");
    return r;
}

void hardware_add(benchmark::State &state) {
    extended x = start;
    for (auto _ : state) {
        x = hardware<op::add>(x, operand);
        x = hardware<op::sub>(x, operand);
    }
    keep(x);
    state.SetItemsProcessed(2 * state.iterations());
}

void hardware_multiply(benchmark::State &state) {
    extended x = start;
    for (auto _ : state) {
        x = hardware<op::mul>(x, operand);
        x = hardware<op::mul>(x, textio::ext_negate(operand));
        x.sign_exponent = start.sign_exponent;
    }
    keep(x);
    state.SetItemsProcessed(2 * state.iterations());
}

void hardware_divide(benchmark::State &state) {
    extended x = start;
    for (auto _ : state) {
        x = hardware<op::div>(x, operand);
        x = hardware<op::div>(x, textio::ext_negate(operand));
        x.sign_exponent = start.sign_exponent;
    }
    keep(x);
    state.SetItemsProcessed(2 * state.iterations());
}

BENCHMARK(hardware_add);
BENCHMARK(hardware_multiply);
BENCHMARK(hardware_divide);

// The hardware at its best: the value stays on the register stack between
// operations, which no program here does (every real variable lives in memory).
inline void keep_in_register(long double &x) {
    asm volatile("" : "+t"(x));
}
void hardware_register_add(benchmark::State &state) {
    long double x = 3.14159L, a = 1.41421L;
    for (auto _ : state) {
        x = x + a;
        keep_in_register(x);
        x = x - a;
        keep_in_register(x);
    }
    state.SetItemsProcessed(2 * state.iterations());
}

void hardware_register_multiply(benchmark::State &state) {
    long double x = 3.14159L, a = 1.41421L;
    for (auto _ : state) {
        x = x * a;
        keep_in_register(x);
        x = x * (1 / a);
        keep_in_register(x);
    }
    state.SetItemsProcessed(2 * state.iterations());
}

void hardware_register_divide(benchmark::State &state) {
    long double x = 3.14159L, a = 1.41421L;
    for (auto _ : state) {
        x = x / a;
        keep_in_register(x);
        x = x / (1 / a);
        keep_in_register(x);
    }
    state.SetItemsProcessed(2 * state.iterations());
}

BENCHMARK(hardware_register_add);
BENCHMARK(hardware_register_multiply);
BENCHMARK(hardware_register_divide);
#endif

} // namespace
