#include "textio/system_descriptors.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace textio::sys {

namespace {

struct error_mapping {
    int os_error;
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

// The error behind the latest refused call, for the human line only.
int last_error = 0;

// The system says "no such entry" both for a missing file and for a missing
// folder on its path; the run-time errors tell the two apart.
bool folder_missing(const char *name) {
    const char *slash = std::strrchr(name, '/');
    if (slash == nullptr) return false;
    std::array<char, 256> folder{};
    size_t length =
        std::min<size_t>(slash == name ? 1 : static_cast<size_t>(slash - name), folder.size() - 1);
    std::memcpy(folder.data(), name, length);
    struct stat info;
    return stat(folder.data(), &info) != 0 || !S_ISDIR(info.st_mode);
}

// Closes a handle just opened and refuses the open with `error`.
uint16_t give_back(int fd, int error) {
    ::close(fd);
    errno = error;
    return refused(operation::open);
}

// A channel keeps a 16-bit handle: one beyond that counts as too many files.
uint16_t take_handle(int fd, uint16_t &handle) {
    if (fd > UINT16_MAX) return give_back(fd, EMFILE);
    handle = static_cast<uint16_t>(fd);
    return 0;
}

} // namespace

uint16_t refused(operation op, int counted_as) {
    last_error = errno;
    return error_code(counted_as != 0 ? counted_as : last_error, op);
}

uint16_t error_code(int os_error, operation op) {
    os_error = counted_error(os_error);
    for (const error_mapping &entry : error_table)
        if (entry.os_error == os_error)
            return entry.code != 0 ? entry.code : io_error_by_operation[static_cast<int>(op)];
    return 162; // any other refusal: a general failure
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

uint16_t open_read(const char *name, uint16_t &handle) {
    int fd = retried([&] { return ::open(name, O_RDONLY | O_CLOEXEC); });
    if (fd < 0) {
        int error = errno;
        int counted_as = error == ENOENT && folder_missing(name) ? ENOTDIR : 0;
        errno = error;
        return refused(operation::open, counted_as);
    }
    struct stat info;
    if (retried([&] { return fstat(fd, &info); }) != 0) return give_back(fd, errno);
    // A folder is not a file: refused as the system refuses writing to one.
    if (S_ISDIR(info.st_mode)) return give_back(fd, EISDIR);
    return take_handle(fd, handle);
}

// An existing file is opened before it is looked at and emptied only after,
// so the file that was checked is the one emptied, whatever happens to the
// name. A file this call creates is new and empty, and writable through its
// handle whatever the creation mask left of its mode.
uint16_t open_write(const char *name, uint16_t &handle, bool &device, bool &created) {
    int fd = retried([&] { return ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); });
    created = fd >= 0;
    if (fd >= 0) {
        device = false;
        return take_handle(fd, handle);
    }
    if (errno == EEXIST) fd = retried([&] { return ::open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666); });
    // Creating the file leaves only a folder on its path to be missing.
    if (fd < 0) return refused(operation::open, errno == ENOENT ? ENOTDIR : 0);
    struct stat info;
    if (retried([&] { return fstat(fd, &info); }) != 0) return give_back(fd, errno);
    bool file = S_ISREG(info.st_mode);
    if (file && !may_write_existing(info)) return give_back(fd, EACCES);
    if (file && retried([&] { return ftruncate(fd, 0); }) != 0) return give_back(fd, errno);
    device = S_ISCHR(info.st_mode);
    return take_handle(fd, handle);
}

bool is_character_device(uint16_t handle) {
    struct stat info;
    return retried([&] { return fstat(handle, &info); }) == 0 && S_ISCHR(info.st_mode);
}

uint16_t read_block(uint16_t handle, uint8_t *bytes, uint16_t count, uint16_t &got) {
    ssize_t n = retried([&] { return ::read(handle, bytes, count); }, handle, POLLIN);
    got = n > 0 ? static_cast<uint16_t>(n) : 0;
    return n < 0 ? refused(operation::read) : 0;
}

uint16_t write_block(uint16_t handle, const uint8_t *bytes, uint16_t count, bool device) {
    while (count > 0) {
        ssize_t n = retried([&] { return ::write(handle, bytes, count); }, handle, POLLOUT);
        if (n < 0) return refused(operation::write);
        if (device) return 0;
        if (n == 0) { // the system took nothing and said nothing: the disk is full
            last_error = ENOSPC;
            return 101;
        }
        bytes += n;
        count = static_cast<uint16_t>(count - n);
    }
    return 0;
}

uint16_t close_handle(uint16_t handle) {
    // An interrupted close has still released the handle: only a close that
    // would block is made again.
    int result = retried([&] {
        int closed = ::close(handle);
        return closed < 0 && errno == EINTR ? 0 : closed;
    });
    return result < 0 ? refused(operation::close) : 0;
}

file_facts look_up_file(const char *name) {
    file_facts facts;
    struct stat info;
    if (lstat(name, &info) != 0) return facts;
    facts.exists = true;
    facts.symbolic_link = S_ISLNK(info.st_mode);
    if (facts.symbolic_link && stat(name, &info) != 0) return facts;
    facts.target_exists = true;
    facts.regular = S_ISREG(info.st_mode);
    facts.owner_may_write = may_write_existing(info);
    facts.readable = access(name, R_OK) == 0;
    return facts;
}

} // namespace textio::sys
