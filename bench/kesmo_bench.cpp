// kesmo: the colour choice on a grid in memory, and whole runs of the programs.
#include <benchmark/benchmark.h>

#include "tests/support/program_run.h"

#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

#include "kesmo/kesmo_flood.cpp"
#include "kesmo/kesmo_front.cpp"

namespace {

// Few colours make large corner regions: the traversals' worst case.
template <typename Grid> void fill_grid(Grid &grid, int colours) {
    std::mt19937 random(41);
    for (auto &cell : grid) cell = static_cast<typename Grid::value_type>(1 + random() % colours);
}

void flood_choice(benchmark::State &state) {
    fill_grid(kesmo_flood::grid, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        kesmo_flood::choose_colour();
        benchmark::DoNotOptimize(kesmo_flood::answer);
    }
}
BENCHMARK(flood_choice)->Arg(2)->Arg(6);

std::string grid_text() {
    std::mt19937 random(45);
    std::string text;
    for (int r = 0; r < 41; ++r) {
        for (int c = 0; c < 45; ++c) text += static_cast<char>('1' + random() % 6);
        text += "\r\n";
    }
    return text;
}

// The scan on a grid whose deciding stage is the last: the fallback path.
void front_scan(benchmark::State &state) {
    kesmo_front::grid.fill(1);
    kesmo_front::grid[kesmo_front::cell(41, 45)] = 2;
    std::string folder = std::filesystem::temp_directory_path() / "kesmo-bench-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr || chdir(folder.c_str()) != 0) state.SkipWithError("no folder");
    textio::io_result = 0;
    for (auto _ : state) {
        kesmo_front::scan_diagonal();
        benchmark::DoNotOptimize(kesmo_front::found);
    }
}
BENCHMARK(front_scan);

// A whole process: start, read 1.9 KB, compute, write, end.
void whole_run(benchmark::State &state, const char *program) {
    const test_support::scratch_folder folder("kesmo.in", grid_text());
    for (auto _ : state)
        if (test_support::run_process(test_support::program_path(program), folder.path()) != 0) {
            state.SkipWithError("run failed");
            break;
        }
}
BENCHMARK_CAPTURE(whole_run, kesmo_flood, "kesmo_flood")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(whole_run, kesmo_front, "kesmo_front")->Unit(benchmark::kMicrosecond);

} // namespace
