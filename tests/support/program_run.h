// Runs a built program end to end: in a fresh folder holding the given files,
// with no arguments and no standard input, and collects what it left behind.
// The one runner of the tests and the benchmarks: every wait for a child has
// the time limit of child_wait.h, past which the child is killed and the run
// fails.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/report_line.h"

namespace test_support {

struct run_result {
    int status = -1;    // exit status, or -1 when the program died on a signal
    std::string out;    // standard output
    std::string err;    // standard error
    std::string folder; // where it ran; removed when the result is destroyed
    std::optional<std::string> file(const std::string &name) const; // contents, or none
    ~run_result();
    run_result() = default;
    run_result(run_result &&) noexcept;
    run_result &operator=(run_result &&) = delete;
};

// Path of a program built by this project.
std::string program_path(const std::string &program);

// A fresh folder under the system's temporary folder (in a build for
// WebAssembly, under the current folder).
std::string make_folder();
// Removes a folder and all it holds, read-only files too, as far as the
// system lets it (where a file is still open, it may not).
void remove_folder(const std::string &folder);

// A fresh folder holding one file, removed with the object.
class scratch_folder {
  public:
    scratch_folder(const std::string &file_name, const std::string &contents);
    ~scratch_folder();
    scratch_folder(const scratch_folder &) = delete;
    scratch_folder &operator=(const scratch_folder &) = delete;
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

// Starts the program at `path` in `folder` with `arguments`, standard input
// from /dev/null and its output and error to the files named (in a build for
// another machine, through its emulator), and gives its exit status (-1 when
// it died on a signal, 127 when it cannot be started); a program still
// running at child_time_limit is killed and std::runtime_error thrown.
int run_process(const std::string &path, const std::string &folder,
                const std::vector<std::string> &arguments = {}, const std::string &out_path = "/dev/null",
                const std::string &err_path = "/dev/null");

// Writes `files` into a fresh folder and runs `program` there. A prepare step
// may change the folder first (make a file read-only, put a folder in place).
// Without one, the input is also recorded when TEXTIO_RECORD_INPUTS is set
// (input_record.h).
run_result run_program(const std::string &program, const std::map<std::string, std::string> &files,
                       void (*prepare)(const std::string &folder) = nullptr);

// Runs `program` in an existing folder, with `arguments`.
run_result run_in(const std::string &program, const std::string &folder,
                  const std::vector<std::string> &arguments = {});

// Runs `program` on each of `inputs` as run_program does, answering in the
// same order. Under an emulator that takes many runs in one start (the
// WebAssembly runner's --each), one start runs them all.
std::vector<run_result> run_programs(const std::string &program,
                                     const std::vector<std::map<std::string, std::string>> &inputs);

// Runs `body` in a child process, in a fresh folder holding `files`, with
// standard input from /dev/null and both output streams collected. The body
// is expected to end the process (stop, stop_with_error); if it returns,
// the child exits with status 0.
run_result run_function(void (*body)(), const std::map<std::string, std::string> &files = {});

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &contents);

} // namespace test_support
