/*
 * Carries out on Linux the file, process and signal work the batch asks for. Stopping rests on one
 * shared pipe: catch_stop_signals makes it, and has to come before start_worker so that forked
 * workers inherit it; a byte put there stays, and the poll in run_child wakes on it. Files appear
 * whole because replace_file writes under a temporary name and then renames. Descriptors opened
 * here are close-on-exec, so a program started by run_child gets its own streams but none of the
 * other pipes or locks.
 */
#include "batch/system.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fnmatch.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace batch::sys {

namespace {

namespace fs = std::filesystem;
using clock = std::chrono::steady_clock;

// What one run keeps of each output stream; the rest is read and dropped.
constexpr size_t stream_cap = 16 << 20;

// Written by a stop signal and never drained, so every run's poll sees it.
int stop_pipe[2] = {-1, -1};
// Holds the first signal only; it is a sig_atomic_t because the handler may interrupt a read of
// it. A forked worker has its own copy, so a stop that reached another process is seen through the
// pipe.
volatile sig_atomic_t caught_signal = 0;
std::atomic<bool> stop_asked{false};
// Joined with the process id in replace_file: a forked worker starts from the same count, and the
// id keeps its names apart from the others'.
std::atomic<unsigned> temporary_count{0};

// Does only what a handler may do: sets a flag and calls write. The write may change errno under
// code about to test it, hence the save and restore. On a full pipe the write fails without
// waiting, which does no harm, as the pipe is readable already.
void on_stop_signal(int signal) {
    int saved = errno;
    if (caught_signal == 0) caught_signal = signal;
    [[maybe_unused]] ssize_t ignored = write(stop_pipe[1], "s", 1);
    errno = saved;
}

std::string words(int error) {
    return std::strerror(error);
}

// A write may take only part: of 100 bytes it may accept 60, and the loop goes on with the last
// 40. On failure errno is still that of the write, which replace_file reads.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool read_whole(const std::string &path, std::string &bytes) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    char piece[65536];
    for (;;) {
        ssize_t n = read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            return false;
        }
        if (n == 0) break;
        bytes.append(piece, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

// Reads what is there; false at the end of the stream.
bool drain(int fd, std::string &kept) {
    char piece[65536];
    ssize_t n = read(fd, piece, sizeof piece);
    if (n < 0) return errno == EINTR || errno == EAGAIN;
    if (n == 0) return false;
    // With 16777000 bytes kept, the room is 216, so a piece of 65536 adds 216 and the rest is
    // dropped. Reading still goes on, or the program would block on a full pipe.
    size_t room = stream_cap - std::min(stream_cap, kept.size());
    kept.append(piece, std::min(room, static_cast<size_t>(n)));
    return true;
}

int open_pidfd(pid_t child) {
#ifdef SYS_pidfd_open
    // The handle turns readable when the child ends, so poll can wait for that beside the streams.
    // A kernel without the call gives -1, and run_child then falls back on has_exited.
    return static_cast<int>(syscall(SYS_pidfd_open, child, 0));
#else
    (void)child;
    return -1;
#endif
}

bool has_exited(pid_t child) {
    siginfo_t info{};
    // WNOHANG returns 0 also when nothing has ended, and si_pid then stays 0, so the id is
    // compared too. WNOWAIT leaves the status for reap to collect.
    return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == child;
}

int reap(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace

std::string own_folder() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    return fs::path(std::string(path, static_cast<size_t>(n))).parent_path().string();
}

bool is_executable(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool is_readable(const std::string &path) {
    return access(path.c_str(), R_OK) == 0;
}

bool name_matches(const std::string &pattern, const std::string &name) {
    return fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) == 0;
}

std::string find_on_path(const std::string &program) {
    const char *path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        size_t end = folders.find(':', start);
        // PATH "/a::/b" gives "/a", "" and "/b"; for the last one the count is npos, which takes
        // the rest of the string.
        std::string folder = folders.substr(start, end == std::string::npos ? end : end - start);
        // An empty entry is the current folder, as for the shell.
        std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        if (is_executable(candidate)) return fs::absolute(candidate).lexically_normal().string();
        if (end == std::string::npos) return "";
        start = end + 1;
    }
}

unsigned usable_cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

bool is_terminal(int fd) {
    return isatty(fd) == 1;
}

unsigned terminal_width(int fd) {
    winsize size{};
    return ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

bool file_identity(const std::string &path, file_id &id) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return false;
    id.device = info.st_dev;
    id.inode = info.st_ino;
    return true;
}

size_t longest_name(const std::string &folder) {
    // A folder still to be made takes names as the one it will be made in.
    fs::path existing = folder.empty() ? fs::path(".") : fs::path(folder);
    // pathconf needs a folder that exists. With only "out" present, "out/a/b" fails, then "out/a",
    // and "out" answers; with none of them present the walk comes to ".". An absolute path goes up
    // no further than "/".
    long most = -1;
    while ((most = pathconf(existing.c_str(), _PC_NAME_MAX)) < 0 && existing.has_relative_path())
        existing = existing.parent_path().empty() ? fs::path(".") : existing.parent_path();
    return most > 0 ? static_cast<size_t>(most) : NAME_MAX;
}

size_t longest_path() {
    return PATH_MAX - 1;
}

int lock_folder(const std::string &folder, std::string &fault) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        fault = words(errno);
        return -1;
    }
    // The lock belongs to the open folder, which forked workers share, so it lasts until the last
    // copy of the descriptor is closed; the caller must keep it open. LOCK_NB makes a lock held
    // elsewhere an error at once instead of a wait.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    fault = errno == EWOULDBLOCK ? "another batch_run is writing there" : words(errno);
    close(fd);
    return -1;
}

int open_journal(const std::string &path, std::string &fault) {
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) fault = words(errno);
    return fd;
}

std::string make_private_folder(const std::string &parent, std::string &fault) {
    std::string pattern = parent + "/batch_run-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        fault = words(errno);
        return "";
    }
    return pattern;
}

void remove_folder(const std::string &path) {
    // Most often the folder is empty by now; otherwise its contents go first.
    if (rmdir(path.c_str()) == 0) return;
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

bool can_write_in(const std::string &folder) {
    return access(folder.c_str(), W_OK | X_OK) == 0;
}

bool replace_file(const std::string &path, std::string_view bytes, std::string &fault) {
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
    bool written = write_all(fd, bytes);
    // Saved before close, which may set errno itself. An error from close counts as a failed
    // write, as some file systems report a full disk only then.
    int write_error = errno;
    if (close(fd) != 0 && written) {
        written = false;
        write_error = errno;
    }
    if (written && rename(temporary.c_str(), path.c_str()) == 0) return true;
    fault = words(written ? errno : write_error);
    unlink(temporary.c_str());
    return false;
}

bool move_file(const std::string &from, const std::string &to, std::string &fault) {
    struct stat info;
    if (lstat(from.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (rename(from.c_str(), to.c_str()) == 0) return true;
    // A rename cannot cross file systems and says EXDEV; only then are the bytes copied, all of
    // them held in memory at once.
    if (errno != EXDEV) {
        fault = words(errno);
        return false;
    }
    std::string bytes;
    if (!read_whole(from, bytes)) {
        fault = words(errno);
        return false;
    }
    return replace_file(to, bytes, fault);
}

void remove_file(const std::string &path) {
    unlink(path.c_str());
}

bool copy_file(const std::string &from, const std::string &to,
               const std::function<void(std::string_view)> &seen) {
    int source = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) return false;
    int copy = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    bool good = copy >= 0;
    char piece[65536];
    while (good) {
        ssize_t n = read(source, piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            good = n == 0;
            break;
        }
        std::string_view bytes(piece, static_cast<size_t>(n));
        seen(bytes);
        good = write_all(copy, bytes);
    }
    close(source);
    if (copy >= 0 && close(copy) != 0) good = false;
    return good;
}

void catch_stop_signals() {
    // The pipe comes first, as the handler may write to it from the moment it is installed. It
    // does not block, so the handler cannot hang on a full pipe.
    if (pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) std::abort();
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

void request_stop() {
    stop_asked = true;
    // This reaches the other processes: stop_asked is set in this one alone, while the pipe is
    // shared with each worker forked after it was made.
    [[maybe_unused]] ssize_t ignored = write(stop_pipe[1], "s", 1);
}

int stop_signal() {
    return caught_signal;
}

bool stop_requested() {
    if (stop_asked || caught_signal != 0) return true;
    pollfd stop{stop_pipe[0], POLLIN, 0};
    return poll(&stop, 1, 0) == 1;
}

void *shared_memory(size_t bytes) {
    void *memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

worker start_worker(void (*body)(int channel, void *context), void *context) {
    worker started;
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0) return started;
    // A fork copies output still waiting in the stdio buffers, and both processes could then print
    // it.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(channel[0]);
        body(channel[1], context);
        _exit(0);
    }
    // Only the worker may hold the write end from here on, or the read end would never reach its
    // end.
    close(channel[1]);
    // The main process reads without waiting; a roomy pipe lets a worker
    // go on between its reads.
    fcntl(channel[0], F_SETFL, O_NONBLOCK);
    fcntl(channel[0], F_SETPIPE_SZ, 1 << 20);
    if (pid < 0) {
        close(channel[0]);
        return started;
    }
    started.pid = pid;
    started.channel = channel[0];
    return started;
}

lifeline open_lifeline() {
    lifeline line;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return line;
    line.read = ends[0];
    line.write = ends[1];
    return line;
}

bool wait_for_workers(lifeline &line, int timeout_ms) {
    if (line.write >= 0) {
        // This process's own write end would keep the pipe open for ever. The field becomes -1 so
        // that a later call, after a time-out, does not close it twice.
        close(line.write);
        line.write = -1;
    }
    pollfd end{line.read, POLLIN, 0};
    if (poll(&end, 1, timeout_ms) != 1) return false;
    char byte;
    return read(line.read, &byte, 1) == 0;
}

bool read_available(int fd, std::string &bytes) {
    char piece[65536];
    for (;;) {
        ssize_t n = read(fd, piece, sizeof piece);
        if (n < 0) return errno == EINTR || errno == EAGAIN;
        if (n == 0) return false;
        bytes.append(piece, static_cast<size_t>(n));
    }
}

bool write_whole(int fd, std::string_view bytes) {
    return write_all(fd, bytes);
}

void close_channel(int fd) {
    close(fd);
}

bool reap_worker(int pid) {
    int status = reap(pid);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

child_end run_child(const std::string &program, const std::string &folder, double timeout_seconds) {
    child_end end;
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        end.fault = words(errno);
        return end;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        end.fault = words(errno);
        close(out[0]);
        close(out[1]);
        return end;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // Its own group, so that a time-out or a stop ends whatever it started,
    // and the signals as a freshly started program has them.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char *arguments[] = {const_cast<char *>(program.c_str()), nullptr};
    pid_t child = 0;
    clock::time_point start = clock::now();
    int spawned = posix_spawn(&child, program.c_str(), &actions, &attributes, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(out[1]);
    close(err[1]);
    if (spawned != 0) {
        end.fault = words(spawned);
        close(out[0]);
        close(err[0]);
        return end;
    }

    bool limited = timeout_seconds > 0;
    clock::time_point deadline =
        start + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(timeout_seconds));
    int pidfd = open_pidfd(child);
    int open_streams[2] = {out[0], err[0]};
    std::string *kept[2] = {&end.out, &end.err};
    bool exited = false;
    int wait_status = 0;
    for (;;) {
        // Both are needed: output may still be in the pipes after the program ended, and a program
        // may close its streams and run on.
        if (exited && open_streams[0] < 0 && open_streams[1] < 0) break;
        pollfd watched[4];
        int count = 0;
        // The stop pipe goes first and the process handle last; the tests of watched[0] and
        // watched[count - 1] below rely on it.
        watched[count++] = {stop_pipe[0], POLLIN, 0};
        for (int fd : open_streams)
            if (fd >= 0) watched[count++] = {fd, POLLIN, 0};
        if (!exited && pidfd >= 0) watched[count++] = {pidfd, POLLIN, 0};
        // A wait of -1 has no limit. The time left is rounded up, so 0.4 ms waits 1 ms rather than
        // 0, which would spin until the deadline.
        int wait_ms = -1;
        clock::time_point now = clock::now();
        if (limited)
            wait_ms =
                now >= deadline
                    ? 0
                    : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
        // Without a process handle, an end that leaves the streams open is
        // seen by looking again every 10 ms.
        if (!exited && pidfd < 0 && (wait_ms < 0 || wait_ms > 10)) wait_ms = 10;
        int ready = poll(watched, static_cast<nfds_t>(count), wait_ms);
        if (ready < 0 && errno != EINTR) {
            end.fault = words(errno);
            kill(-child, SIGKILL);
            if (!exited) reap(child);
            exited = false;
            break;
        }
        bool stop = (watched[0].revents & POLLIN) != 0;
        bool late = limited && clock::now() >= deadline;
        // A stop wins when both hold. A time-out counts only while the program runs: one that has
        // already been reaped keeps its own result even when its streams stay open past the limit.
        if (stop || (late && !exited)) {
            kill(-child, SIGKILL);
            if (!exited) reap(child);
            end.how = stop ? child_end::stopped : child_end::timed_out;
            end.wall_ms = std::chrono::duration<double, std::milli>(clock::now() - start).count();
            break;
        }
        for (int i = 1; i < count; ++i) {
            // Any event counts, not POLLIN alone: a closed pipe may report only POLLHUP, and the
            // read in drain then finds the end.
            if (watched[i].revents == 0 || watched[i].fd == pidfd) continue;
            int which = watched[i].fd == open_streams[0] ? 0 : 1;
            if (!drain(watched[i].fd, *kept[which])) {
                close(open_streams[which]);
                open_streams[which] = -1;
            }
        }
        bool ended = pidfd >= 0 ? (watched[count - 1].fd == pidfd && watched[count - 1].revents != 0)
                                : has_exited(child);
        if (!exited && ended) {
            // Taken before the kill and the reading of what remains, so the time is the program's
            // own. The kill comes before the reaping because until then the child's id cannot pass
            // to another process.
            end.wall_ms = std::chrono::duration<double, std::milli>(clock::now() - start).count();
            // Whatever it left behind in its group goes with it.
            kill(-child, SIGKILL);
            wait_status = reap(child);
            exited = true;
        }
        // A leftover that escaped the group may hold the streams open: they
        // are read only until the time limit.
        if (exited && late) break;
    }
    for (int fd : open_streams)
        if (fd >= 0) close(fd);
    if (pidfd >= 0) close(pidfd);
    // `how` is already set when a stop came after the program's end, and then it stays stopped.
    // Otherwise a program ended by signal 11 gives signalled with code 11, and one that returned 3
    // gives exited with code 3.
    if (exited && end.how == child_end::not_started) {
        if (WIFSIGNALED(wait_status)) {
            end.how = child_end::signalled;
            end.code = WTERMSIG(wait_status);
        } else {
            end.how = child_end::exited;
            end.code = WEXITSTATUS(wait_status);
        }
    }
    return end;
}

} // namespace batch::sys
