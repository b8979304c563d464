// The operating-system layer for WebAssembly under WASI, through its C
// library. The host hands the program its three standard streams and the
// folders it may use (the current one as "."); there are no signals, so no
// user break reaches the program, and no file modes, so only the host's own
// refusal keeps a file from being written.
#include "textio/system.h"
#include "textio/system_errno.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" char *program_invocation_short_name;

namespace textio::sys {

namespace {

// The error behind the latest refused call, for the human line only.
int last_error = 0;

// A name outside the folders the host handed the program is refused as one
// the system denies; its words stay WASI's.
int counted(int error) {
    return error == ENOTCAPABLE ? EACCES : error;
}

uint16_t refused(operation op, int counted_as = 0) {
    last_error = errno;
    return error_code(counted_as != 0 ? counted_as : counted(last_error), op);
}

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

uint16_t give_back(int fd, int error) {
    ::close(fd);
    errno = error;
    return refused(operation::open);
}

uint16_t take_handle(int fd, uint16_t &handle) {
    if (fd > UINT16_MAX) return give_back(fd, EMFILE);
    handle = static_cast<uint16_t>(fd);
    return 0;
}

void write_all(int fd, const char *bytes, size_t count) {
    while (count > 0) {
        ssize_t n = ::write(fd, bytes, count);
        if (n <= 0) return;
        bytes += n;
        count -= static_cast<size_t>(n);
    }
}

} // namespace

// The host opens the three standard streams for every program; there is no
// null device to put in the place of a missing one.
void open_standard_handles() {}

uint16_t open_read(const char *name, uint16_t &handle) {
    int fd = ::open(name, O_RDONLY);
    if (fd < 0) {
        int error = errno;
        int counted_as = error == ENOENT && folder_missing(name) ? ENOTDIR : 0;
        errno = error;
        return refused(operation::open, counted_as);
    }
    struct stat info;
    if (fstat(fd, &info) != 0) return give_back(fd, errno);
    if (S_ISDIR(info.st_mode)) return give_back(fd, EISDIR);
    return take_handle(fd, handle);
}

uint16_t open_write(const char *name, uint16_t &handle, bool &device) {
    int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
        device = false;
        return take_handle(fd, handle);
    }
    if (errno == EEXIST) fd = ::open(name, O_WRONLY | O_CREAT, 0666);
    if (fd < 0) return refused(operation::open, errno == ENOENT ? ENOTDIR : 0);
    struct stat info;
    if (fstat(fd, &info) != 0) return give_back(fd, errno);
    bool file = S_ISREG(info.st_mode);
    if (file && ftruncate(fd, 0) != 0) return give_back(fd, errno);
    device = S_ISCHR(info.st_mode);
    return take_handle(fd, handle);
}

bool is_character_device(uint16_t handle) {
    struct stat info;
    return fstat(handle, &info) == 0 && S_ISCHR(info.st_mode);
}

uint16_t read_block(uint16_t handle, uint8_t *bytes, uint16_t count, uint16_t &got) {
    ssize_t n = ::read(handle, bytes, count);
    got = n > 0 ? static_cast<uint16_t>(n) : 0;
    return n < 0 ? refused(operation::read) : 0;
}

uint16_t write_block(uint16_t handle, const uint8_t *bytes, uint16_t count, bool device) {
    while (count > 0) {
        ssize_t n = ::write(handle, bytes, count);
        if (n < 0) return refused(operation::write);
        if (device) return 0;
        if (n == 0) {
            last_error = ENOSPC;
            return 101;
        }
        bytes += n;
        count = static_cast<uint16_t>(count - n);
    }
    return 0;
}

uint16_t close_handle(uint16_t handle) {
    return ::close(handle) < 0 ? refused(operation::close) : 0;
}

void write_standard_output(const char *bytes, size_t count) {
    write_all(STDOUT_FILENO, bytes, count);
}
void write_standard_error(const char *bytes, size_t count) {
    write_all(STDERR_FILENO, bytes, count);
}

// No signals: nothing breaks a run, and a closed pipe is a refused write.
void on_user_break(void (*)()) {}

void exit_process(int status) {
    _Exit(status);
}

refusal last_refusal() {
    refusal what = refusal_of(last_error);
    if (counted(last_error) == EACCES) what.kind = refusal_kind::denied;
    return what;
}

// The name the host gave the program, without the ".wasm" of its file.
const char *program_name() {
    static std::array<char, 80> name{};
    if (name[0] == '\0') {
        const char *given = program_invocation_short_name != nullptr ? program_invocation_short_name : "";
        size_t length = std::min(std::strlen(given), name.size() - 1);
        if (length > 5 && std::strcmp(given + length - 5, ".wasm") == 0) length -= 5;
        std::memcpy(name.data(), given, length);
    }
    return name.data();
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
    // WASI reports no modes: what the host refuses is all that is known.
    facts.owner_may_write = true;
    facts.readable = true;
    return facts;
}

} // namespace textio::sys
