// The fuzz build's own part of the platform layer: in place of the file on C
// descriptors that ends the process and writes its standard streams, these calls
// keep a program that runs inside the fuzzing process from ending it. While
// a program runs, what it writes to standard output and error is captured
// and its end is thrown to run_program as a program_exit; outside a run they
// do what that file does, through the library's one write loop.
#include "fuzz/in_process.h"
#include "textio/system.h"

#include <unistd.h>

namespace textio::sys {

namespace {

void write_or_capture(uint16_t stream, const char *bytes, size_t count) {
    if (fuzz::program_running()) {
        fuzz::capture_standard_stream(stream, bytes, count);
        return;
    }
    write_all(stream, bytes, count);
}

} // namespace

void write_standard_output(const char *bytes, size_t count) {
    write_or_capture(standard_output, bytes, count);
}

void write_standard_error(const char *bytes, size_t count) {
    write_or_capture(standard_error, bytes, count);
}

// Never on the user-break road here: the targets send no signal.
void exit_process(int status) {
    if (fuzz::program_running()) throw fuzz::program_exit{status};
    _exit(status);
}

} // namespace textio::sys
