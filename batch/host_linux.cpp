// batch_run's host on Linux. Linux-only calls: pidfd_open (a run's end as
// a handle to poll), prctl PR_SET_CHILD_SUBREAPER (what a program leaves
// behind comes back to its worker, to be ended) and PR_SET_PDEATHSIG (a
// worker ends with the main process), /proc/self/exe and /proc's list of a
// process's children, pipe2, F_SETPIPE_SZ, posix_spawn_file_actions_addfchdir_np,
// O_TMPFILE (a stream kept in a file without a name).
#include "batch/host_linux.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fnmatch.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "textio/programs.h"

extern char **environ;

namespace batch {

namespace {

namespace fs = std::filesystem;
using clock = std::chrono::steady_clock;

// What one run keeps of each output stream; the rest is read and dropped.
constexpr size_t stream_cap = 16 << 20;
// What of a stream is held in memory; the rest goes on into a file as it
// comes, so that a worker's memory does not grow with what a program writes.
constexpr size_t stream_held = 1 << 20;
// How long the streams are read once the program and all it started have
// ended: only a process outside that tree can still hold them.
constexpr double linger_seconds = 1;
// What a worker gets when the main process dies; a program starts with it
// as the system sets it.
constexpr int orphan_signal = SIGUSR1;
// Rounds of ending what a run left before giving up on a program that
// starts processes faster than they are ended.
constexpr int most_rounds = 64;

// Written by a stop signal and never drained, so every run's poll sees it.
int stop_pipe[2] = {-1, -1};
volatile sig_atomic_t caught_signal = 0;
std::atomic<bool> stop_asked{false};
std::atomic<unsigned> temporary_count{0};
// The signals a program starts with as the system sets them: those batch_run
// ignores for itself, unless they were ignored when it started.
sigset_t program_defaults;

void on_stop_signal(int signal) {
    int saved = errno;
    if (caught_signal == 0) caught_signal = signal;
    [[maybe_unused]] ssize_t ignored = write(stop_pipe[1], "s", 1);
    errno = saved;
}

std::string words(int error) {
    return std::strerror(error);
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Reads the open file to its end, showing each piece to `seen`; false (errno
// set) on a read error.
bool read_to_end(int fd, const std::function<bool(std::string_view)> &seen) {
    char piece[65536];
    for (;;) {
        ssize_t n = read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!seen(std::string_view(piece, static_cast<size_t>(n)))) return false;
    }
}

int open_pidfd(pid_t child) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, child, 0));
#else
    (void)child;
    return -1;
#endif
}

bool has_exited(pid_t child) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == child;
}

int reap(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// The children of this process as /proc lists them (a worker has one thread).
std::vector<pid_t> own_children() {
    std::vector<pid_t> children;
    std::string path = "/proc/self/task/" + std::to_string(getpid()) + "/children";
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return children;
    std::string text;
    read_to_end(fd, [&](std::string_view bytes) {
        text.append(bytes);
        return true;
    });
    close(fd);
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        if (end > at) children.push_back(static_cast<pid_t>(std::atol(text.substr(at, end - at).c_str())));
        at = end + 1;
    }
    return children;
}

// Ends the program's group, reaps the program, then ends what it left: a
// worker is a subreaper, so every process the run started that outlived
// its parent is now a child of this one, inside the group or not.
int end_run_tree(pid_t program) {
    kill(-program, SIGKILL);
    kill(program, SIGKILL);
    int status = reap(program);
    for (int round = 0; round < most_rounds; ++round) {
        std::vector<pid_t> left = own_children();
        if (left.empty()) break;
        for (pid_t child : left) {
            kill(-child, SIGKILL);
            kill(child, SIGKILL);
        }
        for (pid_t child : left) reap(child);
    }
    return status;
}

// Removes all the folder at `fd` holds, without following links; closes fd.
void remove_contents(int fd) {
    DIR *folder = fdopendir(fd);
    if (folder == nullptr) {
        close(fd);
        return;
    }
    std::vector<std::string> names;
    while (dirent *entry = readdir(folder))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    for (const std::string &name : names) {
        if (unlinkat(fd, name.c_str(), 0) == 0) continue;
        int inner = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner < 0) continue;
        remove_contents(inner);
        unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    }
    closedir(folder);
}

// The handle of the scratch folders' parent, opened once for all the runs
// of a process (a worker has it from the main process); -1 on failure.
int parent_handle(const std::string &parent) {
    static std::string opened;
    static int fd = -1;
    if (fd >= 0 && opened == parent) return fd;
    if (fd >= 0) close(fd);
    fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    opened = parent;
    return fd;
}

bool same_file(const struct stat &one, const struct stat &other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

} // namespace

std::string linux_host::environment(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string linux_host::temporary_folder() {
    std::string tmpdir = environment("TMPDIR");
    return !tmpdir.empty() ? tmpdir : "/tmp";
}

std::string linux_host::native_path(const std::string &path) {
    return path;
}

std::string linux_host::absolute_path(const std::string &path) {
    std::error_code ignored;
    return fs::absolute(path, ignored).lexically_normal().string();
}

namespace {

file_kind kind_of_mode(mode_t mode) {
    return S_ISREG(mode) ? file_kind::regular : S_ISDIR(mode) ? file_kind::folder : file_kind::other;
}

} // namespace

file_kind linux_host::kind_of(const std::string &path, bool follow_link, std::string &fault) {
    struct stat info;
    if ((follow_link ? stat(path.c_str(), &info) : lstat(path.c_str(), &info)) == 0)
        return kind_of_mode(info.st_mode);
    if (errno == ENOENT || errno == ENOTDIR) return file_kind::missing;
    fault = words(errno);
    return file_kind::other;
}

bool linux_host::list_folder(const std::string &path, std::vector<folder_entry> &entries,
                             std::string &fault) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *folder = fd >= 0 ? fdopendir(fd) : nullptr;
    if (folder == nullptr) {
        fault = words(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    errno = 0;
    while (dirent *entry = readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        folder_entry one{entry->d_name, file_kind::other, false};
        struct stat info;
        if (fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
            one.link = true;
        if (fstatat(fd, entry->d_name, &info, 0) == 0) one.kind = kind_of_mode(info.st_mode);
        entries.push_back(std::move(one));
        errno = 0;
    }
    bool good = errno == 0;
    if (!good) fault = words(errno);
    closedir(folder);
    return good;
}

bool linux_host::read_file(const std::string &path, const std::function<void(std::string_view)> &seen,
                           std::string &fault) {
    int fd = path.empty() ? 0 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    bool good = fd >= 0 && read_to_end(fd, [&](std::string_view bytes) {
                    seen(bytes);
                    return true;
                });
    if (!good) fault = words(errno);
    if (fd > 0) close(fd);
    return good;
}

bool linux_host::make_folders(const std::string &path, std::string &fault) {
    std::error_code made;
    fs::create_directories(path, made);
    if (made) fault = made.message();
    return !made;
}

void linux_host::remove_empty_folder(const std::string &path) {
    rmdir(path.c_str());
}

long long linux_host::file_size(const std::string &path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? static_cast<long long>(info.st_size)
                                                                    : -1;
}

std::string linux_host::own_folder() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    return fs::path(std::string(path, static_cast<size_t>(n))).parent_path().string();
}

bool linux_host::names_path(const std::string &program) {
    return program.find('/') != std::string::npos;
}

std::string linux_host::program_name(const std::string &program) {
    return fs::path(program).filename().string();
}

std::string linux_host::executable_at(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0 ? path
                                                                                                      : "";
}

bool linux_host::is_readable(const std::string &path) {
    return access(path.c_str(), R_OK) == 0;
}

bool linux_host::name_matches(const std::string &pattern, const std::string &name) {
    return fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) == 0;
}

std::string linux_host::find_on_path(const std::string &program) {
    const char *path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        size_t end = folders.find(':', start);
        std::string folder = folders.substr(start, end == std::string::npos ? end : end - start);
        // An empty entry is the current folder, as for the shell.
        std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        if (!executable_at(candidate).empty()) return fs::absolute(candidate).lexically_normal().string();
        if (end == std::string::npos) return "";
        start = end + 1;
    }
}

unsigned linux_host::usable_cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

bool linux_host::is_terminal(int fd) {
    return isatty(fd) == 1;
}

void linux_host::fill_standard_handles() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free number is `fd` itself.
        int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) close(null);
    }
}

unsigned linux_host::terminal_width(int fd) {
    winsize size{};
    return ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

bool linux_host::file_identity(const std::string &path, file_id &id) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return false;
    id.device = info.st_dev;
    id.inode = info.st_ino;
    return true;
}

size_t linux_host::longest_name(const std::string &folder) {
    // A folder still to be made takes names as the one it will be made in.
    fs::path existing = folder.empty() ? fs::path(".") : fs::path(folder);
    long most = -1;
    while ((most = pathconf(existing.c_str(), _PC_NAME_MAX)) < 0 && existing.has_relative_path())
        existing = existing.parent_path().empty() ? fs::path(".") : existing.parent_path();
    return most > 0 ? static_cast<size_t>(most) : NAME_MAX;
}

size_t linux_host::longest_path() {
    return PATH_MAX - 1;
}

int linux_host::lock_folder(const std::string &folder, std::string &fault) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        fault = words(errno);
        return -1;
    }
    // On the folder's own handle: the lock goes with the last process that
    // holds it, and a program started by the batch holds none.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    fault = errno == EWOULDBLOCK ? "another batch_run is writing there" : words(errno);
    close(fd);
    return -1;
}

int linux_host::open_journal(const std::string &path, std::string &fault) {
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) fault = words(errno);
    return fd;
}

int linux_host::open_spill(const std::string &folder, std::string &fault) {
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // A file system without unnamed files: a named one, its name removed at once.
    std::string pattern = folder + "/batch_run-spill-XXXXXX";
    fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        fault = words(errno);
        return -1;
    }
    unlink(pattern.c_str());
    return fd;
}

bool linux_host::write_at(int fd, long long offset, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
        offset += n;
    }
    return true;
}

bool linux_host::read_at(int fd, long long offset, size_t size, std::string &bytes) {
    bytes.resize(size);
    size_t got = 0;
    while (got < size) {
        ssize_t n =
            pread(fd, bytes.data() + got, size - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return true;
}

scratch_folder linux_host::make_scratch(const std::string &parent, std::string &fault) {
    scratch_folder folder;
    std::string pattern = parent + "/batch_run-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        fault = words(errno);
        return folder;
    }
    folder.fd = open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    folder.parent_fd = parent_handle(parent);
    if (folder.fd < 0 || folder.parent_fd < 0) {
        fault = words(errno);
        if (folder.fd >= 0) close(folder.fd);
        rmdir(pattern.c_str());
        return scratch_folder();
    }
    folder.name = fs::path(pattern).filename().string();
    folder.path = std::move(pattern);
    return folder;
}

void linux_host::remove_scratch(scratch_folder &folder, const std::string &known_file) {
    if (folder.fd < 0) return;
    unlinkat(folder.fd, known_file.c_str(), 0);
    // Most often it is empty by now, and still where it was made: then the
    // removed name was the folder itself, which no name is left for.
    struct stat after;
    bool removed = unlinkat(folder.parent_fd, folder.name.c_str(), AT_REMOVEDIR) == 0 &&
                   fstat(folder.fd, &after) == 0 && after.st_nlink == 0;
    if (!removed) {
        struct stat own, named;
        bool known = fstat(folder.fd, &own) == 0;
        remove_contents(dup(folder.fd));
        // The program may have put something else under the folder's name;
        // a link goes, and what it points to stays.
        if (fstatat(folder.parent_fd, folder.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0) {
            if (!S_ISDIR(named.st_mode)) {
                unlinkat(folder.parent_fd, folder.name.c_str(), 0);
            } else {
                if (!(known && same_file(own, named)))
                    remove_contents(openat(folder.parent_fd, folder.name.c_str(),
                                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                unlinkat(folder.parent_fd, folder.name.c_str(), AT_REMOVEDIR);
            }
        }
    }
    close(folder.fd);
    folder = scratch_folder();
}

bool linux_host::copy_into(const scratch_folder &folder, const std::string &name, const std::string &from,
                           const std::function<void(std::string_view)> &seen, std::string &fault) {
    int source = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        fault = words(errno);
        return false;
    }
    int copy = openat(folder.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    bool good = copy >= 0 && read_to_end(source, [&](std::string_view bytes) {
                    seen(bytes);
                    return write_all(copy, bytes);
                });
    if (!good) fault = words(errno);
    close(source);
    if (copy >= 0 && close(copy) != 0 && good) {
        good = false;
        fault = words(errno);
    }
    return good;
}

bool linux_host::move_out(const scratch_folder &folder, const std::string &name, const std::string &to,
                          std::string &fault) {
    struct stat info;
    if (fstatat(folder.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
        return false;
    if (renameat(folder.fd, name.c_str(), AT_FDCWD, to.c_str()) == 0) return true;
    if (errno != EXDEV) {
        fault = words(errno);
        return false;
    }
    int fd = openat(folder.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        fault = words(errno);
        return false;
    }
    // Piece by piece: an output file may be longer than memory allows.
    bool moved = replace_file_with(to, fd, fault);
    close(fd);
    return moved;
}

bool linux_host::can_write_in(const std::string &folder) {
    return access(folder.c_str(), W_OK | X_OK) == 0;
}

bool linux_host::replace_file(const std::string &path, std::string_view bytes, std::string &fault) {
    bool given = false;
    return replace_file_from(
        path,
        [&](std::string &piece, std::string &) {
            if (!std::exchange(given, true)) piece = bytes;
            return true;
        },
        fault);
}

bool linux_host::replace_file_from(const std::string &path, const piece_source &pieces, std::string &fault) {
    fs::path target(path);
    // Not built from the final name, so that a name as long as the system
    // takes can still be placed; built by appending: GCC 12 warns falsely
    // about a literal put before a temporary string.
    std::string name = ".partial-";
    name.append(std::to_string(getpid())).append("-").append(std::to_string(temporary_count++));
    std::string temporary = (target.parent_path() / name).string();
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        fault = words(errno);
        return false;
    }
    bool written = true, given = true;
    std::string piece, source_fault;
    while (written && (given = pieces(piece, source_fault)) && !piece.empty()) {
        written = write_all(fd, piece);
        piece.clear();
    }
    int write_error = errno;
    if (close(fd) != 0 && written) {
        written = false;
        write_error = errno;
    }
    if (given && written && rename(temporary.c_str(), path.c_str()) == 0) return true;
    fault = !given ? source_fault : words(written ? errno : write_error);
    unlink(temporary.c_str());
    return false;
}

bool linux_host::replace_file_with(const std::string &path, int fd, std::string &fault) {
    off_t at = 0;
    return replace_file_from(
        path,
        [&](std::string &piece, std::string &read_fault) {
            piece.resize(65536);
            ssize_t n = 0;
            while ((n = pread(fd, piece.data(), piece.size(), at)) < 0 && errno == EINTR) {
            }
            if (n < 0) read_fault = words(errno);
            piece.resize(n > 0 ? static_cast<size_t>(n) : 0);
            at += n > 0 ? n : 0;
            return n >= 0;
        },
        fault);
}

void linux_host::remove_file(const std::string &path) {
    unlink(path.c_str());
}

bool linux_host::catch_stop_signals(std::string &fault) {
    if (pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        fault = words(errno);
        return false;
    }
    // A parent that ignores SIGCHLD would have the system reap the runs
    // before their status is read.
    ::signal(SIGCHLD, SIG_DFL);
    sigemptyset(&program_defaults);
    sigaddset(&program_defaults, SIGCHLD);
    // A write to a pipe whose reader is gone, or past a file-size limit,
    // fails instead of ending the process (EPIPE, EFBIG).
    for (int signal : {SIGPIPE, SIGXFSZ}) {
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaddset(&program_defaults, signal);
        ::signal(signal, SIG_IGN);
    }
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // Ignored when it started (nohup, a background job): stays ignored.
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
    return true;
}

void linux_host::request_stop() {
    stop_asked = true;
    [[maybe_unused]] ssize_t ignored = write(stop_pipe[1], "s", 1);
}

int linux_host::stop_signal() {
    return caught_signal;
}

bool linux_host::stop_requested() {
    if (stop_asked || caught_signal != 0) return true;
    pollfd stop{stop_pipe[0], POLLIN, 0};
    return poll(&stop, 1, 0) == 1;
}

void *linux_host::shared_memory(size_t bytes) {
    void *memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

worker linux_host::start_worker(void (*body)(int channel, void *context), void *context) {
    worker started;
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0) {
        started.fault = words(errno);
        return started;
    }
    std::fflush(nullptr);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // Stops with the main process, which alone can record a run: the
        // death of the main process (even by SIGKILL) is a stop signal
        // here, so the run in progress is ended and its folder removed.
        // It takes in whatever its runs leave behind, to end it.
        struct sigaction stop {};
        stop.sa_handler = on_stop_signal;
        sigemptyset(&stop.sa_mask);
        sigaction(orphan_signal, &stop, nullptr);
        prctl(PR_SET_PDEATHSIG, orphan_signal);
        if (getppid() != parent) _exit(1);
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        close(channel[0]);
        body(channel[1], context);
        _exit(0);
    }
    int fork_error = errno;
    close(channel[1]);
    if (pid < 0) {
        close(channel[0]);
        started.fault = words(fork_error);
        return started;
    }
    // The main process reads without waiting; a roomy pipe lets a worker
    // go on between its reads.
    fcntl(channel[0], F_SETFL, O_NONBLOCK);
    fcntl(channel[0], F_SETPIPE_SZ, 1 << 20);
    started.pid = pid;
    started.channel = channel[0];
    return started;
}

lifeline linux_host::open_lifeline() {
    lifeline line;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        line.fault = words(errno);
        return line;
    }
    line.read = ends[0];
    line.write = ends[1];
    return line;
}

bool linux_host::wait_for_workers(lifeline &line, int timeout_ms) {
    if (line.write >= 0) {
        close(line.write);
        line.write = -1;
    }
    pollfd end{line.read, POLLIN, 0};
    if (poll(&end, 1, timeout_ms) != 1) return false;
    char byte;
    return read(line.read, &byte, 1) == 0;
}

bool linux_host::read_available(int fd, std::string &bytes) {
    char piece[65536];
    for (;;) {
        ssize_t n = read(fd, piece, sizeof piece);
        if (n < 0) return errno == EINTR || errno == EAGAIN;
        if (n == 0) return false;
        bytes.append(piece, static_cast<size_t>(n));
    }
}

bool linux_host::write_whole(int fd, std::string_view bytes) {
    return write_all(fd, bytes);
}

void linux_host::close_channel(int fd) {
    close(fd);
}

bool linux_host::reap_worker(int pid) {
    int status = reap(pid);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void linux_host::end_worker(int pid) {
    kill(pid, SIGKILL);
}

namespace {

struct started_program {
    pid_t pid = -1;
    int out = -1, err = -1;
    std::string fault;
};

// The pipes of a run's standard output and error; false with the system's words.
bool open_stream_pipes(int out[2], int err[2], std::string &fault) {
    if (pipe2(out, O_CLOEXEC) != 0) {
        fault = words(errno);
        return false;
    }
    if (pipe2(err, O_CLOEXEC) == 0) return true;
    fault = words(errno);
    close(out[0]);
    close(out[1]);
    return false;
}

// Starts the program in the folder, in a group of its own (so that a
// time-out or a stop ends whatever it started there), with the signals as a
// freshly started program has them, except those ignored when batch_run
// started.
started_program spawn_program(const std::string &program, int folder_fd) {
    started_program started;
    int out[2], err[2];
    if (!open_stream_pipes(out, err, started.fault)) return started;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addfchdir_np(&actions, folder_fd);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &program_defaults);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char *arguments[] = {const_cast<char *>(program.c_str()), nullptr};
    int spawned = posix_spawn(&started.pid, program.c_str(), &actions, &attributes, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(out[1]);
    close(err[1]);
    if (spawned != 0) {
        started.fault = words(spawned);
        started.pid = -1;
        close(out[0]);
        close(err[0]);
        return started;
    }
    started.out = out[0];
    started.err = err[0];
    return started;
}

// One run watched to its end: its streams read, its end, its time limit
// and a stop seen, in whichever order they come.
class run_watch {
  public:
    run_watch(const started_program &program, const scratch_folder &folder, double timeout_seconds,
              clock::time_point start)
        : folder_(folder), child_(program.pid),
          pidfd_(open_pidfd(program.pid)), streams_{program.out, program.err}, start_(start),
          limited_(timeout_seconds > 0),
          deadline_(start + std::chrono::duration_cast<clock::duration>(
                                std::chrono::duration<double>(timeout_seconds))) {}

    child_end watch() {
        while (!(exited_ && streams_[0] < 0 && streams_[1] < 0)) {
            if (!step()) break;
        }
        for (int fd : streams_)
            if (fd >= 0) close(fd);
        if (pidfd_ >= 0) close(pidfd_);
        if (exited_ && end_.how == child_end::not_started) classify();
        return std::move(end_);
    }

  private:
    // One wait and what it brought; false once the run is over.
    bool step() {
        pollfd watched[4];
        int count = 0;
        watched[count++] = {stop_pipe[0], POLLIN, 0};
        for (int fd : streams_)
            if (fd >= 0) watched[count++] = {fd, POLLIN, 0};
        if (!exited_ && pidfd_ >= 0) watched[count++] = {pidfd_, POLLIN, 0};
        int ready = poll(watched, static_cast<nfds_t>(count), wait_ms());
        if (ready < 0 && errno != EINTR) {
            end_.fault = words(errno);
            return give_up(child_end::not_started);
        }
        bool ended = false;
        for (int i = 1; i < count; ++i) {
            if (watched[i].revents == 0) continue;
            if (watched[i].fd == pidfd_)
                ended = true;
            else
                read_stream(watched[i].fd == streams_[0] ? 0 : 1);
        }
        // The end comes before the time limit: after a pause (Ctrl-Z) past
        // the limit, a run that ended is recorded as it ended.
        if (!exited_ && (ended || (pidfd_ < 0 && has_exited(child_)))) program_ended();
        if ((watched[0].revents & POLLIN) != 0) return give_up(child_end::stopped);
        clock::time_point now = clock::now();
        if (!exited_ && limited_ && now >= deadline_) return give_up(child_end::timed_out);
        return !(exited_ && now >= linger_end_);
    }

    int wait_ms() const {
        clock::time_point until = exited_ ? linger_end_ : limited_ ? deadline_ : clock::time_point::max();
        // Without a process handle, an end that leaves the streams open is
        // seen by looking again every 10 ms.
        if (!exited_ && pidfd_ < 0) until = std::min(until, clock::now() + std::chrono::milliseconds(10));
        if (until == clock::time_point::max()) return -1;
        clock::time_point now = clock::now();
        return now >= until
                   ? 0
                   : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(until - now).count());
    }

    void read_stream(int which) {
        char piece[65536];
        ssize_t n = read(streams_[which], piece, sizeof piece);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
        if (n <= 0) {
            close(streams_[which]);
            streams_[which] = -1;
            return;
        }
        size_t room = stream_cap - std::min(stream_cap, kept_[which]);
        if (static_cast<size_t>(n) > room) (which == 0 ? end_.out_cut : end_.err_cut) = true;
        keep(which, std::string_view(piece, std::min(room, static_cast<size_t>(n))));
    }

    // In memory up to what is held, then into a file; the first line stays
    // in memory whole, for the report. Where no such file can be made, the
    // stream stays in memory, as it would without one.
    void keep(int which, std::string_view bytes) {
        if (bytes.empty()) return;
        std::string &held = which == 0 ? end_.out : end_.err;
        int &spill = which == 0 ? end_.out_spill : end_.err_spill;
        kept_[which] += bytes.size();
        if (spill < 0 && (no_spill_ || held.size() + bytes.size() <= stream_held)) {
            held.append(bytes);
            return;
        }
        if (spill < 0) spill = start_spill(held);
        if (spill < 0) {
            held.append(bytes);
            return;
        }
        if (end_.spill_fault.empty() && !write_all(spill, bytes)) end_.spill_fault = words(errno);
        if (held.find('\n') == std::string::npos) held.append(bytes);
    }

    // A file no other process can reach, beside the run's folder, holding
    // what was held so far; -1 when none can be had.
    int start_spill(const std::string &held) {
        int fd = openat(folder_.parent_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0) {
            // A file system without unnamed files: a named one, its name gone at once.
            std::string name = fs::path(folder_.path).parent_path().string() + "/.batch_run-stream-XXXXXX";
            fd = mkostemp(name.data(), O_CLOEXEC);
            if (fd >= 0) unlink(name.c_str());
        }
        if (fd >= 0 && write_all(fd, held)) return fd;
        if (fd >= 0) close(fd);
        no_spill_ = true;
        return -1;
    }

    void program_ended() {
        end_.wall_ms = elapsed_ms();
        // Whatever it left behind goes with it.
        wait_status_ = end_run_tree(child_);
        exited_ = true;
        linger_end_ = clock::now() + std::chrono::duration_cast<clock::duration>(
                                         std::chrono::duration<double>(linger_seconds));
    }

    bool give_up(child_end::kind how) {
        if (!exited_) {
            end_run_tree(child_);
            end_.wall_ms = elapsed_ms();
            end_.how = how;
        }
        // A stop once the program has ended keeps the run as it ended.
        return false;
    }

    void classify() {
        if (WIFSIGNALED(wait_status_)) {
            end_.how = child_end::signalled;
            end_.code = WTERMSIG(wait_status_);
        } else {
            end_.how = child_end::exited;
            end_.code = WEXITSTATUS(wait_status_);
        }
    }

    double elapsed_ms() const {
        return std::chrono::duration<double, std::milli>(clock::now() - start_).count();
    }

    const scratch_folder &folder_;
    size_t kept_[2] = {0, 0}; // of each stream, in memory and in its file
    bool no_spill_ = false;
    pid_t child_;
    int pidfd_;
    int streams_[2];
    clock::time_point start_;
    bool limited_;
    clock::time_point deadline_, linger_end_;
    bool exited_ = false;
    int wait_status_ = 0;
    child_end end_;
};

} // namespace

std::string linux_host::crash_text(int code) {
    return "crashed by signal " + std::to_string(code);
}

child_end linux_host::run_child(const std::string &program, const scratch_folder &folder,
                                double timeout_seconds) {
    clock::time_point start = clock::now();
    started_program started = spawn_program(program, folder.fd);
    if (started.pid < 0) {
        child_end end;
        end.fault = started.fault;
        return end;
    }
    return run_watch(started, folder, timeout_seconds, start).watch();
}

child_end linux_host::run_in_process(std::string_view program, std::string_view input,
                                     std::optional<std::string> &output) {
    clock::time_point start = clock::now();
    textio::program_run run;
    child_end end;
    if (!textio::run_program(program, input, run)) {
        end.fault = "batch_run holds no program named " + std::string(program);
        return end;
    }
    end.wall_ms = std::chrono::duration<double, std::milli>(clock::now() - start).count();
    end.how = child_end::exited;
    end.code = run.status;
    output.reset();
    for (textio::program_file &file : run.files)
        if (file.name == textio::program_output_name(program)) output = std::move(file.bytes);
    end.out_cut = run.standard_output.size() > stream_cap;
    end.err_cut = run.standard_error.size() > stream_cap;
    end.out = std::move(run.standard_output);
    end.err = std::move(run.standard_error);
    end.out.resize(std::min(end.out.size(), stream_cap));
    end.err.resize(std::min(end.err.size(), stream_cap));
    return end;
}

// SIGALRM ends the process as the system sets it; none of batch_run's own
// handlers takes it.
void linux_host::limit_process_time(double seconds) {
    if (seconds > 0) ::signal(SIGALRM, SIG_DFL);
    itimerval limit{};
    double whole = std::floor(seconds);
    limit.it_value.tv_sec = static_cast<time_t>(whole);
    limit.it_value.tv_usec = static_cast<suseconds_t>((seconds - whole) * 1e6);
    // A limit below a microsecond is still a limit.
    if (seconds > 0 && limit.it_value.tv_sec == 0 && limit.it_value.tv_usec == 0) limit.it_value.tv_usec = 1;
    setitimer(ITIMER_REAL, &limit, nullptr);
}

host &system_host() {
    static linux_host the_system;
    return the_system;
}

} // namespace batch
