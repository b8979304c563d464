// Nanoseconds per real-to-text conversion: the train programs' two forms, on a
// value of ordinary size and on values that need the largest table entries.
#include <benchmark/benchmark.h>

#include "textio/real_digits.h"

namespace {

using textio::extended;

constexpr extended ordinary = {0xC90F'DAA2'2168'C235, 0x4000}; // about pi
constexpr extended huge = {0xFFFF'FFFF'FFFF'FFFF, 0x7FFE};     // the largest extended
constexpr extended tiny = {0x8000'0000'0000'0000, 0x0001};     // the smallest normal

void convert(benchmark::State &state, extended x, int width, int decimals) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(x);
        textio::real_text text = textio::format_real(x, width, decimals);
        benchmark::DoNotOptimize(text);
    }
}

BENCHMARK_CAPTURE(convert, fixed_10_3, ordinary, 10, 3);
BENCHMARK_CAPTURE(convert, scientific_23, ordinary, 23, -1);
BENCHMARK_CAPTURE(convert, scientific_23_huge, huge, 23, -1);
BENCHMARK_CAPTURE(convert, scientific_23_tiny, tiny, 23, -1);

} // namespace
