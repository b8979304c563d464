// What batch_run asks of the operating system, all in one place: the runs'
// private folders, starting a program there and ending it, files that appear
// whole, and the signals that stop a batch.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace batch::sys {

// The folder batch_run itself was started from ("" when unknown).
std::string own_folder();
// The absolute path of an executable PROGRAM on PATH, or "".
std::string find_on_path(const std::string &program);
bool is_executable(const std::string &path);
bool is_readable(const std::string &path);
// True when `name` matches the shell pattern `pattern`; a leading dot must be matched by a dot.
bool name_matches(const std::string &pattern, const std::string &name);
// The processors this process may run on.
unsigned usable_cores();
bool is_terminal(int fd);
// The columns of the terminal on `fd`, or 0 when it says none.
unsigned terminal_width(int fd);

// Device and inode: one file under every name and spelling of its path.
struct file_id {
    unsigned long long device = 0, inode = 0;
    auto operator<=>(const file_id &) const = default;
};
// The identity of the file at `path`, links followed; false when there is none.
bool file_identity(const std::string &path, file_id &id);
// The longest file name that can be placed in `folder` (or in the folder it
// will be made in), and the longest path the system takes.
size_t longest_name(const std::string &folder);
size_t longest_path();

// Holds `folder` for this batch until the process and its workers end (the
// system drops it then); -1 with the reason in `fault` when another holds it.
int lock_folder(const std::string &folder, std::string &fault);
// A file opened for appending whole lines, made when missing; -1 on failure.
int open_journal(const std::string &path, std::string &fault);

// A new folder only this user can enter, under `parent`; "" on failure,
// with the system's words in `fault`.
std::string make_private_folder(const std::string &parent, std::string &fault);
// Removes a folder and all it holds, without following symbolic links.
void remove_folder(const std::string &path);
// True when files can be created in `folder`.
bool can_write_in(const std::string &folder);

// Puts `bytes` at `path` whole: written to a new temporary name beside it,
// then renamed over it. False (with the system's words) when it failed.
bool replace_file(const std::string &path, std::string_view bytes, std::string &fault);
// Moves the regular file `from` to `to` whole (a rename, or across file
// systems a copy to a temporary name and a rename). False when `from` is no
// regular file or the move failed (then `fault` says why).
bool move_file(const std::string &from, const std::string &to, std::string &fault);
void remove_file(const std::string &path);
// Copies the file `from` to the new file `to`, showing each piece to `seen`
// on the way; false when either could not be opened, read or written.
bool copy_file(const std::string &from, const std::string &to,
               const std::function<void(std::string_view)> &seen);

// Memory that the worker processes started after this call share with this
// one, zeroed; nullptr when the system gives none.
void *shared_memory(size_t bytes);
struct worker {
    int pid = -1;
    int channel = -1; // the read end of the pipe the worker writes to
};
// A worker process, a copy of this one, that runs `body` with the write end
// of its pipe and ends; pid -1 when the system gives no more processes.
worker start_worker(void (*body)(int channel, void *context), void *context);
// A pipe that every worker started after it holds open until it ends, so
// that its read end reaches its end once the last worker has ended.
struct lifeline {
    int read = -1, write = -1;
};
lifeline open_lifeline();
// Waits at most `timeout_ms` for the last worker to end; true once it has.
bool wait_for_workers(lifeline &line, int timeout_ms);
// Appends all that can be read now, without waiting; false at the end of the
// stream (or on an error).
bool read_available(int fd, std::string &bytes);
bool write_whole(int fd, std::string_view bytes);
void close_channel(int fd);
// Waits for a worker to end; false when it did not end by returning.
bool reap_worker(int pid);

// SIGINT, SIGTERM and SIGHUP no longer end batch_run but ask it to stop.
void catch_stop_signals();
// Asks every run in progress to stop, as a signal does, in this process and
// in the workers.
void request_stop();
// The signal that asked for the stop, or 0.
int stop_signal();
// True once a signal or a request in any worker asked for the stop.
bool stop_requested();

struct child_end {
    enum kind { exited, signalled, timed_out, stopped, not_started } how = not_started;
    int code = 0; // exit status, or the signal
    std::string out, err;
    double wall_ms = 0;
    std::string fault; // why it could not be started
};

// Runs `program` (an absolute path) without arguments in `folder`, in a
// process group of its own, with standard input on /dev/null and both output
// streams collected. Past `timeout_seconds` (0: no limit), or when a stop is
// requested, the whole group is killed.
child_end run_child(const std::string &program, const std::string &folder, double timeout_seconds);

} // namespace batch::sys
