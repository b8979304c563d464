// Inside the POSIX platform layer: what its two files share (the retrying of
// a call), and its table from the system's error numbers to run-time error
// numbers, open to the test that holds it row by row.
#pragma once

#include <cerrno>
#include <cstdint>
#include <poll.h>

namespace textio::sys {

enum class operation : uint8_t { open, read, write, close };

// The run-time error number for a refused call (errno), by what was asked.
uint16_t error_code(int os_error, operation op);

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

} // namespace textio::sys
