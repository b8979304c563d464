#include "textio/system_descriptors.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace textio::sys {

namespace {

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

uint16_t take_handle(int fd, uint16_t &handle) {
    if (!fits_a_channel(fd)) return give_back(fd, EMFILE);
    handle = static_cast<uint16_t>(fd);
    return 0;
}

} // namespace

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

uint16_t write_some(uint16_t handle, const uint8_t *bytes, size_t count, size_t &taken) {
    ssize_t n = retried([&] { return ::write(handle, bytes, count); }, handle, POLLOUT);
    taken = n > 0 ? static_cast<size_t>(n) : 0;
    return n < 0 ? refused(operation::write) : 0;
}

uint16_t refuse_full_disk() {
    errno = ENOSPC;
    return refused(operation::write);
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
