// Whole runs of train_step and train_segments, each a fresh process in a
// folder holding one "train.in", on inputs whose literal loop would take hours:
// two billion time units in one segment, and 1000 segments over two billion.
// The clock loop alone is timed in-process too.
#include "train/train_step.cpp"

#include <benchmark/benchmark.h>

#include "tests/support/program_run.h"
#include <string>

namespace {

const std::string one_segment = "2000000000\r\n1\r\n2147483647 1\r\n";

// 1000 segments of two million time units, at speeds 0, 1, 2 and -1 in turn:
// the distance is reached at the clock 1717544992.809, in segment 859, after
// more than 10^12 steps.
std::string thousand_segments() {
    std::string input = "700000000\r\n1000\r\n";
    for (int i = 1; i <= 1000; ++i) input += "2000000 " + std::to_string(i % 4 - 1) + "\r\n";
    return input;
}

// 999 segments of 1000 time units at the largest speeds, of alternating sign,
// then a fast last one: covered climbs through about 40 binades and falls back
// through them in every segment. The answer is 1000000.956.
std::string swinging_segments() {
    std::string input = "10\r\n1000\r\n";
    for (int i = 1; i < 1000; ++i) input += i % 2 == 0 ? "1000 2147480000\r\n" : "1000 -2147483648\r\n";
    return input + "1000000 2147483647\r\n";
}

void whole_run(benchmark::State &state, const std::string &program, const std::string &input) {
    const test_support::scratch_folder folder("train.in", input);
    for (auto _ : state) {
        int status = test_support::run_process(test_support::program_path(program), folder.path());
        if (status != 0) {
            state.SkipWithError(("exit status " + std::to_string(status)).c_str());
            break;
        }
    }
}

// The clock loop in-process, from zero, on the schedule of `input`.
void clock_loop(benchmark::State &state, textio::longint distance, const std::string &input) {
    using namespace train_step;
    textio::start_program();
    textio::start_reals();
    train_step::distance = distance;
    segment_count = 0;
    size_t at = input.find("\r\n", input.find("\r\n") + 2) + 2;
    while (at < input.size() && segment_count < max_segments) {
        size_t blank = input.find(' ', at), end = input.find("\r\n", at);
        schedule[++segment_count] = {std::stoi(input.substr(at, blank - at)),
                                     std::stoi(input.substr(blank + 1, end - blank - 1))};
        at = end + 2;
    }
    for (auto _ : state) {
        elapsed = 0;
        covered = 0;
        current_segment = 0;
        simulate();
        benchmark::DoNotOptimize(elapsed.stored());
    }
}

void start_only(benchmark::State &state) {
    whole_run(state, "train_segments", "0\r\n0\r\n");
}
void step_one_segment(benchmark::State &state) {
    whole_run(state, "train_step", one_segment);
}
void step_thousand_segments(benchmark::State &state) {
    whole_run(state, "train_step", thousand_segments());
}
void step_swinging_segments(benchmark::State &state) {
    whole_run(state, "train_step", swinging_segments());
}
void segments_thousand_pairs(benchmark::State &state) {
    whole_run(state, "train_segments", thousand_segments());
}
void loop_one_segment(benchmark::State &state) {
    clock_loop(state, 2000000000, one_segment);
}
void loop_thousand_segments(benchmark::State &state) {
    clock_loop(state, 700000000, thousand_segments());
}
void loop_swinging_segments(benchmark::State &state) {
    clock_loop(state, 10, swinging_segments());
}

BENCHMARK(start_only)->Unit(benchmark::kMillisecond);
BENCHMARK(step_one_segment)->Unit(benchmark::kMillisecond);
BENCHMARK(step_thousand_segments)->Unit(benchmark::kMillisecond);
BENCHMARK(step_swinging_segments)->Unit(benchmark::kMillisecond);
BENCHMARK(segments_thousand_pairs)->Unit(benchmark::kMillisecond);
BENCHMARK(loop_one_segment)->Unit(benchmark::kMicrosecond);
BENCHMARK(loop_thousand_segments)->Unit(benchmark::kMicrosecond);
BENCHMARK(loop_swinging_segments)->Unit(benchmark::kMicrosecond);

} // namespace
