// Every call batch_run makes to the operating system, behind one interface:
// the runs' private folders, starting a program there and ending all it
// started, files that appear whole, the workers, the lock on a results
// folder and the signals that stop a batch. host_linux.cpp and
// host_windows.cpp implement it (the build takes the system's); the tests
// put a double in its place that injects the faults a real system gives rarely.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace batch {

// A run's private folder, worked on through its handle once the program has
// run in it, so that a program that replaces it with a link moves nothing
// of ours. `parent_fd` is the handle of the folder it was made in, shared
// by every run of the process.
struct scratch_folder {
    std::string path;
    int fd = -1, parent_fd = -1;
    std::string name; // its name in the parent
};

// Device and inode: one file under every name and spelling of its path.
struct file_id {
    unsigned long long device = 0, inode = 0;
    auto operator<=>(const file_id &) const = default;
};

struct worker {
    int pid = -1;
    int channel = -1;  // the read end of the pipe the worker writes to
    std::string fault; // pid -1: why, in the system's words
};

// A pipe that every worker started after it holds open until it ends, so
// that its read end reaches its end once the last worker has ended.
struct lifeline {
    int read = -1, write = -1;
    std::string fault; // read -1: why, in the system's words
};

struct child_end {
    enum kind { exited, signalled, timed_out, stopped, not_started } how = not_started;
    int code = 0; // exit status, or the signal
    // A stream longer than is held in memory goes on into a file as it
    // comes (the handle in out_spill or err_spill, to be closed by the
    // caller), and then `out` or `err` holds only its beginning, its first
    // line whole.
    std::string out, err;
    int out_spill = -1, err_spill = -1;
    std::string spill_fault;               // a stream that could not be kept whole, in the system's words
    bool out_cut = false, err_cut = false; // more was written than is kept
    double wall_ms = 0;
    std::string fault; // why it could not be started
};

using piece_source = std::function<bool(std::string &piece, std::string &fault)>;

enum class file_kind { missing, regular, folder, other };

struct folder_entry {
    std::string name;
    file_kind kind; // of what a link points to
    bool link = false;
};

class host {
  public:
    virtual ~host() = default;

    // The value of an environment variable, "" when unset.
    virtual std::string environment(const char *name) = 0;
    // The folder the runs' private folders are made in.
    virtual std::string temporary_folder() = 0;
    // `path` with the system's own separator, as the report shows an input's path.
    virtual std::string native_path(const std::string &path) = 0;
    // `path` from the root, without "." and ".." steps.
    virtual std::string absolute_path(const std::string &path) = 0;
    // What is at `path`, a link followed or not; `fault` says why when it
    // cannot be told (then it is other).
    virtual file_kind kind_of(const std::string &path, bool follow_link, std::string &fault) = 0;
    // The entries of a folder but "." and "..", in no order; false with the system's words.
    virtual bool list_folder(const std::string &path, std::vector<folder_entry> &entries,
                             std::string &fault) = 0;
    // Reads the whole file (standard input for ""), showing each piece to
    // `seen`; false with the system's words.
    virtual bool read_file(const std::string &path, const std::function<void(std::string_view)> &seen,
                           std::string &fault) = 0;
    // Makes the folder and those above it that are missing; false with the system's words.
    virtual bool make_folders(const std::string &path, std::string &fault) = 0;
    // Removes the folder if it is empty.
    virtual void remove_empty_folder(const std::string &path) = 0;
    // The size of the regular file at `path` (a link not followed), or -1.
    virtual long long file_size(const std::string &path) = 0;

    // The folder batch_run itself was started from ("" when unknown).
    virtual std::string own_folder() = 0;
    // True when PROGRAM is a path, not a name to look for.
    virtual bool names_path(const std::string &program) = 0;
    // The name PROGRAM's task is known by: its file name without the
    // ending the system gives programs.
    virtual std::string program_name(const std::string &program) = 0;
    // The absolute path of an executable PROGRAM on PATH, or "". An empty
    // entry of PATH is the current folder.
    virtual std::string find_on_path(const std::string &program) = 0;
    // The executable file `path` names, as the system would start it (with
    // the ending programs have where the system adds it), or "".
    virtual std::string executable_at(const std::string &path) = 0;
    virtual bool is_readable(const std::string &path) = 0;
    // True when `name` matches the shell pattern `pattern`; a leading dot must be matched by a dot.
    virtual bool name_matches(const std::string &pattern, const std::string &name) = 0;
    // The processors this process may run on.
    virtual unsigned usable_cores() = 0;
    virtual bool is_terminal(int fd) = 0;
    // The columns of the terminal on `fd`, or 0 when it says none.
    virtual unsigned terminal_width(int fd) = 0;
    // The identity of the file at `path`, links followed; false when there is none.
    virtual bool file_identity(const std::string &path, file_id &id) = 0;
    // The longest file name that can be placed in `folder` (or in the folder
    // it will be made in), and the longest path the system takes.
    virtual size_t longest_name(const std::string &folder) = 0;
    virtual size_t longest_path() = 0;
    // A file opened for appending whole lines, made when missing; -1 on failure.
    virtual int open_journal(const std::string &path, std::string &fault) = 0;
    // A file of this process alone in `folder`, for write_at and read_at,
    // that no other process can name and that goes when it is closed or the
    // process ends; -1 on failure.
    virtual int open_spill(const std::string &folder, std::string &fault) = 0;
    virtual bool write_at(int fd, long long offset, std::string_view bytes) = 0;
    // Up to `size` bytes at `offset` into `bytes` (fewer at the end of the
    // file); false when the file cannot be read.
    virtual bool read_at(int fd, long long offset, size_t size, std::string &bytes) = 0;
    // Opens what is missing of standard input, output and error on /dev/null,
    // so that no file batch_run opens later takes their place.
    virtual void fill_standard_handles() = 0;

    // Holds `folder` for this batch (the handle, which is never closed);
    // -1 with the reason in `fault` when another batch holds it (or it cannot
    // be opened). The system lets go of it when this process and its workers
    // end, however they end.
    virtual int lock_folder(const std::string &folder, std::string &fault) = 0;

    // A new folder only this user can enter, under `parent`; path "" on
    // failure, with the system's words in `fault`.
    virtual scratch_folder make_scratch(const std::string &parent, std::string &fault) = 0;
    // Removes the folder and all it holds through its handle, without
    // following links, and closes the handles; `known_file`, which it is
    // known to hold, goes first, so that most often nothing is to be listed.
    virtual void remove_scratch(scratch_folder &folder, const std::string &known_file) = 0;
    // Copies the file `from` to the new file `name` in the folder, showing
    // each piece to `seen`; false with the system's words when it failed.
    virtual bool copy_into(const scratch_folder &folder, const std::string &name, const std::string &from,
                           const std::function<void(std::string_view)> &seen, std::string &fault) = 0;
    // Moves the regular file `name` of the folder to `to` whole: a rename
    // when both are on one file system, else a copy to a temporary name
    // beside `to` and a rename. False when there is no such regular file, or
    // the move failed (then `fault` says why).
    virtual bool move_out(const scratch_folder &folder, const std::string &name, const std::string &to,
                          std::string &fault) = 0;
    // True when files can be created in `folder`.
    virtual bool can_write_in(const std::string &folder) = 0;
    // Puts `bytes` at `path` whole: written to a new temporary name beside it,
    // then renamed over it. False (with the system's words) when it failed.
    virtual bool replace_file(const std::string &path, std::string_view bytes, std::string &fault) = 0;
    // As replace_file, the bytes taken piece by piece from `pieces`, so
    // that a long file is never held whole: each call fills an empty string,
    // left empty at the end; false (with the reason in `fault`) when the
    // bytes cannot be had, and then nothing is replaced.
    virtual bool replace_file_from(const std::string &path, const piece_source &pieces,
                                   std::string &fault) = 0;
    // As replace_file, with the bytes of the open file `fd` from its start.
    virtual bool replace_file_with(const std::string &path, int fd, std::string &fault) = 0;
    virtual void remove_file(const std::string &path) = 0;

    // Memory that the worker processes started after this call share with
    // this one, zeroed; nullptr when the system gives none.
    virtual void *shared_memory(size_t bytes) = 0;
    // A worker process, a copy of this one, that runs `body` with the write
    // end of its pipe and ends; pid -1 when the system gives no more
    // processes. A worker ends at once when the main process dies.
    virtual worker start_worker(void (*body)(int channel, void *context), void *context) = 0;
    virtual lifeline open_lifeline() = 0;
    // Waits at most `timeout_ms` for the last worker to end; true once it has.
    virtual bool wait_for_workers(lifeline &line, int timeout_ms) = 0;
    // Appends all that can be read now, without waiting; false at the end of
    // the stream (or on an error).
    virtual bool read_available(int fd, std::string &bytes) = 0;
    virtual bool write_whole(int fd, std::string_view bytes) = 0;
    virtual void close_channel(int fd) = 0;
    // Waits for a worker to end; false when it did not end by returning.
    virtual bool reap_worker(int pid) = 0;
    // Ends a worker at once, whatever it is doing.
    virtual void end_worker(int pid) = 0;

    // SIGINT, SIGTERM and SIGHUP no longer end batch_run but ask it to stop,
    // except those ignored when it started, which stay ignored. False (with
    // the system's words) when the means to hear them cannot be had.
    virtual bool catch_stop_signals(std::string &fault) = 0;
    // Asks every run in progress to stop, as a signal does, in this process
    // and in the workers.
    virtual void request_stop() = 0;
    // The signal that asked for the stop, or 0.
    virtual int stop_signal() = 0;
    // True once a signal or a request in any worker asked for the stop.
    virtual bool stop_requested() = 0;

    // The outcome of a run the system ended for a fault (child_end::signalled
    // with this code): "crashed by ...".
    virtual std::string crash_text(int code) = 0;

    // Runs `program` (an absolute path) without arguments in the folder, in
    // a process group of its own, with standard input on /dev/null and both
    // output streams collected. Past `timeout_seconds` (0: no limit), or
    // when a stop is requested, the whole group is killed; when the program
    // ends, what it left in its group is killed too.
    virtual child_end run_child(const std::string &program, const scratch_folder &folder,
                                double timeout_seconds) = 0;

    // Whether this build holds the six programs, so that run_in_process can
    // run them; without them every run is a process of its own, and neither
    // run_in_process, limit_process_time nor end_worker is called.
    virtual bool holds_programs() = 0;
    // Runs `program`, one of the six built with batch_run, inside this
    // process (the library of the programs) on `input` held in memory, as
    // run_child runs it in a folder holding only that input: its streams
    // kept as far as run_child keeps them, and its output file, when it left
    // one, in `output`. A crash ends this process; the time limit is the
    // caller's (limit_process_time).
    virtual child_end run_in_process(std::string_view program, std::string_view input,
                                     std::optional<std::string> &output) = 0;
    // Ends this process with SIGALRM once `seconds` have passed; each call
    // replaces the limit, 0 lifts it.
    virtual void limit_process_time(double seconds) = 0;
};

// The operating system as this build has it.
host &system_host();
// The host every part of batch_run uses: the system's, or a test's double.
host &sys();
void use_host(host &replacement);

} // namespace batch
