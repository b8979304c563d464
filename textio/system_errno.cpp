/*
 * Turns a C error number into a run-time error number by a table search, and separately into a
 * portable kind with the system's words; neither path reads errno itself.
 */
#include "textio/system_errno.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace textio::sys {

namespace {

struct error_mapping {
    int os_error;
    // Zero marks a row whose number depends on the operation.
    uint16_t code;
};

// Errors of input/output are numbered by direction; the rest by kind.
constexpr uint16_t io_error_by_operation[] = {162, 161, 160, 162};

constexpr std::array<error_mapping, 17> error_table{{
    {ENOENT, 2},
    {ENOTDIR, 3},
    {ENAMETOOLONG, 3},
    {ELOOP, 3},
    {EMFILE, 4},
    {ENFILE, 4},
    {EACCES, 5},
    {EPERM, 5},
    {EISDIR, 5},
    {ETXTBSY, 5},
    {EROFS, 150},
    {ENXIO, 152},
    {ENODEV, 152},
    {ENOSPC, 101},
    {EDQUOT, 101},
    {EFBIG, 101},
    {EIO, 0}, // by operation
}};

} // namespace

// EIO on a read finds code 0, so index 1 gives 161; the operation's order must match that array.
uint16_t error_code(int os_error, operation op) {
    for (const error_mapping &entry : error_table)
        if (entry.os_error == os_error)
            return entry.code != 0 ? entry.code : io_error_by_operation[static_cast<int>(op)];
    return 162; // any other refusal: a general failure
}

refusal refusal_of(int os_error) {
    refusal what;
    switch (os_error) {
    // No error returns early, since strerror has words even for zero.
    case 0:
        return what;
    case ENOENT:
    case ENOTDIR:
        what.kind = refusal_kind::missing;
        break;
    case EACCES:
    case EPERM:
        what.kind = refusal_kind::denied;
        break;
    default:
        what.kind = refusal_kind::other;
    }
    const char *words = strerror(os_error);
    // Longer words are cut, leaving the array's last byte untouched.
    size_t length = std::min(std::strlen(words), what.words.size() - 1);
    std::memcpy(what.words.data(), words, length);
    return what;
}

} // namespace textio::sys
