// train_step: advances a clock in steps of 0.001 over a schedule of
// (duration, speed) segments and writes the clock of the first step at which
// the distance covered reaches the distance.
#include <algorithm>
#include <array>

#include "step_jump.h"
#include "textio/reals.h"
#include "textio/textio.h"

namespace train_step {

using namespace textio;

constexpr longint max_segments = 1000;
constexpr integer limits_error = 201; // input outside the program's limits

struct segment {
    longint duration = 0;
    longint speed = 0;
};

longint distance;
longint segment_count;
longint current_segment;
real elapsed;
real covered;
std::array<segment, max_segments + 1> schedule; // entries 1 to 1000; entry 0 unused

// The extended value nearest to 0.001, a little below it.
const extended time_step = extended_from_bytes({0x3B, 0xDF, 0x4F, 0x8D, 0x97, 0x6E, 0x12, 0x83, 0xF5, 0x3F});

// Off, every step is taken literally; the answer is the same either way.
bool jumps_enabled = true;

// The running sum of durations up to and including each entry, wrapping as
// whole-number sums do; the schedule does not change once read.
std::array<longint, max_segments + 1> segment_ends;

[[noreturn]] void refuse_segment_count(location where = location::here()) {
    const stack_frame frame{sizeof(message) + 8};
    stop_with_error(
        limits_error, token_position(std_input),
        message("the segment count ").append_number(segment_count).append(" is above the limit of 1000"),
        where);
}

// No entry's running sum of durations lies above the clock t, so no segment
// supplies a speed; the rest of the distance is never covered.
[[noreturn]] void refuse_clock(real t, location where = location::here()) {
    const stack_frame frame{sizeof(message) + 48};
    uint32_t total = 0; // the durations add up in 32 bits and wrap
    for (const segment &entry : schedule) total += static_cast<uint32_t>(entry.duration);
    message what("the clock reached ");
    append_real(what, t, 3).append(", past the end of the schedule (its durations add up to ");
    what.append_number(static_cast<longint>(total)).append(")");
    uint8_t flags = 0;
    const extended rest = ext_sub(ext_from_longint(distance), covered, flags);
    if (ext_compare(rest, extended{}, flags) == ordering::greater) {
        // Three decimals, unless the rest is too small for them to show.
        const bool tiny = ext_compare(rest, time_step, flags) == ordering::less;
        append_real(what.append(", with "), rest, tiny ? -1 : 3).append(" of the distance still to cover");
    }
    stop_with_error(limits_error, file_of(std_input), what, where);
}

void read_schedule() {
    const stack_frame frame{16};
    open_read(std_input, short_string("train.in"));
    check_io();
    distance = read_number(std_input, {"the distance"});
    end_read(std_input);
    check_io();
    segment_count = read_number(std_input, {"the segment count"});
    end_read(std_input);
    check_io();
    // Pairs after the 1000th would have no entry to go to.
    if (segment_count > max_segments) refuse_segment_count();
    for (longint i = 1; i <= segment_count; ++i) {
        schedule[i].duration = read_number(std_input, {"the duration of segment", i});
        end_read(std_input);
        check_io();
        schedule[i].speed = read_number(std_input, {"the speed of segment", i});
        end_read(std_input);
        check_io();
    }
}

// The one place where both searches stop when no entry among the 1000 has a
// running sum of durations above the clock, so that the two report the same.
[[noreturn]] void stop_past_schedule(real t) {
    const stack_frame frame{16};
    refuse_clock(t);
}

// The first entry whose running sum of durations exceeds t.
longint find_segment(real t) {
    const stack_frame frame{24};
    longint sum = 0;
    longint i = 0;
    do {
        if (i == max_segments) stop_past_schedule(t);
        i = i + 1;
        sum = wrapping_sum(sum, schedule[i].duration);
    } while (sum <= t);
    return i;
}

void sum_durations() {
    const stack_frame frame{16};
    longint sum = 0;
    for (longint i = 1; i <= max_segments; ++i) {
        sum = wrapping_sum(sum, schedule[i].duration);
        segment_ends[i] = sum;
    }
}

// The largest whole number not above t, exactly; beyond the longint range it
// is held at +-2^32, which orders the same against every longint.
int64_t whole_floor(extended x) {
    bool negative = sign_of(x);
    if (exponent_of(x) == 0) return 0;               // a six-byte value widens to no denormal
    int power = int{exponent_of(x)} - exponent_bias; // t is 1.f * 2^power
    if (power < 0) return negative ? -1 : 0;
    if (power >= 32) return negative ? -(int64_t{1} << 32) : int64_t{1} << 32;
    int fraction_bits = 63 - power;
    int64_t whole = int64_t(x.significand >> fraction_bits);
    bool fraction = (x.significand & ((uint64_t{1} << fraction_bits) - 1)) != 0;
    return negative ? -whole - (fraction ? 1 : 0) : whole;
}

// find_segment from its previous answer. The clock never goes back, and the
// entries whose running sum exceeds it can only become fewer as it grows, so
// the first of them never moves back either: the entries before the previous
// answer need no second look. A whole sum is at most t exactly when it is at
// most the whole part of t.
longint find_segment_from(longint previous, real t) {
    const stack_frame frame{24};
    const int64_t whole = whole_floor(t);
    longint i = std::max<longint>(previous, 1);
    while (segment_ends[i] <= whole) {
        if (i == max_segments) stop_past_schedule(t);
        i = i + 1;
    }
    return i;
}

// The run of x := store_real48(x + increment) that starts at x, cut short
// before the first state at or above `limit`.
train::step_run plan_run_below(extended x, extended increment, longint limit) {
    train::step_run run = train::plan_run(x, increment);
    run.length = std::min(run.length, train::steps_below(run, limit));
    return run;
}

// Where the steps x := store_real48(x + increment) lead, one accumulator on
// its own: at most `most` of them, and none that reaches `limit`.
struct walk {
    uint64_t steps = 0;
    extended value;
};

// Runs of equal steps are taken at once, each to its end, and the step after
// a run, which leaves the run's binade or reaches the limit, is taken alone
// and compared with the limit exactly in integers; a state that a step does
// not move stays forever. So the walk passes the states of the literal steps
// in order and stops at the first step that reaches the limit, at a cost of a
// few operations for each binade the states pass through.
walk walk_below(extended x, extended increment, longint limit, uint64_t most) {
    walk w{0, x};
    while (w.steps < most) {
        train::step_run run = plan_run_below(w.value, increment, limit);
        if (run.length == train::unlimited && run.step == 0) return {most, w.value};
        if (run.length > 0) {
            uint64_t steps = std::min(run.length, most - w.steps);
            w.value = train::run_value(run, steps);
            w.steps += steps;
            if (w.steps == most) break;
        }
        extended next = train::next_state(w.value, increment);
        if (limit <= whole_floor(next)) break;
        w.value = next;
        w.steps += 1;
    }
    return w;
}

// Takes the steps before the next change of segment or the arrival, which
// are left to the loop. Until the clock reaches the end of the current
// segment, find_segment keeps its answer, because the clock never goes back,
// and every step adds the same travel to covered. The clock does not depend
// on covered, so its walk to the end of the segment gives the number n of
// steps the segment holds; covered then walks at most n steps below the
// distance. Covered stopping first after m steps means that step m + 1
// arrives, the clock still inside the segment: the clock walks again, m
// steps. Either way both accumulators hold what the first steps of the
// literal loop leave, up to the step that arrives or changes segment.
void jump_ahead() {
    const stack_frame frame{112};
    if (current_segment == 0) return; // no step taken yet, so no segment known
    const longint end = segment_ends[current_segment];
    uint8_t flags = 0;
    const extended travel = ext_mul(ext_from_longint(schedule[current_segment].speed), time_step, flags);
    walk clock = walk_below(elapsed, time_step, end, train::unlimited);
    if (clock.steps == train::unlimited) return; // a clock that stands still: left to the loop
    walk path = walk_below(covered, travel, distance, clock.steps);
    if (path.steps < clock.steps) clock = walk_below(elapsed, time_step, end, path.steps);
    elapsed = clock.value;
    covered = path.value;
}

// The loop of fixed steps; each starts from the stored values of both
// accumulators, so each sum is rounded to extended and then to six bytes.
void simulate() {
    const stack_frame frame{16};
    sum_durations();
    do {
        if (jumps_enabled) jump_ahead();
        elapsed = elapsed + time_step;
        current_segment = jumps_enabled ? find_segment_from(current_segment, elapsed) : find_segment(elapsed);
        covered = covered + schedule[current_segment].speed * time_step;
    } while (!(covered >= distance));
}

void write_time() {
    const stack_frame frame{16};
    open_write(std_output, short_string("train.out"));
    check_io();
    write_real(std_output, elapsed, 10, 3);
    end_line(std_output);
    check_io();
    close_channel(std_output);
    check_io();
}

void program() {
    start_program();
    const stack_frame frame{16};
    start_reals();
    read_schedule();
    elapsed = 0;
    covered = 0;
    simulate();
    write_time();
    stop(0);
}

} // namespace train_step
