// Runs of equal accumulator steps against the literal step
// x := store_real48(x + increment), on values of every binade and sign.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "train/step_jump.h"

namespace {

using namespace textio;
using train::plan_run;
using train::run_value;
using train::step_run;
using train::steps_below;

const extended time_step = extended_from_bytes({0x3B, 0xDF, 0x4F, 0x8D, 0x97, 0x6E, 0x12, 0x83, 0xF5, 0x3F});

constexpr int64_t low = int64_t{1} << 39;  // 2^k in units of 2^(k-39)
constexpr int64_t high = int64_t{1} << 40; // 2^(k+1)

extended literal_step(extended x, extended increment) {
    uint8_t flags = 0;
    return load_real48(store_real48(ext_add(x, increment, flags)));
}

bool same(extended a, extended b) {
    return a.significand == b.significand && a.sign_exponent == b.sign_exponent;
}

std::string text(extended x) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04X:%016" PRIX64, x.sign_exponent, x.significand);
    return buffer;
}

// A six-byte value: magnitude in [2^39, 2^40) units of 2^(k-39).
extended six_byte(bool sign, int k, int64_t magnitude) {
    return make_extended(sign, static_cast<uint16_t>(k + exponent_bias), uint64_t(magnitude) << 24);
}

// An extended value from a significand with its top bit set and the power of two of that bit.
extended with_top(bool sign, int exponent, uint64_t significand) {
    return make_extended(sign, static_cast<uint16_t>(exponent + exponent_bias), significand | integer_bit);
}

extended speed_step(int32_t speed) {
    uint8_t flags = 0;
    return ext_mul(ext_from_longint(speed), time_step, flags);
}

struct generator {
    std::mt19937_64 bits{20240611};

    int64_t between(int64_t a, int64_t b) { return std::uniform_int_distribution<int64_t>(a, b)(bits); }
    bool coin() { return (bits() & 1) != 0; }

    // Magnitudes at the edges of the binade are where runs end.
    int64_t magnitude() {
        switch (between(0, 5)) {
        case 0:
            return low + between(0, 3);
        case 1:
            return high - 1 - between(0, 3);
        case 2:
            return low + between(0, 1 << 20);
        case 3:
            return high - 1 - between(0, 1 << 20);
        default:
            return between(low, high - 1);
        }
    }

    // Increments from far below half a unit of x to about x itself, with
    // patterns at the rounding positions: exact half units and values a hair
    // either side of them, at the six-byte and at the extended grid.
    extended increment(int k) {
        bool sign = coin();
        switch (between(0, 5)) {
        case 0:
            return time_step;
        case 1: {
            static const int32_t speeds[] = {1,    -1,    2,       3,          7,        1000,
                                             -999, 65535, 1 << 20, 2147483647, INT32_MIN};
            return speed_step(speeds[between(0, std::size(speeds) - 1)]);
        }
        case 2: {
            // (n + 1/2) units, optionally moved by half an extended grid step of x or less.
            int n_bits = int(between(0, 20));
            int64_t n = between(0, (int64_t{1} << n_bits) - 1);
            uint64_t twice = uint64_t(2 * n + 1); // in half units of 2^(k-40)
            int top = std::bit_width(twice) - 1;
            uint64_t significand = twice << (63 - top);
            int exponent = k - 40 + top;
            int64_t nudge = between(-2, 2);
            // 24 bits below the half unit lies the extended grid of x; a nudge
            // of one there is half a grid step.
            int nudge_shift = 63 - top - 25;
            if (nudge_shift >= 0 && nudge != 0) significand += uint64_t(nudge) << nudge_shift;
            if (nudge_shift < 0) significand += uint64_t(nudge);
            return make_extended(sign, static_cast<uint16_t>(exponent + exponent_bias),
                                 significand | integer_bit);
        }
        default:
            return with_top(sign, k - int(between(0, 80)), bits());
        }
    }
};

// The step in whole numbers is the literal step wherever it gives one: in
// binades across the range, at the binades' edges both ways, with increments
// at the ties of both grids; and it gives one for most states the runs pass.
TEST(StepJump, WholeStepIsTheLiteralStep) {
    generator g;
    int taken = 0;
    for (int trial = 0; trial < 300000; ++trial) {
        int k = int(g.between(-125, 125));
        extended x = six_byte(g.coin(), k, g.magnitude());
        if (g.between(0, 9) == 0) x = six_byte(g.coin(), k, g.coin() ? low : high - 1);
        extended increment = g.increment(k);
        std::optional<extended> whole = train::whole_step(x, increment);
        if (!whole) continue;
        ++taken;
        ASSERT_TRUE(same(*whole, literal_step(x, increment)))
            << "x " << text(x) << " increment " << text(increment) << ": " << text(*whole);
    }
    EXPECT_GT(taken, 100000);
}

// Every step of a run adds the run's step: checked at its first and last
// steps and at steps in between, each against one literal step.
TEST(StepJump, RunsMatchTheLiteralStep) {
    generator g;
    for (int trial = 0; trial < 200000; ++trial) {
        int k = int(g.between(-60, 60));
        extended x = six_byte(g.coin(), k, g.magnitude());
        if (g.between(0, 9) == 0) x = six_byte(g.coin(), k, low); // exact powers of two
        extended increment = g.increment(k);
        step_run run = plan_run(x, increment);
        if (run.length == 0) continue;
        ASSERT_TRUE(same(run_value(run, 0), x)) << text(x);
        uint64_t last = std::min<uint64_t>(run.length, uint64_t{1} << 41) - 1;
        uint64_t samples[] = {0, 1, last / 2, last - 1, last, uint64_t(g.between(0, int64_t(last)))};
        for (uint64_t j : samples) {
            if (j > last) continue;
            extended here = run_value(run, j);
            ASSERT_TRUE(same(literal_step(here, increment), run_value(run, j + 1)))
                << "x " << text(x) << " increment " << text(increment) << " step " << j << " of "
                << run.length;
        }
    }
}

// Runs end close to where the literal loop leaves the binade: after a run, a
// few literal steps at most lead to the next run.
TEST(StepJump, RunsReachTheEdgeOfTheBinade) {
    generator g;
    for (int trial = 0; trial < 20000; ++trial) {
        int k = int(g.between(-40, 40));
        extended x = six_byte(g.coin(), k, g.magnitude());
        extended increment = with_top(g.coin(), k - int(g.between(3, 70)), g.bits());
        int literal = 0;
        for (int event = 0; event < 4; ++event) {
            step_run run = plan_run(x, increment);
            if (run.length == train::unlimited) break;
            if (run.length == 0) {
                x = literal_step(x, increment);
                ++literal;
            } else {
                x = run_value(run, run.length);
                literal = 0;
            }
            // Near zero the magnitude falls through binades as fast as it steps.
            if (exponent_of(x) != 0 && exponent_of(x) < exponent_of(increment) + 2) break;
            ASSERT_LE(literal, 2) << text(x) << " " << text(increment);
        }
    }
}

// A zero increment keeps x; one that rounds away keeps it too, in any binade.
TEST(StepJump, StandingStill) {
    struct {
        extended x;
        extended increment;
    } cases[] = {
        {{}, {}},
        {six_byte(false, 3, low + 5), {}},
        {six_byte(true, 3, high - 1), {}},
        {six_byte(false, 40, high - 1), time_step},        // 0.001 is below half a unit of 2^40
        {six_byte(true, 40, low), ext_negate(time_step)},  // at a power of two, growing
        {six_byte(false, 40, low), ext_negate(time_step)}, // at a power of two, shrinking
        {six_byte(true, 40, high - 1), time_step},
    };
    for (const auto &c : cases) {
        step_run run = plan_run(c.x, c.increment);
        EXPECT_EQ(run.length, train::unlimited) << text(c.x);
        EXPECT_EQ(run.step, 0);
        EXPECT_TRUE(same(run_value(run, 123456789), c.x)) << text(c.x);
        EXPECT_TRUE(same(literal_step(c.x, c.increment), c.x)) << text(c.x);
    }
}

// The first step out of zero, and increments that leave the binade at once,
// are left to the literal step.
TEST(StepJump, LiteralSteps) {
    struct {
        extended x;
        extended increment;
    } cases[] = {
        {{}, time_step},
        {six_byte(false, -10, high - 1), time_step}, // the sum passes 2^-9
        {six_byte(false, 0, low), with_top(false, 0, 0)},
        {six_byte(true, 0, low + 1), with_top(false, 0, 0)}, // reaches zero
        {six_byte(false, -9, low), ext_negate(time_step)},   // from 2^-9 below 2^-10
    };
    for (const auto &c : cases) EXPECT_EQ(plan_run(c.x, c.increment).length, 0u) << text(c.x);
}

// The largest X with X * 2^e below the limit, held to +-2^62.
TEST(StepJump, LastUnitsBelow) {
    constexpr int64_t held = int64_t{1} << 62;
    struct {
        int32_t limit;
        int unit_exponent;
        int64_t want;
    } cases[] = {
        {1, -3, 7},
        {0, -3, -1},
        {-1, -3, -9},
        {1, -61, (int64_t{1} << 61) - 1},
        {2147483647, -49, held},
        {-2147483647, -49, -held},
        {-1, -100, -held},
        {5, 1, 2},
        {4, 1, 1},
        {-4, 1, -3},
        {-5, 1, -3},
        {0, 2, -1},
        {2147483647, 70, 0},
        {INT32_MIN, 70, -1},
        {INT32_MIN, 31, -2},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(train::detail::last_units_below(c.limit, c.unit_exponent), c.want)
            << c.limit << " at 2^" << c.unit_exponent;
        EXPECT_EQ(train::detail::last_units_below_portable(c.limit, c.unit_exponent), c.want)
            << "portable: " << c.limit << " at 2^" << c.unit_exponent;
    }
}

// The wide form, where the compiler has 128-bit integers, against the
// portable one: every grid from far finer to far coarser than whole numbers,
// on limits at the powers of two (where the bound is reached exactly), their
// neighbours, the ends of the 32-bit range and random ones.
TEST(StepJump, LastUnitsBelowPortableMatchesWide) {
#if defined(__SIZEOF_INT128__)
    std::vector<int32_t> limits = {0, INT32_MIN, INT32_MIN + 1, INT32_MAX};
    for (int bit = 0; bit < 31; ++bit) {
        for (int32_t near : {-1, 0, 1}) {
            int32_t power = int32_t{1} << bit;
            limits.push_back(power + near);
            limits.push_back(-power - near);
        }
    }
    std::mt19937 bits{7};
    for (int i = 0; i < 2000; ++i) limits.push_back(int32_t(bits()));
    for (int32_t limit : limits) {
        for (int e = -100; e <= 70; ++e) {
            ASSERT_EQ(train::detail::last_units_below_portable(limit, e),
                      train::detail::last_units_below_wide(limit, e))
                << limit << " at 2^" << e;
        }
    }
#else
    GTEST_SKIP() << "the compiler has no 128-bit integers; the portable form is the one in use";
#endif
}

// The whole number nearest to x, which lies within the longint range.
int32_t nearest_whole(extended x) {
    uint8_t flags = 0;
    extended whole = ext_round_to_integer(x, flags);
    if (exponent_of(whole) == 0) return 0;
    int64_t magnitude = int64_t(whole.significand >> (63 - (exponent_of(whole) - exponent_bias)));
    return int32_t(sign_of(whole) ? -magnitude : magnitude);
}

// steps_below stops at the last state below the limit, on grids finer and
// coarser than whole numbers.
TEST(StepJump, StepsBelowALimit) {
    generator g;
    uint8_t flags = 0;
    int checked = 0;
    for (int trial = 0; trial < 100000; ++trial) {
        int k = int(g.between(-12, 29));
        extended x = six_byte(g.coin(), k, g.magnitude());
        extended increment = with_top(g.coin(), k - int(g.between(3, 50)), g.bits());
        step_run run = plan_run(x, increment);
        if (run.length == 0 || run.step <= 0) continue;
        uint64_t reach = std::min<uint64_t>(run.length, uint64_t(g.between(1, int64_t{1} << 40)));
        int32_t limit =
            nearest_whole(run_value(run, uint64_t(g.between(0, int64_t(reach))))) + int32_t(g.between(-1, 1));
        if (ext_compare(x, ext_from_longint(limit), flags) != ordering::less) continue;
        uint64_t n = steps_below(run, limit);
        if (n >= run.length) continue; // the limit lies beyond the run
        ++checked;
        ASSERT_EQ(ext_compare(run_value(run, n), ext_from_longint(limit), flags), ordering::less) << text(x);
        ASSERT_NE(ext_compare(run_value(run, n + 1), ext_from_longint(limit), flags), ordering::less)
            << text(x) << " limit " << limit;
    }
    EXPECT_GT(checked, 10000);
}

} // namespace
