// Running the library and the programs inside the fuzzing process. A program
// ends the process, and a child's coverage would be lost to the fuzzer, so a
// program runs here: its end is caught, its standard streams are captured,
// and the program-wide state is put back before the next input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

// Puts every program-wide variable of the library, and of the program built
// into the target, back as it was at start-up.
void restore_program_state();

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

// Runs a program's main body, which must end the process, from a fresh
// program-wide state.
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
