#include "textio/system.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace textio::sys {

namespace {

// The error behind the latest refused call, for the human line only.
int last_error = 0;

struct error_mapping {
    int os_error;
    uint16_t code;
};

// Errors of input/output are numbered by direction; the rest by kind.
constexpr uint16_t io_error_by_operation[] = {162, 161, 160, 162};

constexpr std::array<error_mapping, 16> error_table{{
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
    {ENOSPC, 101},
    {EDQUOT, 101},
    {EFBIG, 101},
    {EIO, 0}, // by operation
}};

// `counted_as` numbers the refusal as another error would be, when the
// system's own error is too coarse; its words stay the system's.
uint16_t refused(operation op, int counted_as = 0) {
    last_error = errno;
    return error_code(counted_as != 0 ? counted_as : last_error, op);
}

// An interrupted or would-block call is tried again, not reported.
bool try_again(int fd, short events) {
    if (errno == EINTR) return true;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd wait{fd, events, 0};
        poll(&wait, 1, -1);
        return true;
    }
    return false;
}

void (*break_handler)() = nullptr;

void on_signal(int) {
    if (break_handler != nullptr) break_handler();
}

void write_all(int fd, const char *bytes, size_t count) {
    while (count > 0) {
        ssize_t n = ::write(fd, bytes, count);
        if (n < 0 && try_again(fd, POLLOUT)) continue;
        if (n <= 0) return;
        bytes += n;
        count -= static_cast<size_t>(n);
    }
}

} // namespace

uint16_t error_code(int os_error, operation op) {
    for (const error_mapping &entry : error_table)
        if (entry.os_error == os_error)
            return entry.code != 0 ? entry.code : io_error_by_operation[static_cast<int>(op)];
    return 162; // any other refusal: a general failure
}

// The system says "no such entry" both for a missing file and for a missing
// folder on its path; the run-time errors tell the two apart.
static bool folder_missing(const char *name) {
    const char *slash = std::strrchr(name, '/');
    if (slash == nullptr) return false;
    std::array<char, 256> folder{};
    size_t length =
        std::min<size_t>(slash == name ? 1 : static_cast<size_t>(slash - name), folder.size() - 1);
    std::memcpy(folder.data(), name, length);
    struct stat info;
    return stat(folder.data(), &info) != 0 || !S_ISDIR(info.st_mode);
}

// A channel keeps a 16-bit handle: one beyond that counts as too many files.
static uint16_t take_handle(int fd, uint16_t &handle) {
    if (fd > UINT16_MAX) {
        ::close(fd);
        errno = EMFILE;
        return refused(operation::open);
    }
    handle = static_cast<uint16_t>(fd);
    return 0;
}

uint16_t open_read(const char *name, uint16_t &handle) {
    int fd;
    do fd = ::open(name, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        int error = errno;
        int counted_as = error == ENOENT && folder_missing(name) ? ENOTDIR : 0;
        errno = error;
        return refused(operation::open, counted_as);
    }
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        // A folder is not a file: refused as the system refuses writing to one.
        ::close(fd);
        errno = EISDIR;
        return refused(operation::open);
    }
    return take_handle(fd, handle);
}

uint16_t open_write(const char *name, uint16_t &handle) {
    // A file whose owner may not write it is read-only for everyone, the
    // superuser included, and stays as it is.
    struct stat info;
    if (stat(name, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0) {
        errno = EACCES;
        return refused(operation::open);
    }
    int fd;
    do fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    // Creating the file leaves only a folder on its path to be missing.
    if (fd < 0) return refused(operation::open, errno == ENOENT ? ENOTDIR : 0);
    return take_handle(fd, handle);
}

bool is_character_device(uint16_t handle) {
    struct stat info;
    return fstat(handle, &info) == 0 && S_ISCHR(info.st_mode);
}

uint16_t read_block(uint16_t handle, uint8_t *bytes, uint16_t count, uint16_t &got) {
    got = 0;
    for (;;) {
        ssize_t n = ::read(handle, bytes, count);
        if (n >= 0) {
            got = static_cast<uint16_t>(n);
            return 0;
        }
        if (!try_again(handle, POLLIN)) return refused(operation::read);
    }
}

uint16_t write_block(uint16_t handle, const uint8_t *bytes, uint16_t count, bool device) {
    while (count > 0) {
        ssize_t n = ::write(handle, bytes, count);
        if (n < 0) {
            if (try_again(handle, POLLOUT)) continue;
            return refused(operation::write);
        }
        if (device) return 0;
        if (n == 0) return 101;
        bytes += n;
        count = static_cast<uint16_t>(count - n);
    }
    return 0;
}

uint16_t close_handle(uint16_t handle) {
    // An interrupted close has still released the handle: nothing to retry.
    if (::close(handle) < 0 && errno != EINTR) return refused(operation::close);
    return 0;
}

void write_standard_output(const char *bytes, size_t count) {
    write_all(STDOUT_FILENO, bytes, count);
}
void write_standard_error(const char *bytes, size_t count) {
    write_all(STDERR_FILENO, bytes, count);
}

void on_user_break(void (*handler)()) {
    break_handler = handler;
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    // A closed pipe on standard output is a refused write, not a killed process.
    signal(SIGPIPE, SIG_IGN);
}

void exit_process(int status) {
    _exit(status);
}

int last_error_number() {
    return last_error;
}

const char *error_text(int os_error) {
    return strerror(os_error);
}

const char *program_name() {
    return program_invocation_short_name;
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
    facts.owner_may_write = (info.st_mode & S_IWUSR) != 0;
    facts.readable = access(name, R_OK) == 0;
    return facts;
}

} // namespace textio::sys
