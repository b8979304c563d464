// Whole-process runs for the benchmarks: a fresh folder holding one input
// file, and a program started there with its streams on /dev/null.
#pragma once

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/child_wait.h"

namespace bench_support {

// The programs are built into PROGRAM_DIR.
inline std::string program_path(const std::string &program) {
    return std::string(PROGRAM_DIR) + "/" + program;
}

// A folder of its own holding one file, removed at the end of the benchmark.
class run_folder {
  public:
    run_folder(const std::string &file_name, const std::string &contents) {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
        std::ofstream(path_ + "/" + file_name, std::ios::binary) << contents;
    }
    ~run_folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    run_folder(const run_folder &) = delete;
    run_folder &operator=(const run_folder &) = delete;
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

// Runs `path` in `folder` with the given arguments; gives the exit status, or
// -1 when it could not be run, died on a signal or ran past the time limit.
inline int run_process(const std::string &path, const std::string &folder,
                       std::vector<std::string> arguments = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char *> argv{const_cast<char *>(path.c_str())};
    for (std::string &argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    char *envp[] = {nullptr};
    const test_support::child_watch watch;
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setsigmask(&attributes, &watch.before());
    pid_t child = 0;
    int spawned = posix_spawn(&child, path.c_str(), &actions, &attributes, argv.data(), envp);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (watch.wait(child, status) != test_support::child_watch::end::by_itself) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace bench_support
