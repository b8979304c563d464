// Runs a built program end to end: in a fresh folder holding the given files,
// with no arguments and no standard input, and collects what it left behind.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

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

// A fresh folder under the system's temporary folder.
std::string make_folder();

// Writes `files` into a fresh folder and runs `program` there. A prepare step
// may change the folder first (make a file read-only, put a folder in place).
// Without one, the input is also recorded when TEXTIO_RECORD_INPUTS is set
// (input_record.h).
run_result run_program(const std::string &program, const std::map<std::string, std::string> &files,
                       void (*prepare)(const std::string &folder) = nullptr);

// Runs `program` in an existing folder.
run_result run_in(const std::string &program, const std::string &folder);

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

// The "Runtime error NNN at SSSS:OOOO." line, CR LF included, matched loosely
// on the location: true when `out` is exactly one such report for `code`.
bool is_error_report(const std::string &out, int code);

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &contents);

} // namespace test_support
