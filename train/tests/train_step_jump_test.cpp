// The clock loop with its jumps and its segment search from the previous
// answer, against the same loop taking every step literally and scanning the
// schedule from entry 1 at each: on thousands of random schedules and start
// states the two must leave the same elapsed and covered bytes and write the
// same answer, or stop with the same run-time error at the same place.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/program_run.h"

#include "train/train_step.cpp"

namespace {

using namespace textio;
using test_support::run_function;
using test_support::run_result;

struct start {
    longint distance = 0;
    longint segment_count = 0;
    std::array<train_step::segment, train_step::max_segments + 1> segments{}; // entries 1 to 1000
    extended elapsed{};
    extended covered{};
};

start the_start;
bool the_jumps = true;
const bool carried = test_support::carry_into_child(&the_start, sizeof the_start) &&
                     test_support::carry_into_child(&the_jumps, sizeof the_jumps);

// In a child process: the loop from the start state, then both accumulators'
// bytes and the answer on standard output.
void run_clock() {
    start_program();
    start_reals();
    train_step::jumps_enabled = the_jumps;
    train_step::distance = the_start.distance;
    train_step::segment_count = the_start.segment_count;
    train_step::schedule = the_start.segments;
    train_step::elapsed = the_start.elapsed;
    train_step::covered = the_start.covered;
    train_step::current_segment = 0;
    train_step::simulate();
    char state[64];
    const auto &e = train_step::elapsed.stored().bytes;
    const auto &c = train_step::covered.stored().bytes;
    std::snprintf(state, sizeof state, "%02X%02X%02X%02X%02X%02X %02X%02X%02X%02X%02X%02X %d ", e[0], e[1],
                  e[2], e[3], e[4], e[5], c[0], c[1], c[2], c[3], c[4], c[5],
                  int(train_step::current_segment));
    write_text(std_output, short_string(state), 0);
    write_real(std_output, train_step::elapsed, 10, 3);
    end_line(std_output);
    stop(0);
}

std::string describe(const start &s) {
    char line[256];
    std::snprintf(line, sizeof line, "distance %d, elapsed %04X:%016llX, covered %04X:%016llX, segments",
                  s.distance, s.elapsed.sign_exponent, (unsigned long long)s.elapsed.significand,
                  s.covered.sign_exponent, (unsigned long long)s.covered.significand);
    std::string text = line;
    for (longint i = 1; i <= s.segment_count; ++i)
        text +=
            " (" + std::to_string(s.segments[i].duration) + ", " + std::to_string(s.segments[i].speed) + ")";
    if (s.segment_count <= 0) text += " none (" + std::to_string(s.segment_count) + ")";
    return text;
}

struct generator {
    std::mt19937_64 bits;
    explicit generator(uint64_t seed) : bits(seed) {}

    int64_t between(int64_t a, int64_t b) { return std::uniform_int_distribution<int64_t>(a, b)(bits); }
    bool chance(int percent) { return between(0, 99) < percent; }

    // Speeds of both signs and of every size, zero included.
    longint speed() {
        switch (between(0, 7)) {
        case 0:
            return 0;
        case 1:
            return longint(between(-3, 3));
        case 2:
            return longint(between(-1000, 1000));
        case 3:
            return longint(between(-2000000, 2000000));
        case 4:
            return chance(50) ? 2147483647 : INT32_MIN;
        case 5:
            return longint(between(INT32_MIN, INT32_MAX));
        default:
            return longint(between(1, 50));
        }
    }

    // Offsets of every scale, so that states a few steps from an edge are common.
    int64_t offset() { return between(0, (int64_t{1} << between(0, 24)) - 1); }

    // A six-byte value in binade k, often a few steps from the binade's edges.
    extended value(bool sign, int k) {
        constexpr int64_t low = int64_t{1} << 39;
        constexpr int64_t high = int64_t{1} << 40;
        int64_t magnitude;
        switch (between(0, 3)) {
        case 0:
            magnitude = low + offset();
            break;
        case 1:
            magnitude = high - 1 - offset();
            break;
        default:
            magnitude = between(low, high - 1);
        }
        return make_extended(sign, static_cast<uint16_t>(k + exponent_bias), uint64_t(magnitude) << 24);
    }

    // A six-byte value in binade k that reaches the binade's edge, stepping by
    // `increment`, after a whole number of steps, at each distance from the
    // edge in turn: the last steps of a run and the first ones past it.
    extended near_edge(bool sign, int k, extended increment) {
        constexpr int64_t low = int64_t{1} << 39;
        constexpr int64_t high = int64_t{1} << 40;
        extended middle =
            make_extended(sign, static_cast<uint16_t>(k + exponent_bias), uint64_t(low + low / 2) << 24);
        uint8_t flags = 0;
        extended next = load_real48(store_real48(ext_add(middle, increment, flags)));
        if (exponent_of(next) != exponent_of(middle)) return value(sign, k);
        int64_t step = int64_t(next.significand >> 24) - (low + low / 2);
        if (step == 0) return value(sign, k);
        int64_t size = step < 0 ? -step : step;
        // The last state of a run lies within a step of the edge: aim there often.
        int64_t edge = chance(50) ? between(std::max<int64_t>(size - 1, 1), size + 1) : between(0, size + 2);
        int64_t before = between(0, 20) * size;
        int64_t magnitude = step > 0 ? high - std::max<int64_t>(edge, 1) - before : low + edge + before;
        magnitude = std::clamp(magnitude, low, high - 1);
        return make_extended(sign, static_cast<uint16_t>(k + exponent_bias), uint64_t(magnitude) << 24);
    }

    // The binade in which speed * 0.001 is from 2^-3 to 2^14 units: from
    // steps that round to nothing, through ties, to steps of many units.
    int binade_for(longint speed) {
        int speed_binade = std::bit_width(uint32_t(speed < 0 ? -int64_t(speed) : speed)) - 1;
        return speed_binade - 10 + 39 - int(between(-3, 14));
    }

    // A whole number near x (a six-byte value within the longint range).
    longint near(extended x, int64_t spread) {
        uint8_t flags = 0;
        extended whole = ext_round_to_integer(x, flags);
        int64_t v = 0;
        if (exponent_of(whole) != 0) {
            v = int64_t(whole.significand >> (63 - (exponent_of(whole) - exponent_bias)));
            if (sign_of(whole)) v = -v;
        }
        return longint(std::clamp<int64_t>(v + between(-spread, spread), INT32_MIN, INT32_MAX));
    }

    // From the program's own start: both accumulators at zero, a short schedule.
    start from_zero() {
        start s;
        s.segment_count = chance(3) ? longint(between(-2, 0)) : longint(between(1, 8));
        longint time_left = longint(between(1, 4)); // keeps the literal loop short
        for (longint i = 1; i <= std::max<longint>(s.segment_count, 0); ++i) {
            longint duration = chance(15) ? 0 : chance(10) ? -longint(between(1, 3)) : longint(between(1, 3));
            duration = std::min(duration, time_left);
            time_left -= std::max<longint>(duration, 0);
            s.segments[i] = {duration, speed()};
        }
        s.distance = distance_for(s, {});
        add_sentinel(s);
        return s;
    }

    // From a state deep inside a long run: the clock anywhere below 2^31,
    // covered of any sign and size, and segment ends just ahead of the clock.
    start from_state() {
        start s;
        // Half the states sit a few steps before an edge of the clock's or
        // of covered's binade, in the segment in force; the others anywhere.
        bool at_edge = chance(50);
        bool clock_at_edge = at_edge && chance(50);
        // High binades, where a step is a few units, and all the others.
        int clock_binade = chance(50) ? int(between(18, 30)) : int(between(-10, 30));
        s.elapsed = clock_at_edge ? near_edge(false, clock_binade, train_step::time_step)
                                  : value(false, clock_binade);
        if (!at_edge && chance(20))
            s.elapsed = ext_from_longint(longint(between(1, 2147483640))); // a whole number
        if (!at_edge && chance(10)) s.elapsed = ext_from_longint(2147483640);
        longint clock = near(s.elapsed, 0);

        // The first entry ends at or a little after the clock, the others
        // follow; wrapping sums and entries already behind the clock included.
        s.segment_count = longint(between(1, 8));
        longint sum = 0;
        longint in_force = 0;
        for (longint i = 1; i <= s.segment_count; ++i) {
            longint duration;
            if (i == 1)
                duration = textio::wrapping_sum(clock, longint(between(-1, 2)));
            else if (chance(10))
                duration = INT32_MAX;
            else
                duration = longint(between(-2, 3));
            // Keeps the literal loop short: no running sum far past the clock.
            if (textio::wrapping_sum(sum, duration) > textio::wrapping_sum(clock, 2)) duration = 0;
            sum = textio::wrapping_sum(sum, duration);
            s.segments[i] = {duration, speed()};
            uint8_t flags = 0;
            if (in_force == 0 && ext_compare(ext_from_longint(sum), s.elapsed, flags) == ordering::greater)
                in_force = i;
        }
        longint moving = in_force == 0 ? 0 : s.segments[in_force].speed;
        uint8_t flags = 0;
        extended travel = ext_mul(ext_from_longint(moving), train_step::time_step, flags);

        if (at_edge && !clock_at_edge && moving != 0) {
            s.covered = near_edge(chance(50), binade_for(moving), travel);
        } else if (chance(30) && moving != 0) {
            s.covered = value(chance(50), binade_for(moving));
        } else if (chance(40)) {
            s.covered = value(chance(50), int(between(-12, 50)));
        } else if (chance(50)) {
            s.covered = s.elapsed;
        } else if (chance(50)) {
            s.covered = ext_negate(value(false, int(between(-12, 0))));
        }
        // At an edge the run should get past it: a distance well ahead, and
        // a fast last segment to reach it.
        if (at_edge) {
            extended ahead = ext_add(
                s.covered, ext_mul(travel, ext_from_longint(longint(between(30, 3000))), flags), flags);
            bool fits = ext_compare(ext_abs(ahead), ext_from_longint(INT32_MAX), flags) == ordering::less;
            s.distance = fits && moving > 0 ? near(ahead, 0) : distance_for(s, s.covered);
            if (s.segment_count < 9) s.segments[++s.segment_count] = {1, 2147483647};
        } else {
            s.distance = distance_for(s, s.covered);
            add_sentinel(s);
        }
        return s;
    }

    // Up to 1000 entries whose running sums climb past the clock and fall
    // back below it (zero and negative durations, and pairs of the most
    // negative duration, whose sums wrap), so that the first entry above the
    // clock jumps over long stretches of entries already below it; the end
    // of the schedule, and of the table, often comes within the run.
    start long_schedule() {
        start s;
        s.segment_count = longint(between(10, train_step::max_segments));
        longint clock = 0; // from the program's start, or deep in a long run
        if (chance(50)) {
            clock = longint(between(1, 2147480000));
            uint8_t flags = 0;
            extended back = ext_mul(ext_from_longint(longint(between(0, 50))), train_step::time_step, flags);
            s.elapsed = ext_sub(ext_from_longint(clock), back, flags);
            if (chance(50)) s.covered = value(chance(50), int(between(-12, 30)));
        }
        longint sum = 0;
        bool wrapped = false;
        for (longint i = 1; i <= s.segment_count; ++i) {
            longint duration;
            if (i == 1)
                duration = clock;
            else if (chance(2) || (wrapped && chance(5)))
                duration = INT32_MIN, wrapped = !wrapped;
            else if (chance(40))
                duration = 0;
            else
                duration =
                    textio::wrapping_sum(sum, 2) < clock ? longint(between(0, 3)) : longint(between(-2, 2));
            // Keeps the literal loop short: no running sum far past the clock.
            if (textio::wrapping_sum(sum, duration) > textio::wrapping_sum(clock, 2)) duration = 0;
            sum = textio::wrapping_sum(sum, duration);
            s.segments[i] = {duration, speed()};
        }
        s.distance = distance_for(s, s.covered);
        if (chance(50)) s.segments[s.segment_count] = {longint(between(1, 2)), 2147483647};
        return s;
    }

    // A run that stops with 201 shows nothing of its accumulators. Most
    // schedules therefore end in a short fast segment that carries `covered`
    // to the distance from wherever the segments before left it, so that a
    // difference there shows in the answer.
    void add_sentinel(start &s) {
        if (s.segment_count < 1 || s.segment_count > 8 || chance(25)) return;
        s.segment_count += 1;
        longint speed = chance(50) ? 2147483647 : longint(between(1, (int64_t{1} << between(1, 31)) - 1));
        s.segments[s.segment_count] = {longint(between(1, 2)), speed};
    }

    // Distances the run reaches, just misses, or has already passed.
    longint distance_for(const start &s, extended covered) {
        switch (between(0, 5)) {
        case 0:
            return longint(between(-5, 5));
        case 1:
            return longint(between(INT32_MIN, INT32_MAX));
        case 2:
            return near(covered, 3);
        default: {
            // About what one of the segments adds over its duration.
            longint i = longint(between(1, std::max<longint>(s.segment_count, 1)));
            uint8_t flags = 0;
            extended gain =
                ext_mul(ext_from_longint(s.segments[i].speed),
                        ext_from_longint(std::clamp<longint>(s.segments[i].duration, 0, 8)), flags);
            extended far = ext_add(covered, gain, flags);
            if (ext_compare(ext_abs(far), ext_from_longint(INT32_MAX), flags) != ordering::less)
                return near(covered, 2);
            return near(far, chance(50) ? 0 : 2);
        }
        }
    }
};

// The literal loop runs some 25 times slower under the sanitizers, whose build
// is there for memory and undefined behaviour; it takes a quarter of the cases.
// Without fork, each run is a fresh start of a process (and under Wine a
// slow one); there it takes a twentieth. A build may set its own share.
#if defined(JUMP_CASE_SHARE)
constexpr int case_share = JUMP_CASE_SHARE;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int case_share = 4;
#elif defined(_WIN32)
constexpr int case_share = 20;
#else
constexpr int case_share = 1;
#endif

struct tally {
    int answers = 0;
    int limit_stops = 0;
};

void compare(const start &s, tally &count) {
    the_start = s;
    the_jumps = false;
    run_result literal = run_function(run_clock);
    the_jumps = true;
    run_result jumping = run_function(run_clock);
    ASSERT_EQ(jumping.status, literal.status) << describe(s) << "\nliteral: " << literal.out;
    ASSERT_EQ(jumping.out, literal.out) << describe(s);
    ASSERT_EQ(jumping.err, literal.err) << describe(s);
    if (literal.status == 0)
        ++count.answers;
    else if (literal.status == 201)
        ++count.limit_stops;
}

// Compares `trials` drawn cases, jumps on against everything literal, and
// requires both ways out, an answer and a stop at the limit, `each_way` times.
template <class Draw> void compare_drawn(Draw draw, int trials, int each_way) {
    tally count;
    for (int trial = 0; trial < trials / case_share; ++trial) {
        compare(draw(), count);
        if (testing::Test::HasFatalFailure()) return;
    }
    EXPECT_GT(count.answers, each_way / case_share);
    EXPECT_GT(count.limit_stops, each_way / case_share);
}

TEST(TrainStepJump, FromTheProgramsStart) {
    generator g(1);
    compare_drawn([&] { return g.from_zero(); }, 1500, 300);
}

TEST(TrainStepJump, FromStatesAcrossAllBinades) {
    generator g(2);
    compare_drawn([&] { return g.from_state(); }, 3000, 300);
}

TEST(TrainStepJump, LongSchedulesWithWrappingSums) {
    generator g(3);
    compare_drawn([&] { return g.long_schedule(); }, 400, 60);
}

// The shape of the costliest inputs found: covered swinging far out and back
// through dozens of binades in every segment, with speeds of both signs near
// the largest, so that most runs end with the clock past the end of the
// schedule. Scaled down (durations of a few time units) so that the literal
// loop finishes, and varied around the pattern.
TEST(TrainStepJump, SwingsLikeTheCostliestInputs) {
    generator g(4);
    tally count;
    for (int trial = 0; trial < 240 / case_share; ++trial) {
        start s;
        s.segment_count = longint(g.between(2, 40));
        longint speed = longint(g.between(1000000, 2147483647));
        longint duration = longint(g.between(1, 4));
        for (longint i = 1; i <= s.segment_count; ++i) {
            longint v = i % 2 == 1 ? -speed : wrapping_sum(speed, -longint(g.between(0, 1000)));
            if (g.chance(10)) v = longint(g.between(INT32_MIN, INT32_MAX));
            s.segments[i] = {g.chance(10) ? longint(g.between(0, 6)) : duration, v};
        }
        s.distance = g.chance(70) ? 2147483647 : longint(g.between(-1000, 2147483647));
        compare(s, count);
        if (testing::Test::HasFatalFailure()) return;
    }
    EXPECT_GT(count.limit_stops, 100 / case_share);
    EXPECT_GT(count.answers, 5 / case_share);
}

// The search from the previous answer compares whole sums with the clock in
// integers: for six-byte values of both signs, with and without fractions,
// up to the ends of the format, the answer is the extended comparison's.
TEST(TrainStepJump, WholeSumsAgainstTheClockInIntegers) {
    uint8_t flags = 0;
    std::vector<extended> clocks = {
        {},
        make_extended(false, exponent_bias - 128, integer_bit),           // the smallest
        make_extended(false, exponent_bias + 126, 0xFFFF'FFFF'FF00'0000), // the largest
        ext_mul(ext_from_longint(INT32_MIN), ext_from_longint(-2), flags)};
    for (longint whole : {0, 1, 7, INT32_MAX - 1, INT32_MAX, INT32_MIN, INT32_MIN + 1})
        for (longint fraction : {-1023, -512, -1, 0, 1, 512, 1023}) // in 1024ths
            clocks.push_back(ext_add(ext_from_longint(whole),
                                     ext_div(ext_from_longint(fraction), ext_from_longint(1024), flags),
                                     flags));
    const longint sums[] = {INT32_MIN, INT32_MIN + 1, -8, -1, 0, 1, 7, 8, INT32_MAX - 1, INT32_MAX};
    for (extended clock : clocks) {
        for (bool negative : {false, true}) {
            real t;
            t = negative ? ext_negate(clock) : clock;
            for (longint sum : sums) {
                bool at_most = ext_compare(ext_from_longint(sum), t, flags) != ordering::greater;
                extended x = t;
                EXPECT_EQ(sum <= train_step::whole_floor(t), at_most)
                    << "sum " << sum << ", clock " << std::hex << x.sign_exponent << ":" << x.significand;
            }
        }
    }
}

// The clock x := store_real48(x + 0.001) by whole-number arithmetic alone: the
// exact sum rounded to the 64-bit extended grid (ties to even), then to 40
// significant bits (half up). A state is M units of 2^(k-39), 2^39 <= M < 2^40.
struct clock_model {
    static constexpr uint64_t step_significand = 0x8312'6E97'8D4F'DF3B; // of 0.001, times 2^-73
    static constexpr int step_binade = -10;
    static constexpr uint64_t top = uint64_t{1} << 63;
    uint64_t units = 0; // 0: the clock is zero
    int binade = 0;

    // v / 2^shift to the nearest whole number, ties to even. The sums below
    // add it to an even number of grid steps, so the tie rule carries over.
    static uint64_t nearest(uint64_t v, int shift) {
        if (shift == 0) return v;
        uint64_t q = v >> shift, rest = v & ((uint64_t{1} << shift) - 1), half = uint64_t{1} << (shift - 1);
        return q + (rest > half || (rest == half && (q & 1) != 0) ? 1 : 0);
    }

    void step() {
        uint64_t sum; // the 64-bit significand of the extended sum in the binade `binade`
        if (units == 0) {
            sum = step_significand;
            binade = step_binade;
        } else {
            int shift = binade - step_binade; // of the step on the grid of this binade
            uint64_t on_next_grid = units << 23;
            if (on_next_grid + (step_significand >> (shift + 1)) >= top) {
                sum = on_next_grid + nearest(step_significand, shift + 1);
                ++binade;
            } else {
                sum = (units << 24) + nearest(step_significand, shift);
                if (sum < (units << 24)) { // rounded up to 2^(k+1) itself
                    sum = top;
                    ++binade;
                }
            }
        }
        units = (sum >> 24) + ((sum >> 23) & 1);
        if (units == uint64_t{1} << 40) {
            units >>= 1;
            ++binade;
        }
    }
    double value() const { return std::ldexp(double(units), binade - 39); }
    bool whole() const { return units != 0 && (units & ((uint64_t{1} << (39 - binade)) - 1)) == 0; }
    extended as_extended() const {
        return make_extended(false, static_cast<uint16_t>(binade + exponent_bias), units << 24);
    }
    std::string bytes_in_hex() const { // as run_clock shows a six-byte value
        uint64_t fraction = units - (uint64_t{1} << 39);
        char text[16];
        std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", unsigned(binade + 129),
                      unsigned(fraction & 0xFF), unsigned(fraction >> 8 & 0xFF),
                      unsigned(fraction >> 16 & 0xFF), unsigned(fraction >> 24 & 0xFF),
                      unsigned(fraction >> 32));
        return text;
    }
};

// Some whole clock values are met exactly by a step. A segment that ends there
// no longer holds at that step: the speed is the next segment's, so a fast
// segment after a still one ends the run on the very step that meets it.
TEST(TrainStepJump, ClockMeetingASegmentEndExactly) {
    EXPECT_EQ(train_step::time_step.significand, clock_model::step_significand);
    EXPECT_EQ(exponent_of(train_step::time_step) - exponent_bias, clock_model::step_binade);

    struct landing {
        longint clock;
        clock_model before; // three steps earlier
        std::string bytes;
    };
    std::vector<landing> landings;
    clock_model clock;
    std::array<clock_model, 4> recent{}; // the latest states, by step number modulo 4
    for (uint64_t n = 1; landings.size() < 2; ++n) {
        clock.step();
        recent[n % 4] = clock;
        if (n == 1000) {
            EXPECT_NEAR(clock.value(), 1.00000000014733, 1e-14);
        }
        if (n == 10000) {
            EXPECT_NEAR(clock.value(), 9.99999999470310, 1e-13);
        }
        if (clock.whole())
            landings.push_back({longint(clock.value()), recent[(n + 1) % 4], clock.bytes_in_hex()});
        ASSERT_LT(n, uint64_t{100'000'000}) << "no whole value met exactly";
    }

    for (const auto &l : landings) {
        start s;
        s.distance = 1;
        s.segment_count = 2;
        s.segments[1] = {l.clock, 0};
        s.segments[2] = {100000, 2000};
        std::string answer = std::to_string(l.clock) + ".000";
        std::string tail = " 2 " + std::string(10 - answer.size(), ' ') + answer + "\r\n";

        // From the program's start the clock must meet the segment end exactly.
        the_start = s;
        the_jumps = true;
        run_result from_zero = run_function(run_clock);
        EXPECT_EQ(from_zero.status, 0) << from_zero.out;
        EXPECT_EQ(from_zero.out.substr(0, 12), l.bytes) << l.clock;
        EXPECT_TRUE(from_zero.out.ends_with(tail)) << from_zero.out << " for " << l.clock;

        // The last steps before it, taken literally and with the jumps.
        s.elapsed = l.before.as_extended();
        the_start = s;
        the_jumps = false;
        run_result literal = run_function(run_clock);
        the_jumps = true;
        run_result jumping = run_function(run_clock);
        EXPECT_EQ(literal.out.substr(0, 12), l.bytes) << l.clock;
        EXPECT_TRUE(literal.out.ends_with(tail)) << literal.out << " for " << l.clock;
        EXPECT_EQ(jumping.out, literal.out) << l.clock;
        EXPECT_EQ(jumping.status, literal.status);
    }
}

// The last entries of a full table: entries 2 to 999 each end one time unit
// after the one before, so entry 999 ends at the whole clock value `end_999`,
// and the table holds 999 or 1000 entries. The clock starts inside entry 998
// in the binade [2^29, 2^30), where each step adds exactly 2^-10, so it meets
// every whole value exactly. A clock on the end of entry 999 is in entry 1000
// when the table holds it; the run stops past the end only when the clock
// reaches the end of the last entry.
TEST(TrainStepJump, TheLastEntriesOfAFullTable) {
    constexpr longint end_999 = (longint{1} << 29) + 8;
    struct ending {
        const char *what;
        longint segment_count;
        longint speed_999, speed_1000;
        int status;
        const char *segment; // in use at the end, when the run answers
    };
    const ending endings[] = {
        {"the clock lands on the end of entry 999 and finishes inside entry 1000", 1000, 0, 100, 0, "1000"},
        {"the clock finishes inside entry 1000 after a thousand steps there", 1000, 0, 1, 0, "1000"},
        {"the clock finishes inside entry 999, the last of 999", 999, 100, 0, 0, "999"},
        {"the clock lands on the end of entry 999, the last of 999", 999, 0, 0, 201, nullptr},
        {"the clock lands on the end of entry 1000, the last of 1000", 1000, 0, 0, 201, nullptr},
    };
    for (const ending &e : endings) {
        start s;
        s.distance = 1;
        s.segment_count = e.segment_count;
        s.segments[1] = {end_999 - 998, 0};
        for (longint i = 2; i <= 999; ++i) s.segments[i] = {1, 0};
        s.segments[999].speed = e.speed_999;
        if (e.segment_count == 1000) s.segments[1000] = {2, e.speed_1000};
        uint8_t flags = 0;
        // Three steps before the end of entry 998.
        s.elapsed = ext_sub(ext_from_longint(end_999 - 1),
                            ext_div(ext_from_longint(3), ext_from_longint(1024), flags), flags);

        the_start = s;
        the_jumps = false;
        run_result literal = run_function(run_clock);
        the_jumps = true;
        run_result jumping = run_function(run_clock);
        EXPECT_EQ(literal.status, e.status) << e.what << "\n" << literal.out << literal.err;
        EXPECT_EQ(jumping.status, literal.status) << e.what << "\n" << jumping.out << jumping.err;
        EXPECT_EQ(jumping.out, literal.out) << e.what;
        EXPECT_EQ(jumping.err, literal.err) << e.what;
        if (e.segment != nullptr && literal.out.size() > 26) {
            EXPECT_EQ(literal.out.substr(26, literal.out.find(' ', 26) - 26), e.segment) << e.what;
        }
    }
}

} // namespace
