// What batch_run asks of the operating system, all in one place: the runs'
// private folders, starting a program there and ending it, files that appear
// whole, and the signals that stop a batch.
#pragma once

#include <string>
#include <string_view>

namespace batch::sys {

// The folder batch_run itself was started from ("" when unknown).
std::string own_folder();
// The absolute path of an executable PROGRAM on PATH, or "".
std::string find_on_path(const std::string &program);
bool is_executable(const std::string &path);
// The processors this process may run on.
unsigned usable_cores();
bool is_terminal(int fd);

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

// SIGINT, SIGTERM and SIGHUP no longer end batch_run but ask it to stop.
void catch_stop_signals();
// Asks every run in progress to stop, as a signal does.
void request_stop();
// The signal that asked for the stop, or 0.
int stop_signal();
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
