// The refusals of the platform layers on C descriptors (Linux, WASI): the
// table from C error numbers to run-time error numbers, the latest refusal
// and its words. A file of its own, so that a layer that keeps its files in
// memory (the programs run inside another process) refuses in the same
// numbers and words as the files on disk.
#include "textio/system_descriptors.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace textio::sys {

namespace {

// A row of one number.
constexpr error_mapping row(int os_error, uint16_t code) {
    return {static_cast<uint32_t>(os_error), static_cast<uint32_t>(os_error), code};
}

constexpr std::array<error_mapping, 17> errors{{
    row(ENOENT, 2), row(ENOTDIR, 3), row(ENAMETOOLONG, 3), row(ELOOP, 3), row(EMFILE, 4), row(ENFILE, 4),
    row(EACCES, 5), row(EPERM, 5), row(EISDIR, 5), row(ETXTBSY, 5), row(EROFS, 150), row(ENXIO, 152),
    row(ENODEV, 152), row(ENOSPC, 101), row(EDQUOT, 101), row(EFBIG, 101), row(EIO, 0), // by operation
}};

// The error behind the latest refused call, for the human line only.
int last_error = 0;

} // namespace

std::span<const error_mapping> error_table() {
    return errors;
}

uint16_t refused(operation op, int counted_as) {
    last_error = errno;
    return error_code(static_cast<uint32_t>(counted_error(counted_as != 0 ? counted_as : last_error)), op);
}

refusal refusal_of(int os_error) {
    refusal what;
    switch (counted_error(os_error)) {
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
    size_t length = std::min(std::strlen(words), what.words.size() - 1);
    std::memcpy(what.words.data(), words, length);
    return what;
}

refusal last_refusal() {
    return refusal_of(last_error);
}

// A file is kept from being written by its mode, the owner's write bit.
const char *unwritable_file_advice(bool readable) {
    return readable ? "the file exists and its owner has no write permission; make it writable or remove it"
                    : "its owner has neither read nor write permission";
}

} // namespace textio::sys
