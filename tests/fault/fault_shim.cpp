// Fails chosen system calls of a program, for the fault tests. The linker
// sends the program's own calls of the wrapped functions here (--wrap), so
// the shim reaches fully static programs and works under an emulator.
//
// TEXTIO_FAULTS holds a plan: entries "call:N:action" joined by commas. The
// call is open, read, write, close, fstat or ftruncate, N counts the calls of
// that kind from 1 (* is every one), and the action is
//   an errno name (EIO, ENOSPC, ...) or number: the call fails with it and does nothing,
//     except that a close interrupted (EINTR) has released the handle all the
//     same, as the system's close does;
//   short: a read or write moves only the first half of its bytes (rounded up);
//   nothing: a write takes no byte and reports no error, as a full disk may;
//   break: the call is made, then SIGINT is raised before it returns.
// TEXTIO_FAULT_TRACE names a file that gets a line "<call> <name or handle>"
// for every call, faulted or not.
//
// Everything here may run inside the program's signal handler, so it only
// counts, compares and writes.
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

extern "C" {
int __real_open(const char *path, int flags, ...);
int __real_open64(const char *path, int flags, ...);
int __real___open_2(const char *path, int flags);
int __real___open64_2(const char *path, int flags);
int __real_openat(int folder, const char *path, int flags, ...);
int __real_openat64(int folder, const char *path, int flags, ...);
ssize_t __real_read(int fd, void *bytes, size_t count);
ssize_t __real___read_chk(int fd, void *bytes, size_t count, size_t room);
ssize_t __real_write(int fd, const void *bytes, size_t count);
int __real_close(int fd);
int __real_fstat(int fd, struct stat *info);
int __real_fstat64(int fd, struct stat64 *info);
int __real_ftruncate(int fd, off_t length);
int __real_ftruncate64(int fd, off64_t length);
}

namespace {

enum kind { open_call, read_call, write_call, close_call, fstat_call, ftruncate_call, kind_count };
constexpr const char *kind_names[kind_count] = {"open", "read", "write", "close", "fstat", "ftruncate"};

enum class action { none, fail, make_short, take_nothing, raise_break };

struct fault {
    kind call;
    long ordinal;
    action what;
    int error;
};

struct named_error {
    const char *name;
    int error;
};
constexpr named_error error_names[] = {
    {"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EFBIG", EFBIG},   {"EACCES", EACCES}, {"EMFILE", EMFILE},
    {"EINTR", EINTR},   {"EAGAIN", EAGAIN}, {"ENXIO", ENXIO},   {"ENODEV", ENODEV}, {"EROFS", EROFS},
    {"EXDEV", EXDEV},   {"ENOENT", ENOENT}, {"EPIPE", EPIPE},   {"EPERM", EPERM},   {"EDQUOT", EDQUOT},
    {"ENFILE", ENFILE}, {"EBADF", EBADF},   {"EINVAL", EINVAL},
};

constexpr int max_faults = 8;
constexpr long every_call = 0;
fault plan[max_faults];
int plan_size = 0;
long calls[kind_count] = {};
int trace_fd = -1;

int parse_error(const char *text, size_t length) {
    for (const named_error &e : error_names)
        if (std::strlen(e.name) == length && std::strncmp(e.name, text, length) == 0) return e.error;
    return static_cast<int>(std::strtol(text, nullptr, 10));
}

// One entry "call:N:action"; false when it is not one.
bool parse_fault(const char *text, size_t length, fault &out) {
    const char *first = static_cast<const char *>(std::memchr(text, ':', length));
    if (first == nullptr) return false;
    const char *second = static_cast<const char *>(std::memchr(first + 1, ':', length - (first + 1 - text)));
    if (second == nullptr) return false;
    size_t name_length = static_cast<size_t>(first - text);
    int call = 0;
    while (call < kind_count && !(std::strlen(kind_names[call]) == name_length &&
                                  std::strncmp(kind_names[call], text, name_length) == 0))
        ++call;
    if (call == kind_count) return false;
    out.call = static_cast<kind>(call);
    out.ordinal = first[1] == '*' ? every_call : std::strtol(first + 1, nullptr, 10);
    const char *what = second + 1;
    size_t what_length = length - static_cast<size_t>(what - text);
    out.error = 0;
    if (what_length == 5 && std::strncmp(what, "short", 5) == 0) {
        out.what = action::make_short;
    } else if (what_length == 7 && std::strncmp(what, "nothing", 7) == 0) {
        if (out.call != write_call) return false;
        out.what = action::take_nothing;
    } else if (what_length == 5 && std::strncmp(what, "break", 5) == 0) {
        out.what = action::raise_break;
    } else {
        out.what = action::fail;
        out.error = parse_error(what, what_length);
    }
    return out.ordinal > 0 || out.ordinal == every_call;
}

[[noreturn]] void refuse_plan(const char *plan_text) {
    const char message[] = "fault shim: cannot read TEXTIO_FAULTS=";
    static_cast<void>(__real_write(2, message, sizeof message - 1));
    static_cast<void>(__real_write(2, plan_text, std::strlen(plan_text)));
    static_cast<void>(__real_write(2, "\n", 1));
    _exit(125);
}

__attribute__((constructor)) void read_plan() {
    if (const char *text = std::getenv("TEXTIO_FAULTS"); text != nullptr) {
        for (const char *entry = text; *entry != '\0';) {
            const char *comma = std::strchr(entry, ',');
            size_t length = comma != nullptr ? static_cast<size_t>(comma - entry) : std::strlen(entry);
            if (plan_size == max_faults || !parse_fault(entry, length, plan[plan_size])) refuse_plan(text);
            ++plan_size;
            entry += length + (comma != nullptr ? 1 : 0);
        }
    }
    if (const char *path = std::getenv("TEXTIO_FAULT_TRACE"); path != nullptr) {
        int fd = __real_open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
        // Far above the program's own handles, so that they stay as in a run without the trace.
        if (fd >= 0) {
            trace_fd = fcntl(fd, F_DUPFD_CLOEXEC, 200);
            __real_close(fd);
        }
    }
}

void trace(kind call, const char *name, int fd) {
    if (trace_fd < 0) return;
    char line[320];
    size_t length = 0;
    auto put = [&](const char *text) {
        while (*text != '\0' && length < sizeof line - 2) line[length++] = *text++;
    };
    put(kind_names[call]);
    put(" ");
    if (name != nullptr) {
        put(name);
    } else {
        char digits[16];
        int n = 0;
        unsigned value = static_cast<unsigned>(fd);
        do digits[n++] = static_cast<char>('0' + value % 10);
        while ((value /= 10) != 0);
        while (n > 0 && length < sizeof line - 2) line[length++] = digits[--n];
    }
    line[length++] = '\n';
    static_cast<void>(__real_write(trace_fd, line, length));
}

// Counts the call and tells what to do with it.
const fault *next_call(kind call, const char *name, int fd) {
    long ordinal = ++calls[call];
    trace(call, name, fd);
    for (int i = 0; i < plan_size; ++i)
        if (plan[i].call == call && (plan[i].ordinal == ordinal || plan[i].ordinal == every_call))
            return &plan[i];
    return nullptr;
}

// Runs `real` as the plan says for this call; `count` is the byte count of a
// read or write, which `short` halves.
template <class Real> auto faulted(kind call, const char *name, int fd, size_t count, Real real) {
    const fault *f = next_call(call, name, fd);
    using result_type = decltype(real(count));
    if (f == nullptr) return real(count);
    switch (f->what) {
    case action::fail:
        if (call == close_call && f->error == EINTR) static_cast<void>(real(count));
        errno = f->error;
        return static_cast<result_type>(-1);
    case action::make_short:
        return real(count - count / 2);
    case action::take_nothing:
        return static_cast<result_type>(0);
    case action::raise_break: {
        result_type result = real(count);
        int error = errno;
        raise(SIGINT);
        errno = error;
        return result;
    }
    case action::none:
        break;
    }
    return real(count);
}

mode_t mode_argument(int flags, va_list arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

} // namespace

extern "C" {

int __wrap_open(const char *path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return faulted(open_call, path, -1, 0, [&](size_t) { return __real_open(path, flags, mode); });
}

int __wrap_open64(const char *path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return faulted(open_call, path, -1, 0, [&](size_t) { return __real_open64(path, flags, mode); });
}

int __wrap___open_2(const char *path, int flags) {
    return faulted(open_call, path, -1, 0, [&](size_t) { return __real___open_2(path, flags); });
}

int __wrap___open64_2(const char *path, int flags) {
    return faulted(open_call, path, -1, 0, [&](size_t) { return __real___open64_2(path, flags); });
}

int __wrap_openat(int folder, const char *path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return faulted(open_call, path, -1, 0, [&](size_t) { return __real_openat(folder, path, flags, mode); });
}

int __wrap_openat64(int folder, const char *path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return faulted(open_call, path, -1, 0,
                   [&](size_t) { return __real_openat64(folder, path, flags, mode); });
}

ssize_t __wrap_read(int fd, void *bytes, size_t count) {
    return faulted(read_call, nullptr, fd, count, [&](size_t n) { return __real_read(fd, bytes, n); });
}

ssize_t __wrap___read_chk(int fd, void *bytes, size_t count, size_t room) {
    return faulted(read_call, nullptr, fd, count,
                   [&](size_t n) { return __real___read_chk(fd, bytes, n, room); });
}

ssize_t __wrap_write(int fd, const void *bytes, size_t count) {
    return faulted(write_call, nullptr, fd, count, [&](size_t n) { return __real_write(fd, bytes, n); });
}

int __wrap_close(int fd) {
    return faulted(close_call, nullptr, fd, 0, [&](size_t) { return __real_close(fd); });
}

int __wrap_fstat(int fd, struct stat *info) {
    return faulted(fstat_call, nullptr, fd, 0, [&](size_t) { return __real_fstat(fd, info); });
}

int __wrap_fstat64(int fd, struct stat64 *info) {
    return faulted(fstat_call, nullptr, fd, 0, [&](size_t) { return __real_fstat64(fd, info); });
}

int __wrap_ftruncate(int fd, off_t length) {
    return faulted(ftruncate_call, nullptr, fd, 0, [&](size_t) { return __real_ftruncate(fd, length); });
}

int __wrap_ftruncate64(int fd, off64_t length) {
    return faulted(ftruncate_call, nullptr, fd, 0, [&](size_t) { return __real_ftruncate64(fd, length); });
}

} // extern "C"
