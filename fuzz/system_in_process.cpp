// The fuzz build's own part of the platform layer: in place of the POSIX
// file that ends the process and writes its standard streams, these calls
// keep a program that runs inside the fuzzing process from ending it. While
// a program runs, what it writes to standard output and error is captured
// and its end is thrown to run_program as a program_exit; outside a run they
// do what the POSIX layer does.
#include "fuzz/in_process.h"
#include "textio/system.h"

#include <unistd.h>

namespace textio::sys {

namespace {

void write_or_capture(int stream, const char *bytes, size_t count) {
    if (fuzz::program_running()) {
        fuzz::capture_standard_stream(stream, bytes, count);
        return;
    }
    while (count > 0) {
        ssize_t n = ::write(stream, bytes, count);
        if (n <= 0) return;
        bytes += n;
        count -= static_cast<size_t>(n);
    }
}

} // namespace

void write_standard_output(const char *bytes, size_t count) {
    write_or_capture(STDOUT_FILENO, bytes, count);
}

void write_standard_error(const char *bytes, size_t count) {
    write_or_capture(STDERR_FILENO, bytes, count);
}

// Never on the user-break road here: the targets send no signal.
void exit_process(int status) {
    if (fuzz::program_running()) throw fuzz::program_exit{status};
    _exit(status);
}

} // namespace textio::sys
