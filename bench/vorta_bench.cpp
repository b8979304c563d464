// Whole runs of vorta_ring and vorta_search, each a fresh process in a folder
// holding one "vorta.in", against the start of a process that does nothing:
// every input should cost no more than starting the program. The routines
// that carry the work of a run are timed in-process too.
#include "vorta/vorta_ring.cpp"
#include "vorta/vorta_search.cpp"

#include <benchmark/benchmark.h>

#include "tests/support/program_run.h"
#include <climits>
#include <cstdlib>
#include <string>

namespace {

void run_path(benchmark::State &state, const std::string &path, const std::string &input,
              int expected_status) {
    const test_support::scratch_folder folder("vorta.in", input);
    for (auto _ : state) {
        const int status = test_support::run_process(path, folder.path());
        if (status != expected_status) {
            state.SkipWithError(("unexpected exit status " + std::to_string(status)).c_str());
            break;
        }
    }
}

void run_program(benchmark::State &state, const std::string &program, const std::string &input,
                 int expected_status) {
    run_path(state, test_support::program_path(program), input, expected_status);
}

// The floor: starting and ending a process that does nothing.
void process_start(benchmark::State &state) {
    run_path(state, "/bin/true", "", 0);
}

void bench_find_level(benchmark::State &state) {
    vorta_ring::node_count = 3;
    vorta_ring::unit_total = 2147483646;
    for (auto _ : state) {
        textio::longint links = 0, level = 0;
        benchmark::DoNotOptimize(vorta_ring::unit_total);
        vorta_ring::find_level(links, level);
        benchmark::DoNotOptimize(level);
        benchmark::DoNotOptimize(links);
    }
}

// One step of the search: the even split test in extended.
void bench_splits_evenly(benchmark::State &state) {
    textio::start_reals();
    vorta_search::node_count = 997;
    vorta_search::unit_total = 2147480000;
    vorta_search::link_count = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(vorta_search::unit_total);
        benchmark::DoNotOptimize(vorta_search::splits_evenly());
    }
}

} // namespace

BENCHMARK_CAPTURE(run_program, ring_3_nodes_largest_total, "vorta_ring", "3 2147483646", 0);
BENCHMARK_CAPTURE(run_program, ring_1000_nodes, "vorta_ring", "1000 1001", 0);
BENCHMARK_CAPTURE(run_program, ring_no, "vorta_ring", "2 100", 0);
BENCHMARK_CAPTURE(run_program, ring_beyond_limits, "vorta_ring", "3 2147483647", 201);
BENCHMARK_CAPTURE(run_program, search_3_nodes, "vorta_search", "3 3", 0);
// 998 search steps, then 1000 lines.
BENCHMARK_CAPTURE(run_program, search_1000_nodes_998_steps, "vorta_search", "1000 1002", 0);
// The longest search there is: 32764 steps before the node count is refused.
BENCHMARK_CAPTURE(run_program, search_32767_nodes_refused, "vorta_search", "32767 32770", 201);
// An odd link count of 3 or more: refused.
BENCHMARK_CAPTURE(run_program, search_odd_links_refused, "vorta_search", "6 9", 201);
// "vorta.out" created twice.
BENCHMARK_CAPTURE(run_program, search_negative_nodes, "vorta_search", "-3 -9", 0);
BENCHMARK(process_start);
BENCHMARK(bench_find_level);
BENCHMARK(bench_splits_evenly);
