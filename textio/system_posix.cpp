#include "textio/system_posix.h"
#include "textio/system.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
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

// `counted_as` numbers the refusal as another error would be, when the
// system's own error is too coarse; its words stay the system's.
uint16_t refused(operation op, int counted_as = 0) {
    last_error = errno;
    return error_code(counted_as != 0 ? counted_as : last_error, op);
}

void (*break_handler)() = nullptr;

void on_signal(int) {
    if (break_handler != nullptr) break_handler();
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

// Closes a handle just opened and refuses the open with `error`.
static uint16_t give_back(int fd, int error) {
    ::close(fd);
    errno = error;
    return refused(operation::open);
}

// A channel keeps a 16-bit handle: one beyond that counts as too many files.
static uint16_t take_handle(int fd, uint16_t &handle) {
    if (fd > UINT16_MAX) return give_back(fd, EMFILE);
    handle = static_cast<uint16_t>(fd);
    return 0;
}

// A pipe whose other end is closed at once: its read end gives end of file,
// its write end refuses every write (the broken-pipe signal is ignored). So
// it is a standard handle that no byte of the run can reach a file through.
static int dead_pipe_end(bool read_end) {
    int ends[2];
    if (pipe(ends) != 0) return -1;
    ::close(ends[read_end ? 1 : 0]);
    return ends[read_end ? 0 : 1];
}

uint16_t open_standard_handles() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lower handles are open, so the new one is this one, or above.
        int stand_in = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        struct stat info;
        // Whatever stands under the name must be a device, never a file.
        if (stand_in >= 0 && (fstat(stand_in, &info) != 0 || !S_ISCHR(info.st_mode))) {
            ::close(stand_in);
            stand_in = -1;
        }
        if (stand_in < 0) stand_in = dead_pipe_end(fd == 0);
        if (stand_in < 0) return refused(operation::open);
        if (stand_in > fd) {
            dup2(stand_in, fd);
            ::close(stand_in);
        }
    }
    return 0;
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
    // A file whose owner may not write it is read-only for everyone, the
    // superuser included, and stays as it is.
    if (file && (info.st_mode & S_IWUSR) == 0) return give_back(fd, EACCES);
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

void on_user_break(void (*handler)()) {
    break_handler = handler;
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    // A closed pipe on standard output, or a file grown to the size limit, is
    // a refused write, not a killed process.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

refusal last_refusal() {
    refusal what;
    switch (last_error) {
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
    const char *words = strerror(last_error);
    size_t length = std::min(std::strlen(words), what.words.size() - 1);
    std::memcpy(what.words.data(), words, length);
    return what;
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
