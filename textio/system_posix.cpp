// The platform layer on POSIX systems: the file calls are those of
// system_descriptors.cpp; here are the signals, the standard handles, the
// file modes and the program's name.
#include "textio/system.h"
#include "textio/system_descriptors.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace textio::sys {

namespace {

void (*break_handler)() = nullptr;

void on_signal(int) {
    if (break_handler != nullptr) break_handler();
}

} // namespace

void open_standard_handles() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lower handles are open, so the new one is this one.
        int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null > fd) {
            dup2(null, fd);
            ::close(null);
        }
    }
}

void on_user_break(void (*handler)()) {
    break_handler = handler;
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    // A closed pipe on standard output, or a file grown to the size limit, is
    // a refused write, not a killed process.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

void exit_process(int status) {
    _exit(status);
}

const char *program_name() {
    return program_invocation_short_name;
}

// A file whose owner may not write it is read-only for everyone, the
// superuser included, and stays as it is.
bool may_write_existing(const struct stat &info) {
    return (info.st_mode & S_IWUSR) != 0;
}

int counted_error(int os_error) {
    return os_error;
}

} // namespace textio::sys
