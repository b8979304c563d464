// batch_run over 5,000 small train inputs with -j 1, its runs inside its
// worker and as separate processes, against the floor of a C loop that
// copies each input into a fresh folder and starts the program there.
// batch_run over 10,000 small train inputs: with -j 1 against the floor, a
// minimal C loop that starts train_step 10,000 times in one prepared folder
// (batch_floor), in turn in each iteration (each first every other time);
// with -j 1 against the floor of a fresh folder per run (batch_floor with
// INPUTS: each input copied into a new folder, the program started there),
// with TMPDIR and the results on one file system, a tmpfs and a disk; and
// its throughput with -j 1, 2, 4, ... up to the usable cores (at most 8), in
// turn in each iteration. The counters give the medians: the time ratio to the
// floor, and the throughput gained per core over -j 1.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <spawn.h>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <vector>

#include "tests/support/child_wait.h"
#include "tests/support/program_run.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;

constexpr int input_count = 10000;

double median(std::vector<double> samples) {
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return samples[samples.size() / 2];
}

unsigned usable_cores() {
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 1;
}

// A folder of 10,000 inputs, the example's schedule with distances from 1 to
// 10,000 (each a run of milliseconds at most), the results folder and a
// TMPDIR beside it, under `place` (the system's temporary folder by default).
class input_set {
  public:
    explicit input_set(const std::string &place = fs::temp_directory_path().string(), int count = input_count)
        : count_(count) {
        root_ = place + "/batch-bench-XXXXXX";
        if (mkdtemp(root_.data()) == nullptr) throw std::runtime_error("cannot make a folder in " + place);
        test_file(root_ + "/train.in", "10\r\n2\r\n5 4\r\n5 2\r\n");
        fs::create_directory(inputs());
        fs::create_directory(tmpdir());
        for (int i = 1; i <= count; ++i)
            test_file(inputs() + "/" + std::to_string(i) + ".in",
                      std::to_string(i % 30) + "\r\n2\r\n5 4\r\n5 2\r\n");
    }
    ~input_set() { test_support::remove_folder(root_); }
    input_set(const input_set &) = delete;
    input_set &operator=(const input_set &) = delete;
    std::string inputs() const { return root_ + "/inputs"; }
    std::string results() const { return root_ + "/results"; }
    std::string tmpdir() const { return root_ + "/tmp"; }
    // The floor's folder: one train.in.
    const std::string &prepared() const { return root_; }
    int count() const { return count_; }

  private:
    static void test_file(const std::string &path, const std::string &text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    std::string root_;
    int count_;
};

// Starts `path` in `folder` with this process's environment (TMPDIR above
// all, which says where batch_run makes its scratch folders), its streams on
// /dev/null; -1 when it could not be started.
pid_t start(const test_support::child_watch &watch, std::string path, const std::string &folder,
            std::vector<std::string> arguments) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char *> argv{path.data()};
    for (std::string &argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setsigmask(&attributes, &watch.before());
    pid_t child = -1;
    int spawned = posix_spawn(&child, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? child : -1;
}

// Waits for every child; false when one could not be started, failed or ran
// past the time limit.
bool all_succeed(const test_support::child_watch &watch, const std::vector<pid_t> &children) {
    bool good = true;
    for (pid_t child : children) {
        int status = 0;
        good = child > 0 && watch.wait(child, status) == test_support::child_watch::end::by_itself &&
               WIFEXITED(status) && WEXITSTATUS(status) == 0 && good;
    }
    return good;
}

double seconds_of(const std::string &path, const std::string &folder, std::vector<std::string> arguments,
                  int &status) {
    const test_support::child_watch watch;
    auto begin = std::chrono::steady_clock::now();
    status = all_succeed(watch, {start(watch, path, folder, std::move(arguments))}) ? 0 : 1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// Each batch into a fresh results folder, the earlier one removed untimed:
// the cost of a batch, not of replacing 10,000 results of the one before.
double batch_seconds(const input_set &set, unsigned jobs, int &status,
                     const std::vector<std::string> &more = {}) {
    test_support::remove_folder(set.results());
    std::vector<std::string> arguments{"train_step", set.inputs(),        "-o", set.results(), "-q",
                                       "-j",         std::to_string(jobs)};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return seconds_of(BATCH_RUN_PATH, set.prepared(), arguments, status);
}

// -j 1 in turn with the floor started with `floor_arguments`, each first
// every other iteration; the counters give the medians and their ratio.
void versus_floor(benchmark::State &state, const input_set &set,
                  const std::vector<std::string> &floor_arguments) {
    std::vector<double> batch_times, floor_times;
    bool batch_first = true;
    for (auto _ : state) {
        int batch_status = 0, floor_status = 0;
        double batch_time = 0, floor_time = 0;
        if (batch_first) batch_time = batch_seconds(set, 1, batch_status);
        floor_time = seconds_of(FLOOR_PATH, set.prepared(), floor_arguments, floor_status);
        if (!batch_first) batch_time = batch_seconds(set, 1, batch_status);
        batch_first = !batch_first;
        if (batch_status != 0 || floor_status != 0) {
            state.SkipWithError(
                ("exit status " + std::to_string(batch_status) + ", floor " + std::to_string(floor_status))
                    .c_str());
            return;
        }
        state.SetIterationTime(batch_time);
        batch_times.push_back(batch_time);
        floor_times.push_back(floor_time);
    }
    state.counters["batch_s"] = median(batch_times);
    state.counters["floor_s"] = median(floor_times);
    state.counters["ratio"] = median(batch_times) / median(floor_times);
}

void against_floor(benchmark::State &state) {
    const input_set set;
    versus_floor(state, set,
                 {test_support::program_path("train_step"), set.prepared(), std::to_string(input_count)});
}

// -j 1 against the floor of a fresh folder per run, with TMPDIR and the
// results in one place: what a runner adds to a fresh folder, such as the
// move of each result and the removal of each scratch folder.
void fresh_floor(benchmark::State &state, const std::string &place) {
    const input_set set(place);
    std::string saved = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", set.tmpdir().c_str(), 1);
    versus_floor(state, set,
                 {test_support::program_path("train_step"), set.prepared(), std::to_string(input_count),
                  set.inputs()});
    if (saved.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", saved.c_str(), 1);
}

// 5,000 inputs with -j 1: the runs inside batch_run's worker against the
// floor of a fresh folder per run (each input copied in and the program
// started there), and the same batch with every run a separate process, in
// turn in each iteration; TMPDIR and the results in the system's temporary
// folder. ratio is the runs inside against the floor, separate_ratio the
// separate processes against it.
void inside_against_copy_floor(benchmark::State &state) {
    const input_set set(fs::temp_directory_path().string(), 5000);
    std::string saved = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", set.tmpdir().c_str(), 1);
    std::vector<double> inside, floor, separate;
    for (auto _ : state) {
        int inside_status = 0, floor_status = 0, separate_status = 0;
        inside.push_back(batch_seconds(set, 1, inside_status));
        floor.push_back(seconds_of(FLOOR_PATH, set.prepared(),
                                   {test_support::program_path("train_step"), set.prepared(),
                                    std::to_string(set.count()), set.inputs()},
                                   floor_status));
        separate.push_back(batch_seconds(set, 1, separate_status, {"--separate-processes"}));
        if (inside_status != 0 || floor_status != 0 || separate_status != 0) {
            state.SkipWithError("a batch or the floor failed");
            break;
        }
        state.SetIterationTime(inside.back());
    }
    if (saved.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", saved.c_str(), 1);
    if (inside.empty() || floor.size() != separate.size()) return;
    state.counters["inside_us_per_run"] = median(inside) / set.count() * 1e6;
    state.counters["floor_us_per_run"] = median(floor) / set.count() * 1e6;
    state.counters["separate_us_per_run"] = median(separate) / set.count() * 1e6;
    state.counters["ratio"] = median(inside) / median(floor);
    state.counters["separate_ratio"] = median(separate) / median(floor);
    state.counters["goal"] = 0.2;
}

bool on_tmpfs(const std::string &place) {
    struct statfs info;
    constexpr long tmpfs_magic = 0x01021994;
    return statfs(place.c_str(), &info) == 0 && static_cast<long>(info.f_type) == tmpfs_magic;
}

// N floor loops at once, 10,000 runs between them: what the machine itself
// gains from N cores, which a shared machine's other load limits too.
double parallel_floor_seconds(const input_set &set, unsigned loops, int &status) {
    const test_support::child_watch watch;
    auto begin = std::chrono::steady_clock::now();
    std::vector<pid_t> children;
    for (unsigned i = 0; i < loops; ++i)
        children.push_back(start(
            watch, FLOOR_PATH, set.prepared(),
            {test_support::program_path("train_step"), set.prepared(), std::to_string(input_count / loops)}));
    status = all_succeed(watch, children) ? 0 : 1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// Each iteration runs the batch with -j 1, 2, 4, ... up to `most` in turn,
// and as many floor loops at once; per_core_jN is the speedup over -j 1
// divided by N, floor_per_core_jN the same for the floor loops.
void scaling(benchmark::State &state, unsigned most) {
    const input_set set;
    std::vector<unsigned> jobs;
    for (unsigned j = 1; j <= most; j *= 2) jobs.push_back(j);
    if (jobs.back() != most) jobs.push_back(most);
    std::vector<std::vector<double>> times(jobs.size()), floor_times(jobs.size());
    for (auto _ : state) {
        double total = 0;
        for (size_t i = 0; i < jobs.size(); ++i) {
            int status = 0, floor_status = 0;
            double time = batch_seconds(set, jobs[i], status);
            floor_times[i].push_back(parallel_floor_seconds(set, jobs[i], floor_status));
            if (status != 0 || floor_status != 0) {
                state.SkipWithError(("-j " + std::to_string(jobs[i]) + " failed").c_str());
                return;
            }
            times[i].push_back(time);
            total += time;
        }
        state.SetIterationTime(total);
    }
    double one = median(times[0]), floor_one = median(floor_times[0]);
    for (size_t i = 1; i < jobs.size(); ++i) {
        std::string j = std::to_string(jobs[i]);
        state.counters["runs_per_s_j" + j] = input_count / median(times[i]);
        state.counters["per_core_j" + j] = one / median(times[i]) / jobs[i];
        state.counters["floor_per_core_j" + j] = floor_one / median(floor_times[i]) / jobs[i];
    }
    state.counters["runs_per_s_j1"] = input_count / one;
}

void register_all() {
    benchmark::RegisterBenchmark("batch_run/inside_5000_vs_copy_floor", inside_against_copy_floor)
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("batch_run/j1_vs_floor", against_floor)
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    // A tmpfs (/dev/shm where there is one) and a disk (the folder the
    // benchmark runs in, where it is not a tmpfs).
    std::string disk = fs::current_path().string();
    if (on_tmpfs("/dev/shm"))
        benchmark::RegisterBenchmark("batch_run/j1_vs_fresh_folder_floor/tmpfs", fresh_floor, "/dev/shm")
            ->Iterations(3)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    if (!on_tmpfs(disk))
        benchmark::RegisterBenchmark("batch_run/j1_vs_fresh_folder_floor/disk", fresh_floor, disk)
            ->Iterations(3)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    unsigned most = std::min(8u, usable_cores());
    if (most > 1)
        benchmark::RegisterBenchmark("batch_run/scaling", scaling, most)
            ->Iterations(3)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
}

[[maybe_unused]] const bool registered = (register_all(), true);

} // namespace
