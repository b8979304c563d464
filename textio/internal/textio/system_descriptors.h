// Inside the platform layers whose system opens files as numbered
// descriptors of its C library and names a refused call by a C error number
// (errno): Linux and WASI. Their numbers differ, but the calls, the names and
// what they mean agree, so system_descriptors.cpp makes the file calls of
// both and system_descriptors_process.cpp ends the process and writes its
// standard streams; each platform's own file answers the questions at the end.
#pragma once

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/stat.h>

#include "textio/system.h"

namespace textio::sys {

// Keeps the latest call's refusal (errno) for last_refusal and numbers it;
// `counted_as` numbers it as another error would be, when the system's own
// error is too coarse (its words stay the system's).
uint16_t refused(operation op, int counted_as = 0);

// The portable kind of a refusal and the system's own words for it.
refusal refusal_of(int os_error);

inline bool would_block(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

// A call that keeps saying it would block is refused after this many tries.
constexpr int busy_tries = 100;
constexpr int busy_pause_ms = 10;

// Makes `call` until it succeeds (a result of 0 or more) or meets an error
// that another try would not mend. An interrupted call is made again at once;
// one that would block, once its handle is ready (`fd`, `ready`), or after a
// short pause when it has no handle to wait for.
template <class Call> auto retried(Call call, int fd = -1, short ready = 0) {
    for (int busy = 1;;) {
        auto result = call();
        if (result >= 0) return result;
        if (errno == EINTR) continue;
        if (!would_block(errno) || busy++ == busy_tries) return result;
        if (fd >= 0) {
            pollfd wait{fd, ready, 0};
            poll(&wait, 1, -1);
        } else {
            poll(nullptr, 0, busy_pause_ms);
        }
    }
}

// A channel keeps a 16-bit handle: a descriptor beyond that counts as too
// many files.
constexpr bool fits_a_channel(int fd) {
    return fd >= 0 && fd <= UINT16_MAX;
}

// Whether an existing file, as its handle describes it, may be emptied and
// written; also the human line's word on its owner's write permission.
bool may_write_existing(const struct stat &info);

// The error number a refusal counts as: the system's own, unless the system
// has a number of its own for a failure that a common one already names.
int counted_error(int os_error);

} // namespace textio::sys
