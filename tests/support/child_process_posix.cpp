/*
 * Starts a child with redirected standard streams and turns its end into one int. run_process
 * spawns a program and run_body_process forks to call a function; both build a child_watch before
 * the child exists and hand it to exit_status, which reaps the child or throws at the time limit.
 * As fork copies the test's memory, the calls that carry state into a freshly started child have
 * nothing to do here.
 */
#include "tests/support/child_process.h"
#include "tests/support/child_wait.h"
#include "tests/support/program_run.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace test_support {

namespace {

// The child's exit status (-1 when it died on a signal); a child still running
// at the time limit is killed, and the test fails.
int exit_status(const child_watch &watch, pid_t child) {
    int wait_status = 0;
    switch (watch.wait(child, wait_status)) {
    case child_watch::end::by_itself:
        break;
    case child_watch::end::killed_at_limit:
        throw std::runtime_error("the child ran for " + std::to_string(child_time_limit.count()) +
                                 " s without ending and was killed");
    case child_watch::end::not_a_child:
        throw std::runtime_error("waitpid failed");
    }
    // An exit status lies in 0 to 255, so -1 cannot be mistaken for one: exit(3) gives 3, an abort
    // gives -1.
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

} // namespace

std::string make_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "textio-run-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's in place, so pattern then holds the path to
    // return.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

int run_process(const std::string &path, const std::string &folder, const std::vector<std::string> &arguments,
                const std::string &out_path, const std::string &err_path) {
    std::vector<std::string> command;
#ifdef PROGRAM_EMULATOR
    command = {PROGRAM_EMULATOR};
#endif
    command.push_back(path);
    command.insert(command.end(), arguments.begin(), arguments.end());
    // argv points into the strings of command, so command must be complete before this loop and
    // stay unchanged until the spawn.
    std::vector<char *> argv;
    for (std::string &word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in the order added, so relative output paths are resolved before the child
    // changes folder.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    const child_watch watch;
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    // This thread has SIGCHLD blocked by now, and without this attribute the child would inherit
    // that.
    posix_spawnattr_setsigmask(&attributes, &watch.before());
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // No child exists here, so there is nothing to wait for; a forked child that fails its setup
    // ends with 127 too.
    if (spawned != 0) return 127;
    return exit_status(watch, child);
}

int run_body_process(void (*body)(), const std::string &folder, const std::string &out_path,
                     const std::string &err_path) {
    // Text still buffered would be copied by fork and could be written a second time, into the
    // child's files.
    std::fflush(nullptr);
    const child_watch watch;
    pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        watch.restore_in_child();
        int null_in = open("/dev/null", O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // A child whose streams are not in place would mix its output with the test's.
        if (null_in < 0 || out < 0 || err < 0 || dup2(null_in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(127);
        close(null_in);
        close(out);
        close(err);
        if (chdir(folder.c_str()) != 0) _exit(127);
        body();
        // _exit flushes no stdio buffers and runs no exit handlers, so a body that returns must
        // have flushed its own output.
        _exit(0);
    }
    return exit_status(watch, child);
}

// A forked child has every byte of the test's state.
bool carry_into_child(void *, size_t) {
    return true;
}

void run_child_if_asked(int, char **) {}

std::string missing_file_words() {
    return std::strerror(ENOENT);
}

} // namespace test_support
