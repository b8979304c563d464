// train_step: advances a clock in steps of 0.001 over a schedule of
// (duration, speed) segments and writes the clock of the first step at which
// the distance covered reaches the distance.
#include <algorithm>
#include <array>

#include "textio/reals.h"
#include "textio/textio.h"
#include "train/step_jump.h"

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

[[noreturn]] void refuse_segment_count(location where = location::here()) {
    const stack_frame frame{sizeof(message) + 8};
    stop_with_error(
        limits_error, token_place(std_input),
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
    distance = read_number(std_input);
    end_read(std_input);
    check_io();
    segment_count = read_number(std_input);
    end_read(std_input);
    check_io();
    // Pairs after the 1000th would have no entry to go to.
    if (segment_count > max_segments) refuse_segment_count();
    for (longint i = 1; i <= segment_count; ++i) {
        schedule[i].duration = read_number(std_input);
        end_read(std_input);
        check_io();
        schedule[i].speed = read_number(std_input);
        end_read(std_input);
        check_io();
    }
}

// Durations add up in 32 bits and wrap, as whole-number sums do.
longint add_wrapping(longint a, longint b) {
    return static_cast<longint>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The first entry whose running sum of durations exceeds t. When none of the
// 1000 does, the clock has passed the end of the schedule.
longint find_segment(real t) {
    const stack_frame frame{24};
    longint sum = 0;
    longint i = 0;
    do {
        if (i == max_segments) refuse_clock(t);
        i = i + 1;
        sum = add_wrapping(sum, schedule[i].duration);
    } while (sum <= t);
    return i;
}

// The running sum of durations up to and including entry `last`.
longint segment_end(longint last) {
    const stack_frame frame{16};
    longint sum = 0;
    for (longint i = 1; i <= last; ++i) sum = add_wrapping(sum, schedule[i].duration);
    return sum;
}

// Takes the steps before the next change of segment or the arrival, which
// are left to the loop. Until the clock reaches the end of the current
// segment, find_segment keeps its answer, because the clock never goes back.
// Steps in which neither accumulator leaves its binade or sign all add the
// same whole number of units to each, so a run of them is taken at once; the
// steps at the binades' edges are taken one at a time, without the search.
void jump_ahead() {
    const stack_frame frame{112};
    if (current_segment == 0) return; // no step taken yet, so no segment known
    const longint end = segment_end(current_segment);
    uint8_t flags = 0;
    const extended travel = ext_mul(ext_from_longint(schedule[current_segment].speed), time_step, flags);
    while (true) {
        train::step_run clock = train::plan_run(elapsed, time_step);
        train::step_run path = train::plan_run(covered, travel);
        uint64_t steps = std::min(
            {clock.length, path.length, train::steps_below(clock, end), train::steps_below(path, distance)});
        if (steps > 0) {
            elapsed = train::run_value(clock, steps);
            covered = train::run_value(path, steps);
            continue;
        }
        // One step, with the very operations of the loop's step.
        extended next_elapsed = load_real48(store_real48(ext_add(elapsed, time_step, flags)));
        if (ext_compare(next_elapsed, ext_from_longint(end), flags) != ordering::less) return;
        extended next_covered = load_real48(store_real48(ext_add(covered, travel, flags)));
        if (ext_compare(next_covered, ext_from_longint(distance), flags) != ordering::less) return;
        elapsed = next_elapsed;
        covered = next_covered;
    }
}

// The loop of fixed steps; each starts from the stored values of both
// accumulators, so each sum is rounded to extended and then to six bytes.
void simulate() {
    const stack_frame frame{16};
    do {
        if (jumps_enabled) jump_ahead();
        elapsed = elapsed + time_step;
        current_segment = find_segment(elapsed);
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

#ifndef EMBED_PROGRAM
int main() {
    train_step::program();
}
#endif
