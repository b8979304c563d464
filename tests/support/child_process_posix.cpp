#include "tests/support/child_process.h"
#include "tests/support/child_wait.h"
#include "tests/support/program_run.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace test_support {

namespace {

// Starts the program at `path` with no arguments; in a build for another
// machine, through that machine's emulator.
[[noreturn]] void exec_program(const std::string &path) {
#ifdef PROGRAM_EMULATOR
    std::vector<const char *> command = {PROGRAM_EMULATOR};
    command.push_back(path.c_str());
    command.push_back(nullptr);
    execvp(command[0], const_cast<char *const *>(command.data()));
#else
    execl(path.c_str(), path.c_str(), static_cast<char *>(nullptr));
#endif
    _exit(127);
}

} // namespace

std::string make_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "textio-run-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

int run_child_process(const child &what, const std::string &folder, const std::string &out_path,
                      const std::string &err_path) {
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
        if (what.body == nullptr) exec_program(what.program);
        what.body();
        _exit(0);
    }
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
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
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
