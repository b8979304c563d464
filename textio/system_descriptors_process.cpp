// The calls that end the process and write its standard streams, of the
// platform layers on C descriptors (Linux, WASI): a file of their own, so
// that a build running programs inside another process (the fuzz targets)
// links its own in their place.
#include "textio/system.h"

#include <unistd.h>

namespace textio::sys {

void write_standard_output(const char *bytes, size_t count) {
    write_all(standard_output, bytes, count);
}

void write_standard_error(const char *bytes, size_t count) {
    write_all(standard_error, bytes, count);
}

void exit_process(int status) {
    _exit(status);
}

} // namespace textio::sys
