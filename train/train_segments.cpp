// train_segments: one pass over the (duration, speed) pairs, summing the
// durations of the stops and, for some moving pairs, the time that the rest of
// the distance takes at their speed.
#include "textio/reals.h"
#include "textio/textio.h"

namespace train_segments {

using namespace textio;

// Before the first pair: a first speed of up to 1000 counts as slower.
constexpr integer no_previous_speed = 1001;

text_channel input_channel;
integer segment_count;
integer distance;
integer pair_index;
integer speed;
integer duration;
integer last_stop;
integer previous_speed;
real total;

// Numbers are kept to their low 16 bits, as an integer variable holds them.
integer read_integer(number_name name) {
    const stack_frame frame{8};
    return keep_low_16_bits(read_number(input_channel, name), input_channel, name);
}

// A count kept to 16 bits may end below 1: then no pair is read at all.
integer read_segment_count() {
    const stack_frame frame{8};
    const number_name name{"the segment count"};
    const longint count = read_number(input_channel, name);
    return keep_low_16_bits(count, input_channel, name,
                            static_cast<integer>(count) < 1 ? "no pair is read" : "");
}

// One number from each of the first two lines; the rest of those lines is skipped.
void read_header() {
    const stack_frame frame{8};
    open_read(input_channel, short_string("train.in"));
    check_io();
    distance = read_integer({"the distance"});
    end_read_line(input_channel);
    check_io();
    segment_count = read_segment_count();
    end_read_line(input_channel);
    check_io();
}

void write_time() {
    const stack_frame frame{sizeof(text_channel) + 8};
    text_channel output_channel; // lives only while the answer is written
    open_write(output_channel, short_string("train.out"));
    check_io();
    write_real(output_channel, total, 23, -1);
    end_line(output_channel);
    check_io();
    close_channel(output_channel);
    check_io();
}

// A moving pair counts when it is slower than the pair before it or follows a
// stop, and its speed over the latest stop falls short of the distance.
void add_pair() {
    const stack_frame frame{16};
    if (speed == 0) {
        total = total + duration;
        last_stop = duration;
        return;
    }
    integer stop_distance = static_cast<integer>(speed * last_stop); // 16 bits, wrapping
    if ((previous_speed > speed || previous_speed == 0) && stop_distance < distance) {
        integer rest = static_cast<integer>(distance - stop_distance);
        total = total + real_operand(rest) / real_operand(speed);
    }
}

void program() {
    start_program();
    const stack_frame frame{16};
    start_reals();
    read_header();
    last_stop = 0;
    total = 0;
    previous_speed = no_previous_speed;
    // The bound is taken once; the count stops at it without stepping past 32767.
    if (segment_count >= 1) {
        pair_index = 1;
        while (true) {
            duration = read_integer({"the duration of segment", pair_index});
            end_read(input_channel);
            check_io();
            speed = read_integer({"the speed of segment", pair_index});
            end_read(input_channel);
            check_io();
            add_pair();
            previous_speed = speed;
            if (pair_index == segment_count) break;
            pair_index = static_cast<integer>(pair_index + 1);
        }
    }
    write_time();
    stop(0);
}

} // namespace train_segments
