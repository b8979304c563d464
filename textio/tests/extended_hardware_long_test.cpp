// Every extended operation against the host's 80-bit hardware, result bits
// and exception flags, on operands drawn to hit the hard cases. Where the host
// has no such hardware the tests report themselves skipped.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "textio/ext_internal.h"
#include "textio/extended.h"

namespace {

using textio::extended;

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
constexpr bool have_hardware = true;

// All exceptions masked, 64-bit precision, round to nearest.
constexpr uint16_t reference_control_word = 0x037F;

struct hardware_result {
    extended value;
    uint8_t flags;
};

enum class binary_op { add, sub, mul, div };

hardware_result hardware(binary_op op, extended a, extended b) {
    // The x87 loads and stores exactly this ten-byte layout.
    extended result;
    uint16_t status = 0, control = reference_control_word;
    switch (op) { // st(1) is a, st(0) is b: each form computes st(1) op st(0)
    case binary_op::add:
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
    return {result, static_cast<uint8_t>(status & textio::all_flags)};
}

hardware_result hardware_round(extended a) {
    extended result;
    uint16_t status = 0, control = reference_control_word;
    asm volatile("fldcw %[cw]\n\tfnclex\n\tfldt %[a]\n\tfrndint\n\tfstpt %[r]\n\tfnstsw %[sw]"
                 : [r] "=m"(result), [sw] "=m"(status)
                 : [a] "m"(a), [cw] "m"(control)
                 : "st");
    return {result, static_cast<uint8_t>(status & textio::all_flags)};
}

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
    asm volatile("fldcw %[cw]\n\tfnclex\n\tfldt %[b]\n\tfldt %[a]\n\tfcompp\n\tfnstsw %[sw]"
                 : [sw] "=m"(status)
                 : [a] "m"(a), [b] "m"(b), [cw] "m"(control)
                 : "st", "st(1)");
    constexpr uint16_t c0 = 0x0100, c2 = 0x0400, c3 = 0x4000;
    textio::ordering order = textio::ordering::greater;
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
    default:
        order = textio::ordering::unordered;
        break;
    }
    return {order, static_cast<uint8_t>(status & textio::all_flags)};
}
#else
constexpr bool have_hardware = false;
#endif

constexpr int cases_per_operation = 2'000'000;
constexpr uint8_t I = textio::flag_invalid, D = textio::flag_denormal, Z = textio::flag_zero_divide,
                  O = textio::flag_overflow, U = textio::flag_underflow, P = textio::flag_inexact;
constexpr int failures_shown = 20;

std::string hex(extended x) {
    char text[24];
    std::snprintf(text, sizeof text, "%04X %016llX", x.sign_exponent,
                  static_cast<unsigned long long>(x.significand));
    return text;
}

// Operands weighted toward the places where arithmetic goes wrong.
class operand_source {
  public:
    explicit operand_source(uint64_t seed) : random_(seed) {}

    uint64_t bits() { return random_(); }
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(random_() % n); }

    uint16_t exponent() {
        switch (below(8)) {
        case 0:
            return static_cast<uint16_t>(below(0x8000)); // anywhere
        case 1: // denormals and the underflow edge, often right at it
            return static_cast<uint16_t>(below(2) ? 1 + below(3) : below(80));
        case 2: // the overflow edge, often right at it, and the specials
            return static_cast<uint16_t>(below(2) ? 0x7FFE - below(3) : 0x7FFF - below(80));
        default:
            return static_cast<uint16_t>(16383 - 70 + below(141)); // near one
        }
    }

    uint64_t significand() {
        switch (below(6)) {
        case 0: { // a run of ones from the top, then zeros or random bits
            int ones = static_cast<int>(below(65));
            if (ones == 64) return ~uint64_t{0};
            uint64_t top = ones == 0 ? 0 : ~uint64_t{0} << (64 - ones);
            // below the ones: nothing, or random bits after a gap of zeros
            return top | (below(2) ? (bits() >> ones) >> below(64 - ones) : 0);
        }
        case 1: { // a few bits only, so products and sums can be exact or exact halves
            uint64_t sig = textio::integer_bit;
            for (uint32_t n = below(4); n > 0; --n) sig |= uint64_t{1} << below(64);
            return sig;
        }
        case 2:
            return ~uint64_t{0} >> below(4); // all ones, nearly
        case 3:
            return textio::integer_bit | (bits() & ((uint64_t{1} << below(64)) - 1)); // low bits only
        default:
            return bits();
        }
    }

    extended value() {
        uint16_t sign = below(2) ? 0x8000 : 0;
        switch (below(16)) {
        case 0:
            return {0, sign}; // zeros of both signs
        case 1:
            return {textio::integer_bit, static_cast<uint16_t>(sign | 0x7FFF)}; // infinities
        case 2: { // NaNs, quiet and signaling, with payloads
            uint64_t payload = (bits() >> below(64)) & 0x3FFF'FFFF'FFFF'FFFF;
            if (payload == 0 && below(2)) payload = 1;
            uint64_t quiet = below(2) ? 0x4000'0000'0000'0000 : 0;
            if (quiet == 0 && payload == 0) payload = 1;
            return {textio::integer_bit | quiet | payload, static_cast<uint16_t>(sign | 0x7FFF)};
        }
        case 3:
            return {significand() >> below(64), sign}; // denormals and pseudo-denormals
        case 4:
            return {bits(), static_cast<uint16_t>(bits())}; // any bit pattern
        default: {
            uint64_t sig = significand() | textio::integer_bit;
            uint16_t exp = exponent();
            if (exp == 0) exp = 1;
            return {sig, static_cast<uint16_t>(sign | exp)};
        }
        }
    }

    // A second operand near the first: cancellation, alignment by a few bits,
    // equal magnitudes, neighbours one unit apart.
    extended partner(extended a) {
        uint16_t sign = below(2) ? 0x8000 : 0;
        int32_t exp = a.sign_exponent & 0x7FFF;
        switch (below(4)) {
        case 0:
            return {a.significand + below(5) - 2, static_cast<uint16_t>(sign | exp)};
        case 1: {
            int32_t shifted = exp + static_cast<int32_t>(below(141)) - 70;
            if (shifted < 0) shifted = 0;
            if (shifted > 0x7FFF) shifted = 0x7FFF;
            uint64_t sig = significand();
            if (shifted != 0) sig |= textio::integer_bit;
            return {sig, static_cast<uint16_t>(sign | shifted)};
        }
        default:
            return value();
        }
    }

  private:
    std::mt19937_64 random_;
};

std::pair<extended, extended> any_pair(operand_source &source) {
    extended a = source.value();
    extended b = source.below(3) == 0 ? source.value() : source.partner(a);
    if (source.below(2)) std::swap(a, b);
    return {a, b};
}

// How often the hardware raised each flag, so that a change to the operand
// source that stops reaching a hard case fails instead of passing quietly.
struct flag_tally {
    std::array<int, 6> raised{};
    int exact = 0;
    void count(uint8_t flags) {
        for (int bit = 0; bit < 6; ++bit) raised[bit] += (flags >> bit) & 1;
        exact += (flags & textio::flag_inexact) == 0;
    }
    void expect_each(uint8_t flags, const char *name) const {
        constexpr int enough = 1000;
        for (int bit = 0; bit < 6; ++bit) {
            if (((flags >> bit) & 1) == 0) continue;
            EXPECT_GE(raised[bit], enough)
                << name << ": flag " << (1 << bit) << " raised " << raised[bit] << " times";
        }
        EXPECT_GE(exact, enough) << name << ": few exact results";
    }
};

template <typename Compute, typename Operands = decltype(any_pair)>
void compare_binary(const char *name, binary_op op, Compute compute, uint64_t seed, uint8_t expected_flags,
                    Operands operands = any_pair) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    operand_source source(seed);
    flag_tally tally;
    int failures = 0;
    for (int i = 0; i < cases_per_operation && failures < failures_shown; ++i) {
        auto [a, b] = operands(source);
        uint8_t flags = 0;
        extended got = compute(a, b, flags);
        hardware_result want = hardware(op, a, b);
        tally.count(want.flags);
        if (got.significand != want.value.significand || got.sign_exponent != want.value.sign_exponent ||
            flags != want.flags) {
            ++failures;
            ADD_FAILURE() << name << " " << hex(a) << "  " << hex(b) << "  want " << hex(want.value)
                          << " flags " << int(want.flags) << "  got " << hex(got) << " flags " << int(flags);
        }
    }
    tally.expect_each(expected_flags, name);
#else
    (void)name, (void)op, (void)compute, (void)seed, (void)expected_flags, (void)operands;
#endif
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
    compare_binary("sub", binary_op::sub, textio::ext_sub, 2, I | D | O | P);
}
TEST_F(ExtendedHardware, Multiply) {
    compare_binary("mul", binary_op::mul, textio::ext_mul, 3, I | D | O | U | P);
}
TEST_F(ExtendedHardware, Divide) {
    compare_binary("div", binary_op::div, textio::ext_div, 4, I | D | Z | O | U | P);
}

// Quotients just off a halfway point: the dividend is the divisor times a
// 65-bit quotient that ends in the rounding bit, cut to 64 bits and nudged by
// a unit or two.
std::pair<extended, extended> near_halfway_quotient(operand_source &source) {
    uint64_t divisor = source.significand() | textio::integer_bit;
    uint64_t quotient = source.significand() | textio::integer_bit;
    // divisor * (2 * quotient + 1) / 2^65, the top 64 bits of a 129-bit product
    textio::ext::u128 product = textio::ext::multiply_64(divisor, quotient);
    uint64_t low = product.low + (divisor >> 1), carry = low < product.low;
    uint64_t dividend = product.high + carry;
    int shift = std::countl_zero(dividend);
    dividend = (dividend << shift) | (shift == 0 ? 0 : low >> (64 - shift));
    dividend += source.below(5) - 2;
    dividend |= textio::integer_bit;
    uint16_t sign_a = source.below(2) ? 0x8000 : 0, sign_b = source.below(2) ? 0x8000 : 0;
    uint16_t exp_b = source.exponent(), exp_a = source.exponent();
    if (exp_a == 0x7FFF) exp_a = 0x7FFE;
    if (exp_b == 0x7FFF || exp_b == 0) exp_b = 16383;
    if (exp_a == 0) exp_a = 1;
    return {{dividend, static_cast<uint16_t>(sign_a | exp_a)},
            {divisor, static_cast<uint16_t>(sign_b | exp_b)}};
}

TEST_F(ExtendedHardware, DivideNearHalfway) {
    compare_binary("div near halfway", binary_op::div, textio::ext_div, 5, U | P, near_halfway_quotient);
}

TEST_F(ExtendedHardware, RoundToInteger) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    operand_source source(6);
    int failures = 0;
    for (int i = 0; i < cases_per_operation && failures < failures_shown; ++i) {
        extended a = source.value();
        if (source.below(2)) { // fractions of every length, halves included
            uint16_t exp = static_cast<uint16_t>(16383 - 2 + source.below(68));
            a = {source.significand() | textio::integer_bit,
                 static_cast<uint16_t>((a.sign_exponent & 0x8000) | exp)};
        }
        uint8_t flags = 0;
        extended got = textio::ext_round_to_integer(a, flags);
        hardware_result want = hardware_round(a);
        if (got.significand != want.value.significand || got.sign_exponent != want.value.sign_exponent ||
            flags != want.flags) {
            ++failures;
            ADD_FAILURE() << "round " << hex(a) << "  want " << hex(want.value) << " flags "
                          << int(want.flags) << "  got " << hex(got) << " flags " << int(flags);
        }
    }
#endif
}

TEST_F(ExtendedHardware, Compare) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    operand_source source(7);
    int failures = 0;
    for (int i = 0; i < cases_per_operation && failures < failures_shown; ++i) {
        extended a = source.value();
        extended b = source.below(4) == 0 ? a : source.partner(a);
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
#endif
}

TEST_F(ExtendedHardware, FromLongint) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    operand_source source(8);
    int failures = 0;
    for (int i = 0; i < cases_per_operation && failures < failures_shown; ++i) {
        int32_t value = static_cast<int32_t>(static_cast<uint32_t>(source.bits()) >> source.below(32));
        if (i < 4) value = std::array<int32_t, 4>{0, -1, INT32_MIN, INT32_MAX}[i];
        extended got = textio::ext_from_longint(value);
        extended want = hardware_from_longint(value);
        if (got.significand != want.significand || got.sign_exponent != want.sign_exponent) {
            ++failures;
            ADD_FAILURE() << "from longint " << value << "  want " << hex(want) << "  got " << hex(got);
        }
    }
#endif
}

} // namespace
