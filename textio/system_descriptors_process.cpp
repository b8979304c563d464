// The calls that end the process and write its standard streams, of the
// platform layers on C descriptors (POSIX, WASI): a file of their own, so that
// a build running programs inside another process (the fuzz targets) links
// its own in their place.
#include "textio/system.h"
#include "textio/system_descriptors.h"

#include <unistd.h>

namespace textio::sys {

namespace {

void write_all(int fd, const char *bytes, size_t count) {
    while (count > 0) {
        ssize_t n = retried([&] { return ::write(fd, bytes, count); }, fd, POLLOUT);
        if (n <= 0) return;
        bytes += n;
        count -= static_cast<size_t>(n);
    }
}

} // namespace

void write_standard_output(const char *bytes, size_t count) {
    write_all(STDOUT_FILENO, bytes, count);
}

void write_standard_error(const char *bytes, size_t count) {
    write_all(STDERR_FILENO, bytes, count);
}

void exit_process(int status) {
    _exit(status);
}

} // namespace textio::sys
