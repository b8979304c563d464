// Every extended operation against the host's 80-bit hardware, result bits
// and exception flags, on operands drawn to hit the hard cases. Where the host
// has no such hardware the tests report themselves skipped.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "textio/extended.h"
#include "textio/tests/extended_operands.h"

namespace {

using namespace extended_operands;
using textio::extended;

// One reference answer: the ten-byte result and the exception flags that this single operation
// raised, already masked so that they compare directly with the flags byte filled in by the
// software routines.
struct hardware_result {
    extended value;
    uint8_t flags;
};

enum class binary_op { add, sub, mul, div };

// The 32-bit and the 64-bit x86 hosts carry the same 80-bit unit.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
constexpr bool have_hardware = true;

// All exceptions masked, 64-bit precision, round to nearest.
constexpr uint16_t reference_control_word = 0x037F;

// Runs one operation on the x87 unit and returns its bits and flags. Loading the control word
// fixes rounding and precision whatever was set before, and fnclex clears the sticky exception
// flags, which would otherwise carry over from earlier cases. Ten-byte loads and stores convert
// nothing, so the flags read at the end come from the arithmetic alone.
hardware_result hardware(binary_op op, extended a, extended b) {
    // The x87 loads and stores exactly this ten-byte layout.
    extended result;
    // Both words are variables in memory because fldcw takes only a memory operand, and the asm
    // blocks pass status by memory as well.
    uint16_t status = 0, control = reference_control_word;
    switch (op) { // st(1) is a, st(0) is b: each form computes st(1) op st(0)
    case binary_op::add:
        // Two loads push a and b, the arithmetic form pops one and fstpt pops the other, so the
        // register stack ends as it began. A missing pop would fill its eight registers within a
        // few calls and turn later loads into stack faults.
        asm volatile("fldcw %[cw]\n\tfnclex\n\tfldt %[a]\n\tfldt %[b]\n\tfaddp %%st, %%st(1)\n\tfstpt "
                     "%[r]\n\tfnstsw %[sw]"
                     : [r] "=m"(result), [sw] "=m"(status)
                     : [a] "m"(a), [b] "m"(b), [cw] "m"(control)
                     : "st", "st(1)");
        break;
    case binary_op::sub: // the assembler's fsubrp is st(1) := st(1) - st(0)
        asm volatile("fldcw %[cw]\n\tfnclex\n\tfldt %[a]\n\tfldt %[b]\n\tfsubrp %%st, %%st(1)\n\tfstpt "
                     "%[r]\n\tfnstsw %[sw]"
                     : [r] "=m"(result), [sw] "=m"(status)
                     : [a] "m"(a), [b] "m"(b), [cw] "m"(control)
                     : "st", "st(1)");
        break;
    case binary_op::mul:
        asm volatile("fldcw %[cw]\n\tfnclex\n\tfldt %[a]\n\tfldt %[b]\n\tfmulp %%st, %%st(1)\n\tfstpt "
                     "%[r]\n\tfnstsw %[sw]"
                     : [r] "=m"(result), [sw] "=m"(status)
                     : [a] "m"(a), [b] "m"(b), [cw] "m"(control)
                     : "st", "st(1)");
        break;
    case binary_op::div: // and fdivrp is st(1) := st(1) / st(0)
        asm volatile("fldcw %[cw]\n\tfnclex\n\tfldt %[a]\n\tfldt %[b]\n\tfdivrp %%st, %%st(1)\n\tfstpt "
                     "%[r]\n\tfnstsw %[sw]"
                     : [r] "=m"(result), [sw] "=m"(status)
                     : [a] "m"(a), [b] "m"(b), [cw] "m"(control)
                     : "st", "st(1)");
        break;
    }
    // The status word also holds the condition codes and the stack top, so it is masked before it
    // is narrowed to a byte.
    return {result, static_cast<uint8_t>(status & textio::all_flags)};
}

// The instruction frndint follows the rounding mode in the control word, here nearest with ties to
// even: 2.5 gives 2 and 3.5 gives 4. A result that differs from the operand raises the inexact
// flag.
hardware_result hardware_round(extended a) {
    extended result;
    uint16_t status = 0, control = reference_control_word;
    asm volatile("fldcw %[cw]\n\tfnclex\n\tfldt %[a]\n\tfrndint\n\tfstpt %[r]\n\tfnstsw %[sw]"
                 : [r] "=m"(result), [sw] "=m"(status)
                 : [a] "m"(a), [cw] "m"(control)
                 : "st");
    return {result, static_cast<uint8_t>(status & textio::all_flags)};
}

// The 64-bit significand holds any 32-bit integer exactly, so nothing is rounded and no status
// word needs to be read.
extended hardware_from_longint(int32_t value) {
    extended result;
    uint16_t control = reference_control_word;
    asm volatile("fldcw %[cw]\n\tfildl %[v]\n\tfstpt %[r]"
                 : [r] "=m"(result)
                 : [v] "m"(value), [cw] "m"(control)
                 : "st");
    return result;
}

// fcom: every NaN is invalid. Condition codes C3 C2 C0 give the ordering.
std::pair<textio::ordering, uint8_t> hardware_compare(extended a, extended b) {
    uint16_t status = 0, control = reference_control_word;
    // Here b is loaded first, so that a ends in st(0): fcompp compares st(0) with st(1), which
    // gives the ordering of a relative to b, and pops both. Loading them the other way round would
    // exchange less and greater.
    asm volatile("fldcw %[cw]\n\tfnclex\n\tfldt %[b]\n\tfldt %[a]\n\tfcompp\n\tfnstsw %[sw]"
                 : [sw] "=m"(status)
                 : [a] "m"(a), [b] "m"(b), [cw] "m"(control)
                 : "st", "st(1)");
    constexpr uint16_t c0 = 0x0100, c2 = 0x0400, c3 = 0x4000;
    textio::ordering order = textio::ordering::greater;
    // For a = 1 and b = 2 only C0 is set, the masked value is 0x0100 and the order is less. C1 is
    // left out of the mask because it has no part in the ordering.
    switch (status & (c0 | c2 | c3)) {
    case c0:
        order = textio::ordering::less;
        break;
    case c3:
        order = textio::ordering::equal;
        break;
    case 0:
        order = textio::ordering::greater;
        break;
    // An unordered comparison, with a NaN on either side, sets all three codes, 0x4500 after
    // masking.
    default:
        order = textio::ordering::unordered;
        break;
    }
    return {order, static_cast<uint8_t>(status & textio::all_flags)};
}
#else
// Never called: every test skips itself first.
constexpr bool have_hardware = false;
// The test bodies are compiled on every host, since the skip is decided at run time, so these
// functions must exist here too.
hardware_result hardware(binary_op, extended, extended) {
    return {};
}
hardware_result hardware_round(extended) {
    return {};
}
extended hardware_from_longint(int32_t) {
    return {};
}
std::pair<textio::ordering, uint8_t> hardware_compare(extended, extended) {
    return {};
}
#endif

constexpr int cases_per_operation = 2'000'000;
constexpr uint8_t I = textio::flag_invalid, D = textio::flag_denormal, Z = textio::flag_zero_divide,
                  O = textio::flag_overflow, U = textio::flag_underflow, P = textio::flag_inexact;
// A broken operation could fail in millions of cases; each loop ends once this many have been
// reported.
constexpr int failures_shown = 20;

// Draws operand pairs, computes each in software and in hardware, and reports any difference in
// bits or flags. Operands needs its own default type because a template parameter is not deduced
// from a default argument.
template <typename Compute, typename Operands = decltype(any_pair)>
void compare_binary(const char *name, binary_op op, Compute compute, uint64_t seed, uint8_t expected_flags,
                    Operands operands = any_pair) {
    operand_source source(seed);
    flag_tally tally;
    int failures = 0;
    for (int i = 0; i < cases_per_operation && failures < failures_shown; ++i) {
        auto [a, b] = operands(source);
        // Cleared for each case, as fnclex does on the hardware side, so that both sets of flags
        // describe one operation.
        uint8_t flags = 0;
        extended got = compute(a, b, flags);
        hardware_result want = hardware(op, a, b);
        // The hardware's flags are tallied, not the software's, so the tally measures what the
        // operands provoke even when the code under test is wrong.
        tally.count(want.flags);
        // Comparing the fields rather than the numeric values tells -0 from +0 and lets identical
        // NaNs match.
        if (got.significand != want.value.significand || got.sign_exponent != want.value.sign_exponent ||
            flags != want.flags) {
            ++failures;
            ADD_FAILURE() << name << " " << hex(a) << "  " << hex(b) << "  want " << hex(want.value)
                          << " flags " << int(want.flags) << "  got " << hex(got) << " flags " << int(flags);
        }
    }
    tally.expect_each(expected_flags, name);
}

class ExtendedHardware : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!have_hardware) GTEST_SKIP() << "the host has no 80-bit extended hardware to compare with";
    }
};

// A sum that lands among the denormals is always exact (every operand is a
// multiple of the smallest denormal), so addition never flags underflow.
TEST_F(ExtendedHardware, Add) {
    compare_binary("add", binary_op::add, textio::ext_add, 1, I | D | O | P);
}
TEST_F(ExtendedHardware, Subtract) {
    // Underflow is left out for the same reason as in addition: subtracting is adding the negated
    // operand.
    compare_binary("sub", binary_op::sub, textio::ext_sub, 2, I | D | O | P);
}
TEST_F(ExtendedHardware, Multiply) {
    compare_binary("mul", binary_op::mul, textio::ext_mul, 3, I | D | O | U | P);
}
TEST_F(ExtendedHardware, Divide) {
    // Division is the one operation here that can raise the zero-divide flag, so only this list
    // includes it.
    compare_binary("div", binary_op::div, textio::ext_div, 4, I | D | Z | O | U | P);
}

TEST_F(ExtendedHardware, DivideNearHalfway) {
    // Close to the midpoint between two neighbouring results, a lost remainder bit rounds the
    // wrong way. The shorter flag list goes only to the tally; the flags of each case are still
    // compared in full.
    compare_binary("div near halfway", binary_op::div, textio::ext_div, 5, U | P, near_halfway_quotient);
}

// Results right at the smallest normal (tiny before rounding, not after),
// among the denormals, and at the overflow threshold.
TEST_F(ExtendedHardware, MultiplyNearEdges) {
    // The x87 judges tininess after rounding, so an inexact product that rounds up to the smallest
    // normal as if the exponent had no limit raises inexact without underflow.
    compare_binary("mul near edges", binary_op::mul, textio::ext_mul, 7, O | U | P, near_edge_product);
}
TEST_F(ExtendedHardware, DivideNearEdges) {
    compare_binary("div near edges", binary_op::div, textio::ext_div, 8, O | U | P, near_edge_quotient);
}

TEST_F(ExtendedHardware, RoundToInteger) {
    operand_source source(6);
    int failures = 0;
    for (int i = 0; i < cases_per_operation && failures < failures_shown; ++i) {
        extended a = rounding_operand(source);
        uint8_t flags = 0;
        extended got = textio::ext_round_to_integer(a, flags);
        hardware_result want = hardware_round(a);
        // The sign must match even when the result is zero: -0.25 rounds to -0, which a numeric
        // comparison would accept as +0.
        if (got.significand != want.value.significand || got.sign_exponent != want.value.sign_exponent ||
            flags != want.flags) {
            ++failures;
            ADD_FAILURE() << "round " << hex(a) << "  want " << hex(want.value) << " flags "
                          << int(want.flags) << "  got " << hex(got) << " flags " << int(flags);
        }
    }
}

TEST_F(ExtendedHardware, Compare) {
    operand_source source(7);
    int failures = 0;
    for (int i = 0; i < cases_per_operation && failures < failures_shown; ++i) {
        extended a = source.value();
        // Some pairs are one value taken twice, to reach the equal result, or the unordered one
        // when that value is a NaN.
        extended b = source.below(4) == 0 ? a : source.partner(a);
        // Swapping some pairs puts the partner on the left as well, so neither side is tied to one
        // way of drawing operands.
        if (source.below(2)) std::swap(a, b);
        uint8_t flags = 0;
        textio::ordering got = textio::ext_compare(a, b, flags);
        auto [want, want_flags] = hardware_compare(a, b);
        if (got != want || flags != want_flags) {
            ++failures;
            ADD_FAILURE() << "compare " << hex(a) << "  " << hex(b) << "  want " << int(want) << " flags "
                          << int(want_flags) << "  got " << int(got) << " flags " << int(flags);
        }
    }
}

TEST_F(ExtendedHardware, FromLongint) {
    operand_source source(8);
    int failures = 0;
    for (int i = 0; i < cases_per_operation && failures < failures_shown; ++i) {
        int32_t value = longint_operand(source, i);
        extended got = textio::ext_from_longint(value);
        extended want = hardware_from_longint(value);
        // Only the bits are compared, because ext_from_longint reports no flags.
        if (got.significand != want.significand || got.sign_exponent != want.sign_exponent) {
            ++failures;
            ADD_FAILURE() << "from longint " << value << "  want " << hex(want) << "  got " << hex(got);
        }
    }
}

} // namespace
