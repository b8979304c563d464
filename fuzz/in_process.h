// Running the library and the programs inside the fuzzing process. A program
// ends the process, and a child's coverage would be lost to the fuzzer, so a
// program runs here: the fuzz build's own platform calls for the process's
// end and standard streams (system_in_process.cpp) turn its end into an
// exception that the run catches and capture its streams; start_program
// resets the library, and the program's own globals are put back before the
// next input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

// The library as a run starts it (start_program), with the fuzzer's own
// signal handlers kept: for the targets that call the library directly.
void start_library();

// What ends a program's run inside the process: thrown by the fuzz build's
// exit_process, caught by run_program. No program or library frame catches
// anything, so every frame between is unwound as C++ defines it.
struct program_exit {
    int status;
};

// While a program runs, whether its standard streams are captured, and the
// capture of one of them (1 output, 2 error).
bool program_running();
void capture_standard_stream(int stream, const char *bytes, size_t count);

// Handles that the code under test leaves open are closed when this goes:
// programs leave their input channels open, and rebinding drops a handle.
class handle_guard {
  public:
    handle_guard();
    ~handle_guard();
    handle_guard(const handle_guard &) = delete;
    handle_guard &operator=(const handle_guard &) = delete;

  private:
    static constexpr int window = 32;
    int lowest_;
    bool open_before_[window];
};

struct program_end {
    int status; // the exit status the process would have ended with
    std::string_view standard_output;
    std::string_view standard_error;
};

// Runs a program's main body, which must end the process, with the program's
// globals as they were at start-up.
program_end run_program(void (*program)());

void write_file(const char *name, std::string_view bytes);
// False when there is no such file.
bool read_file(const char *name, std::string &bytes);

// At most a line's worth of a text for a finding, control characters escaped.
std::string shown(std::string_view text);

// Reports what broke the contract, with the input's own words, and aborts,
// so that the fuzzer keeps the input as a finding.
[[noreturn]] __attribute__((format(printf, 1, 2))) void finding(const char *format, ...);

} // namespace fuzz
