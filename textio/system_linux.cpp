// The platform layer on Linux: the file calls are the POSIX ones of
// system_descriptors.cpp, the end of the process and the standard streams
// those of system_descriptors_process.cpp; here are the signals, the
// standard handles, the file modes and the program's name, which the C
// libraries of Linux keep (the base of the name the program was started
// under) and POSIX does not offer.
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

// A pipe whose other end is closed at once: its read end gives end of file,
// its write end refuses every write (the broken-pipe signal is ignored). So
// it is a standard handle that no byte of the run can reach a file through.
int dead_pipe_end(bool read_end) {
    int ends[2];
    if (pipe(ends) != 0) return -1;
    ::close(ends[read_end ? 1 : 0]);
    return ends[read_end ? 0 : 1];
}

} // namespace

uint16_t open_standard_handles() {
    for (int fd = standard_input; fd <= standard_error; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lower handles are open, so the new one is this one, or above.
        int stand_in = ::open("/dev/null", fd == standard_input ? O_RDONLY : O_WRONLY);
        struct stat info;
        // Whatever stands under the name must be a device, never a file.
        if (stand_in >= 0 && (fstat(stand_in, &info) != 0 || !S_ISCHR(info.st_mode))) {
            ::close(stand_in);
            stand_in = -1;
        }
        if (stand_in < 0) stand_in = dead_pipe_end(fd == standard_input);
        if (stand_in < 0) return refused(operation::open);
        if (stand_in > fd) {
            dup2(stand_in, fd);
            ::close(stand_in);
        }
    }
    return 0;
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

help_conventions help_conventions_here() {
    return {nullptr, "man ", ""};
}

} // namespace textio::sys
