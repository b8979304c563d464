// Whole runs of every program, each against the floor: a minimal static C
// program that opens the same input, reads it and writes a three-byte answer.
// Each iteration starts both in a folder holding the input, in turn (each
// first every other time), so both see the same state of a shared machine;
// the counters give the medians of the wall times and their ratio. Run it
// pinned to one processor (taskset) for steadier figures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace {

constexpr int rounds = 301;

std::string file_text(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string example(const std::string &task) {
    std::ifstream file(std::string(EXAMPLES_DIR) + "/" + task + "/" + task + ".in", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The schedule that keeps train_step's segment search busiest: 1000 segments
// of one time unit whose speeds swing from +2000000000 to -1999700000, so that
// covered climbs past the distance only in segment 985.
std::string swinging_schedule() {
    std::string input = "2147483647\r\n1000\r\n";
    for (int i = 1; i <= 1000; ++i) input += i % 2 == 1 ? "1 2000000000\r\n" : "1 -1999700000\r\n";
    return input;
}

double seconds_of_run(const std::string &path, const std::string &folder, std::vector<std::string> arguments,
                      int &status) {
    auto begin = std::chrono::steady_clock::now();
    status = test_support::run_process(path, folder, std::move(arguments));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

double median(std::vector<double> samples) {
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return samples[samples.size() / 2];
}

void against_floor(benchmark::State &state, const std::string &program, const std::string &task,
                   const std::string &input, int expected_status, double goal) {
    const test_support::scratch_folder folder(task + ".in", input);
    const std::string path = test_support::program_path(program);
    const std::vector<std::string> floor_arguments{task + ".in", task + ".out"};
    std::vector<double> program_times, floor_times;
    bool program_first = true;
    for (auto _ : state) {
        int program_status = 0, floor_status = 0;
        double program_time = 0, floor_time = 0;
        if (program_first) program_time = seconds_of_run(path, folder.path(), {}, program_status);
        floor_time = seconds_of_run(FLOOR_PATH, folder.path(), floor_arguments, floor_status);
        if (!program_first) program_time = seconds_of_run(path, folder.path(), {}, program_status);
        program_first = !program_first;
        if (program_status != expected_status || floor_status != 0) {
            state.SkipWithError(
                ("exit status " + std::to_string(program_status) + ", floor " + std::to_string(floor_status))
                    .c_str());
            return;
        }
        state.SetIterationTime(program_time);
        program_times.push_back(program_time);
        floor_times.push_back(floor_time);
    }
    double program_us = median(program_times) * 1e6, floor_us = median(floor_times) * 1e6;
    state.counters["program_us"] = program_us;
    state.counters["floor_us"] = floor_us;
    state.counters["ratio"] = program_us / floor_us;
    if (goal > 0) state.counters["goal"] = goal;
}

void register_all() {
    struct run_case {
        const char *name;
        const char *program;
        const char *task;
        std::string input;
        int status = 0;
        double goal = 0; // the ratio to the floor that the input is held to, if any
    };
    const run_case cases[] = {
        {"train_step/example", "train_step", "train", example("train")},
        {"train_step/clock_2e9", "train_step", "train", "2000000000\r\n1\r\n2147483647 1\r\n"},
        {"train_step/swinging_1000", "train_step", "train", swinging_schedule()},
        {"train_segments/example", "train_segments", "train", example("train")},
        {"vorta_ring/example", "vorta_ring", "vorta", example("vorta")},
        {"vorta_search/example", "vorta_search", "vorta", example("vorta")},
        {"kesmo_flood/example", "kesmo_flood", "kesmo", example("kesmo")},
        {"kesmo_front/example", "kesmo_front", "kesmo", example("kesmo")},
        // The costliest inputs a hill-climbing search on instruction counts
        // found (bench/train_worst_search.py): covered swings through dozens
        // of binades in each of 1000 segments, and the clock runs past the end.
        {"train_step/worst_walk", "train_step", "train", file_text(WORST_DIR "/walk_worst.in"), 201, 2.0},
        {"train_step/worst_lockstep", "train_step", "train", file_text(WORST_DIR "/lockstep_worst.in"), 201,
         2.0},
        {"train_step/worst_swing_2200", "train_step", "train", file_text(WORST_DIR "/swing_2200.in"), 201,
         2.0},
    };
    for (const run_case &c : cases)
        benchmark::RegisterBenchmark(c.name, against_floor, std::string(c.program), std::string(c.task),
                                     c.input, c.status, c.goal)
            ->Iterations(rounds)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
}

[[maybe_unused]] const bool registered = (register_all(), true);

} // namespace
