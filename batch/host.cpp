// The host every call goes through: the system's own (host_linux.cpp or
// host_windows.cpp gives it), or the double a test puts in its place.
#include "batch/host.h"

namespace batch {

namespace {
host *current = nullptr;
}

host &sys() {
    return current != nullptr ? *current : system_host();
}

void use_host(host &replacement) {
    current = &replacement;
}

} // namespace batch
