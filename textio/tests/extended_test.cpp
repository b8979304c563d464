// The extended arithmetic on hand-picked operands: one row per fact, result
// bits and flags. These run on every host; the bulk comparison with the
// hardware lives in extended_hardware_long_test.cpp.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "textio/ext_internal.h"
#include "textio/extended.h"

namespace {

using textio::extended;
using textio::ordering;

// Single letters keep a row's expected flags short, so O | P reads as overflow with inexact. The
// tests compare the whole flag byte, the denormal flag D included, so a row must name exactly the
// flags its operation raises, and 0 demands that none are.
constexpr uint8_t I = textio::flag_invalid, D = textio::flag_denormal, Z = textio::flag_zero_divide,
                  O = textio::flag_overflow, U = textio::flag_underflow, P = textio::flag_inexact;

// Takes the sign and exponent first, as hex() prints them, while the struct stores the significand
// first. Swapping the arguments would narrow a 64-bit significand into 16 bits.
constexpr extended x(uint16_t sign_exponent, uint64_t significand) {
    return {significand, sign_exponent};
}

// Names for the operands below.
constexpr extended pos_zero = x(0x0000, 0), neg_zero = x(0x8000, 0);
// A normal value is significand * 2^(exponent - 16383 - 63). With the exponent field 3FFF, which
// is 16383, and only the integer bit 2^63 set, that gives 2^63 * 2^-63 = 1. Bit 15 of the first
// word is the sign, hence BFFF for -1.
constexpr extended one = x(0x3FFF, 0x8000'0000'0000'0000), neg_one = x(0xBFFF, 0x8000'0000'0000'0000);
// C000... is 1.5 * 2^63, and the field 4000 doubles it, giving 3.
constexpr extended two = x(0x4000, 0x8000'0000'0000'0000), three = x(0x4000, 0xC000'0000'0000'0000);
constexpr extended half = x(0x3FFE, 0x8000'0000'0000'0000);
// The lowest significand bit weighs 2^-63 at this exponent, so this is the next value above 1, and
// its odd significand makes ties round away from it.
constexpr extended one_plus_ulp = x(0x3FFF, 0x8000'0000'0000'0001);
// Below 1 the exponent drops by one and the spacing halves to 2^-64. Hence 1 - 2^-65 lies exactly
// halfway between this value and 1 and goes to the even 1, while subtracting slightly more lands
// here.
constexpr extended below_one = x(0x3FFE, 0xFFFF'FFFF'FFFF'FFFF);  // 1 - 2^-64
constexpr extended ulp_of_one = x(0x3FC0, 0x8000'0000'0000'0000); // 2^-63
// Exactly half the spacing above 1, so adding it to 1 or to one_plus_ulp makes a true tie: the
// first goes down to 1, the second up to the significand ending in 2.
constexpr extended half_ulp = x(0x3FBF, 0x8000'0000'0000'0000);   // 2^-64
constexpr extended largest = x(0x7FFE, 0xFFFF'FFFF'FFFF'FFFF);
// 2^-16382. Below it the exponent field is 0 and the spacing stays at 2^-16445, so results lose
// significant bits gradually rather than dropping straight to zero.
constexpr extended smallest_normal = x(0x0001, 0x8000'0000'0000'0000);
// 2^-16445: field 0 is scaled as if it were 1, giving 1 * 2^(1 - 16383 - 63).
constexpr extended smallest_denormal = x(0x0000, 0x0000'0000'0000'0001);
constexpr extended denormal = x(0x0000, 0x0000'0000'0000'1234);
// Field 0 with the integer bit set. It is worth the same as field 1 with the same significand, and
// the rows below expect arithmetic to return that normal form, yet it still counts as a denormal
// operand and raises D.
constexpr extended pseudo_denormal = x(0x0000, 0x8000'0000'0000'1234);
constexpr extended pos_inf = x(0x7FFF, 0x8000'0000'0000'0000), neg_inf = x(0xFFFF, 0x8000'0000'0000'0000);
// Bit 62 set marks a NaN as quiet. The low bits are payload, kept distinct so that a row can tell
// which of two NaNs was returned.
constexpr extended quiet1 = x(0x7FFF, 0xC000'0000'0000'0001), neg_quiet1 = x(0xFFFF, 0xC000'0000'0000'0001);
constexpr extended quiet2 = x(0x7FFF, 0xC000'0000'0000'0002);
// Bit 62 is clear, so the payload must not be zero: 8000000000000000 under the field 7FFF is
// infinity. Quieting sets bit 62 and leaves the payload, which turns this into quiet1.
constexpr extended signaling1 = x(0x7FFF, 0x8000'0000'0000'0001);
constexpr extended neg_signaling2 = x(0xFFFF, 0x8000'0000'0000'0002);
// A non-zero exponent field needs the integer bit. With it clear the encoding is rejected as
// invalid, although the formula would give it the value 0.5.
constexpr extended unnormal = x(0x3FFF, 0x4000'0000'0000'0000);
constexpr extended pseudo_infinity = x(0x7FFF, 0);
// Its sign bit is set, and since results are compared bit by bit, a positive default NaN would
// fail the rows that expect this one.
constexpr extended indefinite = x(0xFFFF, 0xC000'0000'0000'0000); // the default NaN

// Results are compared as this text, not as numbers, so -0 differs from +0, NaN payloads count,
// and a failure shows readable words. The text needs 4 + 1 + 16 characters and a terminator, 22 in
// all, within the 24 available.
std::string hex(extended v) {
    char text[24];
    std::snprintf(text, sizeof text, "%04X %016llX", v.sign_exponent,
                  static_cast<unsigned long long>(v.significand));
    return text;
}

enum class op { add, sub, mul, div };

// The operation is a op b in that order, which matters for sub and div. The fact is printed on
// failure and is what identifies the row, because the rows share the same two checks.
struct binary_case {
    op operation;
    extended a, b, want;
    uint8_t flags;
    const char *fact;
};

// Passes the caller's flags straight through, so the operation adds to whatever is already there.
// The switch has no default, which lets a compiler warn when a new enumerator is left out; the
// final return is reached only by a value outside the four.
extended apply(op operation, extended a, extended b, uint8_t &flags) {
    switch (operation) {
    case op::add:
        return textio::ext_add(a, b, flags);
    case op::sub:
        return textio::ext_sub(a, b, flags);
    case op::mul:
        return textio::ext_mul(a, b, flags);
    case op::div:
        return textio::ext_div(a, b, flags);
    }
    return {};
}

// Two underflow rows look alike but differ in tininess, which is judged after rounding to 64 bits
// with no lower exponent bound. In the first, the product is 2^-16383 * (2 - 2^-125), which rounds
// to 2^-16382 at full precision, so it is not tiny and only P is raised. In the second, the
// product 2^-16383 * (2 - 2^-63) already fits 64 bits and stays below 2^-16382, so it is tiny; the
// denormal spacing then forces a tie that rounds up to the same result, with U as well.
const binary_case binary_cases[] = {
    // Exact results.
    {op::add, one, one, two, 0, "1 + 1"},
    {op::sub, three, one, two, 0, "3 - 1"},
    {op::mul, three, neg_one, x(0xC000, 0xC000'0000'0000'0000), 0, "3 * -1"},
    {op::div, three, two, x(0x3FFF, 0xC000'0000'0000'0000), 0, "3 / 2"},
    // Rounding to nearest, ties to even.
    {op::add, one, half_ulp, one, P, "1 + half an ulp ties down to the even 1"},
    {op::add, one_plus_ulp, half_ulp, x(0x3FFF, 0x8000'0000'0000'0002), P, "odd + half an ulp ties up"},
    {op::add, one, x(0x3FBF, 0x8000'0000'0000'0001), one_plus_ulp, P, "just above half rounds up"},
    {op::sub, one, x(0x3FBE, 0x8000'0000'0000'0000), one, P, "1 - a quarter ulp stays 1"},
    {op::sub, one, x(0x3FBE, 0x8000'0000'0000'0001), below_one, P,
     "1 - just over a quarter ulp of 1 is past the halfway point below 1"},
    {op::div, one, three, x(0x3FFD, 0xAAAA'AAAA'AAAA'AAAB), P, "1/3 rounds up"},
    {op::div, two, three, x(0x3FFE, 0xAAAA'AAAA'AAAA'AAAB), P, "2/3 rounds up"},
    {op::mul, below_one, below_one, x(0x3FFE, 0xFFFF'FFFF'FFFF'FFFE), P, "(1 - 2^-64)^2"},
    // Cancellation is exact.
    {op::sub, one_plus_ulp, one, ulp_of_one, 0, "(1 + ulp) - 1"},
    {op::sub, one, below_one, half_ulp, 0, "1 - (1 - 2^-64)"},
    {op::sub, three, three, pos_zero, 0, "x - x is +0"},
    {op::add, neg_one, one, pos_zero, 0, "-1 + 1 is +0"},
    // Signed zeros.
    {op::add, neg_zero, neg_zero, neg_zero, 0, "-0 + -0"},
    {op::add, pos_zero, neg_zero, pos_zero, 0, "+0 + -0"},
    {op::sub, neg_zero, pos_zero, neg_zero, 0, "-0 - +0"},
    {op::mul, neg_zero, one, neg_zero, 0, "-0 * 1"},
    {op::div, pos_zero, neg_one, neg_zero, 0, "+0 / -1"},
    // Overflow: infinity, overflow and inexact.
    {op::add, largest, largest, pos_inf, O | P, "largest + largest"},
    {op::mul, largest, neg_one, ext_negate(largest), 0, "largest * -1 is exact"},
    {op::mul, largest, two, pos_inf, O | P, "largest * 2"},
    {op::add, largest, x(0x7FBD, 0x8000'0000'0000'0000), largest, P, "largest + a quarter ulp stays"},
    {op::add, largest, x(0x7FBE, 0x8000'0000'0000'0000), pos_inf, O | P,
     "largest + half an ulp ties up and overflows"},
    {op::div, one, denormal, pos_inf, D | O | P, "1 / denormal"},
    // Underflow: gradual, tininess after rounding, flagged only when inexact.
    {op::mul, smallest_normal, half, x(0x0000, 0x4000'0000'0000'0000), 0, "exact denormal: no underflow"},
    {op::div, smallest_normal, three, x(0x0000, 0x2AAA'AAAA'AAAA'AAAB), U | P, "inexact denormal"},
    {op::mul, smallest_denormal, half, pos_zero, U | P | D, "half the smallest denormal ties to zero"},
    {op::mul, x(0x0000, 3), half, x(0x0000, 2), U | P | D, "1.5 units ties to the even 2"},
    {op::mul, x(0x0001, 0xFFFF'FFFF'FFFF'FFFE), x(0x3FFE, 0x8000'0000'0000'0001), smallest_normal, P,
     "rounds up to the smallest normal at full precision: not tiny"},
    {op::mul, x(0x0001, 0xFFFF'FFFF'FFFF'FFFF), half, smallest_normal, U | P,
     "exactly halfway below the smallest normal: tiny, then rounds up"},
    {op::sub, smallest_normal, smallest_denormal, x(0x0000, 0x7FFF'FFFF'FFFF'FFFF), D,
     "exact into the denormals"},
    {op::mul, denormal, denormal, pos_zero, D | U | P, "denormal squared"},
    // Denormal operands.
    {op::add, denormal, denormal, x(0x0000, 0x2468), D, "denormal + denormal"},
    {op::sub, denormal, denormal, pos_zero, D, "denormal - itself is +0, still flagged"},
    {op::sub, x(0x0000, 2), smallest_denormal, smallest_denormal, D, "the whole high word cancels"},
    {op::add, neg_zero, smallest_denormal, smallest_denormal, D, "a zero beside the smallest denormal"},
    {op::add, pseudo_denormal, denormal, x(0x0001, 0x8000'0000'0000'2468), D,
     "a pseudo-denormal beside a denormal"},
    {op::add, pos_zero, pseudo_denormal, x(0x0001, 0x8000'0000'0000'1234), D,
     "a pseudo-denormal comes out normal"},
    {op::add, one, denormal, one, D | P, "1 + denormal"},
    {op::mul, denormal, one, denormal, D, "denormal * 1"},
    {op::div, denormal, denormal, one, D, "denormal / itself"},
    {op::div, denormal, pos_zero, pos_inf, Z, "denormal / 0: zero divide only"},
    {op::mul, denormal, pos_inf, pos_inf, D, "denormal * infinity"},
    // Infinities.
    {op::add, pos_inf, neg_inf, indefinite, I, "inf - inf"},
    {op::sub, pos_inf, pos_inf, indefinite, I, "inf - inf by subtraction"},
    {op::add, pos_inf, pos_inf, pos_inf, 0, "inf + inf"},
    {op::sub, one, neg_inf, pos_inf, 0, "1 - -inf"},
    {op::mul, pos_zero, neg_inf, indefinite, I, "0 * inf"},
    {op::mul, neg_inf, neg_one, pos_inf, 0, "-inf * -1"},
    {op::div, pos_inf, pos_inf, indefinite, I, "inf / inf"},
    {op::div, neg_one, pos_inf, neg_zero, 0, "-1 / inf"},
    {op::div, pos_inf, neg_zero, neg_inf, 0, "inf / -0: no zero divide"},
    // Division by zero.
    {op::div, one, pos_zero, pos_inf, Z, "1 / +0"},
    {op::div, neg_one, pos_zero, neg_inf, Z, "-1 / +0"},
    {op::div, one, neg_zero, neg_inf, Z, "1 / -0"},
    {op::div, pos_zero, pos_zero, indefinite, I, "0 / 0"},
    // NaNs: quiet passes through, signaling is quieted and invalid; of two,
    // quiet wins, then the larger significand, then the positive sign.
    {op::add, one, quiet1, quiet1, 0, "1 + quiet"},
    {op::sub, one, neg_quiet1, neg_quiet1, 0, "subtraction keeps a NaN's sign"},
    {op::mul, signaling1, one, x(0x7FFF, 0xC000'0000'0000'0001), I, "signaling is quieted"},
    {op::add, denormal, quiet1, quiet1, 0, "no denormal flag beside a NaN"},
    {op::add, quiet1, quiet2, quiet2, 0, "larger significand"},
    {op::add, quiet2, quiet1, quiet2, 0, "larger significand, either order"},
    {op::add, neg_quiet1, quiet1, quiet1, 0, "equal significands: the positive one"},
    {op::div, neg_signaling2, quiet1, quiet1, I, "quiet beats signaling"},
    {op::mul, signaling1, neg_signaling2, x(0xFFFF, 0xC000'0000'0000'0002), I,
     "two signaling: larger significand"},
    {op::div, pos_inf, quiet1, quiet1, 0, "inf / quiet"},
    {op::mul, pos_zero, quiet1, quiet1, 0, "0 * quiet: no invalid"},
    // Encodings the hardware does not compute with.
    {op::add, unnormal, one, indefinite, I, "unnormal"},
    {op::mul, quiet1, pseudo_infinity, indefinite, I, "pseudo-infinity beats a NaN"},
    {op::div, denormal, unnormal, indefinite, I, "unnormal beside a denormal: no denormal flag"},
};

// Flags start from zero for each row because the operations accumulate them; a shared variable
// would carry one row's flags into the next. EXPECT rather than ASSERT lets the remaining rows run
// after a failure.
TEST(Extended, BinaryOperations) {
    for (const binary_case &c : binary_cases) {
        uint8_t flags = 0;
        extended got = apply(c.operation, c.a, c.b, flags);
        EXPECT_EQ(hex(got), hex(c.want)) << c.fact;
        EXPECT_EQ(int(flags), int(c.flags)) << c.fact;
    }
}

// 1 / 3 is inexact but no zero divide, so Z can survive only if the operation ORs its flags in
// instead of assigning them.
TEST(Extended, FlagsAccumulate) {
    uint8_t flags = textio::flag_zero_divide;
    textio::ext_div(one, three, flags);
    EXPECT_EQ(flags, Z | P);
}

struct round_case {
    extended a, want;
    uint8_t flags;
    const char *fact;
};

// The field 403E is where fractions end: its lowest bit weighs 2^(16446 - 16383 - 63) = 1. One
// below, at 403D, that bit weighs one half, so an odd significand there is a tie. FFFD is an even
// integer plus 0.5 and goes down, FFFB an odd one plus 0.5 and goes up, and both arrive at FFFC.
// The smallest normal and the pseudo-denormal row have the same magnitude, but only the field 0
// raises D.
const round_case round_cases[] = {
    {x(0x3FFE, 0x8000'0000'0000'0000), pos_zero, P, "0.5 ties to even 0"},
    {x(0xBFFE, 0x8000'0000'0000'0000), neg_zero, P, "-0.5 to -0"},
    {x(0x3FFE, 0xC000'0000'0000'0000), one, P, "0.75 to 1"},
    {x(0x3FFD, 0xFFFF'FFFF'FFFF'FFFF), pos_zero, P, "just below 0.5"},
    {x(0x3FFE, 0x8000'0000'0000'0001), one, P, "just above 0.5"},
    {x(0x3FFF, 0xC000'0000'0000'0000), two, P, "1.5 ties to even 2"},
    {x(0x4000, 0xA000'0000'0000'0000), two, P, "2.5 ties to even 2"},
    {x(0xC000, 0xE000'0000'0000'0000), x(0xC001, 0x8000'0000'0000'0000), P, "-3.5 to -4"},
    {x(0x4000, 0xFFFF'FFFF'FFFF'FFFF), x(0x4001, 0x8000'0000'0000'0000), P,
     "carry into the next power of two"},
    {x(0x3FFF, 0xFFFF'FFFF'FFFF'FFFF), two, P, "just below 2, all 63 fraction bits: carries to 2"},
    {x(0x0001, 0x8000'0000'0000'0000), pos_zero, P, "smallest normal: no denormal flag"},
    {x(0x8000, 0x8000'0000'0000'0000), neg_zero, D | P, "pseudo-denormal"},
    {x(0x403E, 0xFFFF'FFFF'FFFF'FFFF), x(0x403E, 0xFFFF'FFFF'FFFF'FFFF), 0, "2^64 - 1 is an integer"},
    {x(0x403D, 0xFFFF'FFFF'FFFF'FFFF), x(0x403E, 0x8000'0000'0000'0000), P,
     "2^63 - 0.5 ties up to even 2^63"},
    {x(0x403D, 0xFFFF'FFFF'FFFF'FFFD), x(0x403D, 0xFFFF'FFFF'FFFF'FFFC), P, "even + 0.5 ties down"},
    {x(0x403D, 0xFFFF'FFFF'FFFF'FFFB), x(0x403D, 0xFFFF'FFFF'FFFF'FFFC), P, "odd + 0.5 ties up"},
    {three, three, 0, "3 stays"},
    {neg_zero, neg_zero, 0, "-0 stays"},
    {denormal, pos_zero, D | P, "denormal"},
    {ext_negate(denormal), neg_zero, D | P, "negative denormal keeps its sign"},
    {largest, largest, 0, "largest"},
    {neg_inf, neg_inf, 0, "infinity"},
    {quiet1, quiet1, 0, "quiet NaN"},
    {signaling1, x(0x7FFF, 0xC000'0000'0000'0001), I, "signaling NaN"},
    {unnormal, indefinite, I, "unnormal"},
};

TEST(Extended, RoundToInteger) {
    for (const round_case &c : round_cases) {
        uint8_t flags = 0;
        extended got = textio::ext_round_to_integer(c.a, flags);
        EXPECT_EQ(hex(got), hex(c.want)) << c.fact;
        EXPECT_EQ(int(flags), int(c.flags)) << c.fact;
    }
}

struct compare_case {
    extended a, b;
    ordering want;
    uint8_t flags;
    const char *fact;
};

// Order follows value, not bits: the zeros are equal despite their signs, a pseudo-denormal equals
// the number with field 1 and the same significand, and between negatives the larger magnitude is
// the lesser.
const compare_case compare_cases[] = {
    {one, two, ordering::less, 0, "1 < 2"},
    {two, one, ordering::greater, 0, "2 > 1"},
    {neg_one, one, ordering::less, 0, "-1 < 1"},
    {neg_one, ext_negate(two), ordering::greater, 0, "-1 > -2"},
    {pos_zero, neg_zero, ordering::equal, 0, "+0 = -0"},
    {neg_zero, smallest_denormal, ordering::less, D, "-0 < denormal"},
    {pseudo_denormal, x(0x0001, 0x8000'0000'0000'1234), ordering::equal, D,
     "pseudo-denormal equals its normal form"},
    {denormal, pseudo_denormal, ordering::less, D, "denormal < pseudo-denormal"},
    {neg_inf, ext_negate(largest), ordering::less, 0, "-inf < -largest"},
    {pos_inf, pos_inf, ordering::equal, 0, "inf = inf"},
    {quiet1, quiet1, ordering::unordered, I, "a quiet NaN is invalid too"},
    {one, signaling1, ordering::unordered, I, "signaling NaN"},
    {denormal, quiet1, ordering::unordered, I, "NaN beside a denormal: no denormal flag"},
    {unnormal, unnormal, ordering::unordered, I, "unnormal"},
};

TEST(Extended, Compare) {
    for (const compare_case &c : compare_cases) {
        uint8_t flags = 0;
        EXPECT_EQ(int(textio::ext_compare(c.a, c.b, flags)), int(c.want)) << c.fact;
        EXPECT_EQ(int(flags), int(c.flags)) << c.fact;
    }
}

// There is no flags argument to check: the magnitude of a 32-bit integer needs at most 32 bits, so
// it fits the 64-bit significand exactly.
TEST(Extended, FromLongint) {
    struct row {
        int32_t value;
        extended want;
    };
    // The exponent field is 16383 plus the position of the highest set bit. For 1000 that is bit
    // 9, giving 4008, and the bits 1111101000 shifted to the top give FA00.... INT32_MIN is the
    // edge case, since its magnitude 2^31 does not fit in int32_t; bit 31 gives 401E, and the sign
    // makes it C01E.
    const row rows[] = {
        {0, pos_zero},
        {1, one},
        {-1, neg_one},
        {3, three},
        {1000, x(0x4008, 0xFA00'0000'0000'0000)},
        {INT32_MAX, x(0x401D, 0xFFFF'FFFE'0000'0000)},
        {INT32_MIN, x(0xC01E, 0x8000'0000'0000'0000)},
    };
    for (const row &r : rows) EXPECT_EQ(hex(textio::ext_from_longint(r.value)), hex(r.want)) << r.value;
}

TEST(Extended, Bytes) {
    // About -3.14. The ten bytes all differ, so any swap in the byte order changes the printed
    // value.
    const std::array<uint8_t, 10> bytes{0x35, 0xC2, 0x68, 0x21, 0xA2, 0xDA, 0x0F, 0xC9, 0x00, 0xC0};
    extended v = textio::extended_from_bytes(bytes);
    EXPECT_EQ(hex(v), "C000 C90FDAA22168C235"); // lowest byte first, sign and exponent last
    EXPECT_EQ(textio::bytes_of(v), bytes);
    EXPECT_TRUE(textio::sign_of(v));
    // The sign shares a word with the exponent, so C000 must come back as 4000 with the top bit
    // masked off.
    EXPECT_EQ(textio::exponent_of(v), 0x4000);
    EXPECT_EQ(hex(textio::ext_abs(v)), "4000 C90FDAA22168C235");
}

// The wide integer steps have a portable form and, where the compiler offers
// one, a fast form; both must give the same words.
TEST(Extended, WideIntegerFormsAgree) {
    using namespace textio::ext;
    // The fixed seed makes a failing iteration repeat on the next run.
    std::mt19937_64 random(11);
    for (int i = 0; i < 200'000; ++i) {
        // The random shift of 0 to 63 yields operands of widely varying length; unshifted draws
        // would almost always fill the top bits and seldom exercise short ones.
        uint64_t a = random() >> (random() % 64), b = random() >> (random() % 64);
        // The first four rounds pin the extremes. All ones squared is 2^128 - 2^65 + 1, high word
        // 2^64 - 2 and low word 1, which stresses the carries between partial products; 2^63
        // squared is 2^126, a lone bit in the high word.
        if (i < 4) a = b = i < 2 ? ~uint64_t{0} : uint64_t{1} << 63;
        u128 fast = multiply_64(a, b), portable = multiply_64_portable(a, b);
        // ASSERT ends the test at the first mismatch, so a broken form does not report up to
        // 200,000 failures.
        ASSERT_EQ(fast.high, portable.high) << a << " * " << b;
        ASSERT_EQ(fast.low, portable.low) << a << " * " << b;

        uint64_t divisor = random() >> (random() % 64);
        // The shift can clear the draw completely, and a zero divisor would make both the
        // remainder below and the division undefined.
        if (divisor == 0) divisor = 1;
        // Rounds 0 and 1 use the two largest divisors, 2^64 - 1 and 2^64 - 2.
        if (i < 2) divisor = ~uint64_t{0} - i;
        // Reducing the high word modulo the divisor keeps it below the divisor, which is exactly
        // the condition for the quotient to fit in 64 bits. With divisor 1 the high word becomes 0
        // and the quotient is the low word itself.
        u128 dividend{(random() >> (random() % 64)) % divisor, random()};
        quotient_remainder want = divide_128(dividend, divisor), got = divide_128_portable(dividend, divisor);
        ASSERT_EQ(got.quotient, want.quotient) << dividend.high << ":" << dividend.low << " / " << divisor;
        ASSERT_EQ(got.remainder, want.remainder) << dividend.high << ":" << dividend.low << " / " << divisor;
        // And the division is right: quotient * divisor + remainder gives the dividend back.
        u128 back = multiply_64(want.quotient, divisor);
        // The addition may wrap, and a sum smaller than back.low shows that it did: a low word of
        // 2^64 - 1 plus a remainder of 1 gives 0, and the lost carry is added to the high word in
        // the next check.
        uint64_t low = back.low + want.remainder;
        ASSERT_EQ(back.high + (low < back.low), dividend.high);
        ASSERT_EQ(low, dividend.low);
        // Without this bound a quotient one too small, paired with a remainder larger by the
        // divisor, could still rebuild the dividend. Together the checks admit one answer only,
        // and the portable form is covered because it was found equal above.
        ASSERT_LT(want.remainder, divisor);
    }
}

} // namespace
