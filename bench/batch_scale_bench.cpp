// batch_run over a set of 200,000 and of 1,000,000 small train inputs, a
// thousand a folder as a real test set spreads them, with as many jobs as
// cores: the time of the batch, and the peak memory of the largest process
// it is made of (batch_run's main process or a worker; train_step's own is
// far below either). Minutes of a machine's time and gigabytes of disk, so
// it runs only when asked: `bench/batch_scale_bench` or the bench_scale target.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/program_run.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;

constexpr long per_folder = 1000;

void write_small(const std::string &path, const std::string &text) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("cannot write " + path);
    close(fd);
}

// `count` inputs, the example's schedule with distances 0 to 29, under a
// new folder in the system's temporary folder, with a TMPDIR beside them.
class scale_set {
  public:
    explicit scale_set(long count) {
        root_ = fs::temp_directory_path().string() + "/batch-scale-XXXXXX";
        if (mkdtemp(root_.data()) == nullptr) throw std::runtime_error("cannot make a folder");
        fs::create_directory(tmpdir());
        for (long i = 0; i < count; ++i) {
            std::string folder = inputs() + "/" + std::to_string(i / per_folder);
            if (i % per_folder == 0) fs::create_directories(folder);
            write_small(folder + "/" + std::to_string(i) + ".in",
                        std::to_string(i % 30) + "\r\n2\r\n5 4\r\n5 2\r\n");
        }
    }
    ~scale_set() { test_support::remove_folder(root_); }
    scale_set(const scale_set &) = delete;
    scale_set &operator=(const scale_set &) = delete;
    std::string inputs() const { return root_ + "/inputs"; }
    std::string results() const { return root_ + "/results"; }
    std::string tmpdir() const { return root_ + "/tmp"; }

  private:
    std::string root_;
};

struct batch_end {
    double seconds = 0;
    long peak_kb = 0;
    bool good = false;
};

// batch_run with its streams on /dev/null; the peak is the largest of the
// process and of every process it waited for.
batch_end run_batch(const scale_set &set) {
    std::string tmpdir = "TMPDIR=" + set.tmpdir();
    std::vector<char *> environment{tmpdir.data()};
    for (char **variable = environ; *variable != nullptr; ++variable)
        if (std::string(*variable).rfind("TMPDIR=", 0) != 0) environment.push_back(*variable);
    environment.push_back(nullptr);
    std::vector<std::string> words{BATCH_RUN_PATH, "train_step", set.inputs(), "-o", set.results(), "-q"};
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {0, 1, 2})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    batch_end end;
    auto begin = std::chrono::steady_clock::now();
    pid_t child = -1;
    int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return end;
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0) {
    }
    end.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    end.peak_kb = usage.ru_maxrss;
    end.good = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return end;
}

void scale(benchmark::State &state) {
    long count = state.range(0);
    scale_set set(count);
    batch_end end;
    for (auto _ : state) {
        end = run_batch(set);
        if (!end.good) state.SkipWithError("batch_run failed");
        state.SetIterationTime(end.seconds);
    }
    state.counters["peak_MB"] = static_cast<double>(end.peak_kb) / 1024;
    state.counters["runs_per_s"] = static_cast<double>(count) / end.seconds;
}

BENCHMARK(scale)
    ->Name("batch_run/scale")
    ->Arg(200'000)
    ->Arg(1'000'000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace
