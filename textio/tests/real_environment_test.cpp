// The real-arithmetic environment: the control word, the sticky status flags,
// and the traps that stop a run with 207, 200 or 205 at the failing
// operation's own position.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/program_run.h"
#include "textio/reals.h"

namespace {

using namespace textio;

// The significand comes first and the sign and exponent word second. The top bit of the
// significand is the integer bit, stored explicitly, so three reads as 1.5 × 2^(0x4000 - 0x3FFF).
constexpr extended one = {0x8000'0000'0000'0000, 0x3FFF};
constexpr extended three = {0xC000'0000'0000'0000, 0x4000};
constexpr extended zero = {0, 0};
constexpr extended largest = {0xFFFF'FFFF'FFFF'FFFF, 0x7FFE};
constexpr extended smallest_normal = {0x8000'0000'0000'0000, 0x0001};
constexpr extended quiet_nan = {0xC000'0000'0000'0000, 0x7FFF};
// At exponent 0x7FFF bit 62 of the significand separates the two NaNs: set is quiet, clear with
// some lower bit set is signaling. With bits 0 to 62 all clear the value is infinity.
constexpr extended signaling_nan = {0x8000'0000'0000'0001, 0x7FFF};
constexpr extended infinity = {0x8000'0000'0000'0000, 0x7FFF};

// Results go here so that no operation is dropped as unused.
volatile uint16_t sink;
void keep(extended x) {
    sink = x.sign_exponent;
}

TEST(RealEnvironment, StartRealsSetsTheProgramWordAndClearsFlags) {
    set_control_word(masked_control_word);
    // One third is inexact, so a flag is certainly up before start_reals runs. Without it the zero
    // checked at the end could be left over from an untouched environment.
    keep(one / three);
    ASSERT_NE(status_flags(), 0);
    start_reals();
    EXPECT_EQ(control_word(), 0x1332);
    EXPECT_EQ(status_flags(), 0);
}

TEST(RealEnvironment, MaskedExceptionsOnlyRaiseFlags) {
    start_reals();
    keep(one / three);
    // A third of the smallest normal value is too small for a normal exponent and also has to be
    // rounded, so this one division raises both underflow and inexact.
    keep(smallest_normal / three);
    EXPECT_EQ(status_flags(), flag_inexact | flag_underflow);
    clear_status_flags();
    EXPECT_EQ(status_flags(), 0);

    // With every exception masked the hardware's default results come back.
    set_control_word(masked_control_word);
    extended quotient = one / zero;
    EXPECT_EQ(quotient.sign_exponent, infinity.sign_exponent);
    EXPECT_EQ(quotient.significand, infinity.significand);
    EXPECT_FALSE(quiet_nan == quiet_nan); // unordered is no relation
    EXPECT_FALSE(quiet_nan < one);
    EXPECT_FALSE(quiet_nan >= one);
    keep(largest * largest);
    // The flags are sticky and add up over the whole block: zero divide from 1 / 0, invalid from
    // ordering a NaN, overflow and inexact from the product.
    EXPECT_EQ(status_flags(), flag_zero_divide | flag_invalid | flag_overflow | flag_inexact);
    // The control word outlasts the test, so the program's word is put back for whatever runs next
    // in this process.
    start_reals();
}

TEST(RealEnvironment, OperatorsComputeAndCompare) {
    start_reals();
    extended sum = one + 2;
    EXPECT_TRUE(sum == three);
    EXPECT_TRUE(sum - one < three);
    EXPECT_TRUE(sum * 2 > three);
    EXPECT_TRUE(three / three <= one);
    EXPECT_TRUE(three >= 3);
    extended rounded = round_to_integer(three / 2); // 1.5 ties to even
    EXPECT_TRUE(rounded == 2);
    // Only the rounding of 1.5 is inexact. The results before it (3, 2, 6, 1 and 1.5) are exact,
    // so an extra flag here would point at an operator.
    EXPECT_EQ(status_flags(), flag_inexact);
}

// Each body ends the run through a trap (or returns, which exits with 0).
struct trap_case {
    // A plain function pointer, so the lambdas below cannot capture and work only with the
    // constants and globals of this file.
    void (*body)();
    int code;
    const char *fact;
};

const trap_case trap_cases[] = {
    {[] {
         start_reals();
         keep(zero / zero);
     },
     207, "0 / 0"},
    {[] {
         start_reals();
         keep(infinity - infinity);
     },
     207, "inf - inf"},
    {[] {
         start_reals();
         keep(zero * infinity);
     },
     207, "0 * inf"},
    {[] {
         start_reals();
         sink = quiet_nan < one ? 1 : 0;
     },
     207, "a compare with a quiet NaN"},
    {[] {
         start_reals();
         keep(round_to_integer(signaling_nan));
     },
     207, "rounding a signaling NaN"},
    {[] {
         start_reals();
         keep(one / zero);
     },
     200, "1 / 0"},
    {[] {
         start_reals();
         keep(-1 / zero);
     },
     200, "-1 / 0"},
    {[] {
         start_reals();
         keep(largest * 2);
     },
     205, "overflow"},
    {[] {
         start_reals();
         keep(largest + largest);
     },
     205, "overflow by addition"},
    {[] {
         start_reals();
         keep(smallest_normal / largest);
         keep(one / three);
     },
     0, "underflow and inexact are masked"},
    {[] {
         start_reals();
         // With several exceptions raised in one call only their precedence decides the code: 207
         // before 200 before 205. The next two cases each leave out the previous winner.
         raise_flags(flag_overflow | flag_zero_divide | flag_invalid, location::here());
     },
     207, "invalid comes first"},
    {[] {
         start_reals();
         raise_flags(flag_overflow | flag_zero_divide, location::here());
     },
     200, "then zero divide"},
    {[] {
         start_reals();
         raise_flags(flag_overflow | flag_underflow | flag_inexact, location::here());
     },
     205, "then overflow"},
    {[] {
         start_reals();
         raise_flags(flag_denormal | flag_underflow | flag_inexact, location::here());
     },
     0, "the others never stop a run"},
    {[] {
         set_control_word(masked_control_word);
         keep(zero / zero);
         keep(one / zero);
         keep(largest * 2);
     },
     0, "nothing traps under the masked word"},
    {[] {
         // A flag and its mask share a bit position, so or-ing in flag_overflow masks overflow
         // alone. The product must then run through and the division must stop the run; a 205
         // would mean that the mask was ignored.
         set_control_word(program_control_word | flag_overflow);
         keep(largest * 2);
         keep(one / zero);
     },
     200, "only the masks of the control word in force count"},
};

TEST(RealEnvironment, TrapsStopTheRun) {
    for (const trap_case &c : trap_cases) {
        test_support::run_result run = test_support::run_function(c.body);
        EXPECT_EQ(run.status, c.code) << c.fact;
        if (c.code == 0) {
            // Status 0 alone could hide a report that was written without ending the run, so the
            // output must be empty as well.
            EXPECT_EQ(run.out, "") << c.fact;
        } else {
            EXPECT_TRUE(test_support::is_error_report(run.out, c.code)) << c.fact << ": " << run.out;
            EXPECT_FALSE(run.err.empty()) << c.fact;
        }
    }
}

// The report's address: segment and offset, the offset being the source line.
std::pair<std::string, unsigned> reported_address(const std::string &out) {
    auto at = out.find(" at ");
    // Four characters of segment start at + 4, a separator follows, and four hexadecimal digits of
    // offset end at + 13. A shorter text gives an empty segment and 0 instead of cut fields.
    if (at == std::string::npos || out.size() < at + 13) return {"", 0};
    // For example " at 0001:0194" gives "0001" and 404.
    return {out.substr(at + 4, 4), static_cast<unsigned>(std::stoul(out.substr(at + 9, 4), nullptr, 16))};
}

int trapping_side; // which of the two operations below traps, if any
unsigned operations_line;
// The child does not see what the parent assigns at run time, so the variable is registered to be
// carried over. The constant exists for its initializer, which runs before any test starts.
const bool carried = test_support::carry_into_child(&trapping_side, sizeof trapping_side);

// A division and a multiplication on one line: the place of a trap is the
// line and the kind of the operation, so the two are told apart.
void two_operations_on_one_line() {
    start_reals();
    extended divisor = trapping_side == 0 ? zero : one, factor = trapping_side == 1 ? largest : one;
    // Holds only while the operations stand on the very next line; a line put between them breaks
    // the comparison of offsets.
    operations_line = __LINE__ + 1;
    // Side 0 divides by zero (200), side 1 overflows in largest * 3 (205), and side 2 computes 1 /
    // 1 + 1 * 3 without a trap.
    keep(one / divisor + factor * three);
}

TEST(RealEnvironment, TrapIsReportedAtTheOperation) {
    trapping_side = 0;
    test_support::run_result division = test_support::run_function(two_operations_on_one_line);
    trapping_side = 1;
    test_support::run_result product = test_support::run_function(two_operations_on_one_line);
    trapping_side = 2; // no trap: learn the line here
    // Called directly, because operations_line set in a child would not reach this process. A trap
    // here would end the whole test program.
    two_operations_on_one_line();
    ASSERT_EQ(division.status, 200);
    ASSERT_EQ(product.status, 205);
    auto [division_segment, division_offset] = reported_address(division.out);
    auto [product_segment, product_offset] = reported_address(product.out);
    EXPECT_EQ(division_offset, operations_line);
    EXPECT_EQ(product_offset, operations_line);
    EXPECT_NE(division_segment, product_segment) << "two operations on one line must be told apart";
}

} // namespace
