// The platform layer: the only place that meets the operating system. Each
// platform implements this interface in a file of its own (system_posix.cpp
// and its neighbours), chosen by the build. Every call answers with a
// run-time error number (0 for success), and a refusal is described in the
// portable terms below, so the layers above never see a platform's own error
// numbers or headers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace textio::sys {

// Any of the standard handles that the process was started without is
// taken, so that no file the program opens takes a standard handle.
void open_standard_handles();

uint16_t open_read(const char *name, uint16_t &handle);
// Creates the file or empties it; `device` tells whether it is a character device.
uint16_t open_write(const char *name, uint16_t &handle, bool &device);
// A handle the system cannot describe counts as no character device.
bool is_character_device(uint16_t handle);
uint16_t read_block(uint16_t handle, uint8_t *bytes, uint16_t count, uint16_t &got);
// A disk file must take every byte (fewer is 101); a character device may take fewer.
uint16_t write_block(uint16_t handle, const uint8_t *bytes, uint16_t count, bool device);
uint16_t close_handle(uint16_t handle);

// The error report and the human line go straight to the process's streams.
void write_standard_output(const char *bytes, size_t count);
void write_standard_error(const char *bytes, size_t count);

// The handler runs on a user break; when it returns, the run goes on.
void on_user_break(void (*handler)());
[[noreturn]] void exit_process(int status);

// What the human line needs to know of the latest refused call: the kind of
// refusal, which decides the advice it gives, and the system's own words.
enum class refusal_kind : uint8_t {
    none,    // the system refused nothing
    missing, // no such file, or a folder on the path is missing
    denied,  // no permission for what was asked
    other,
};
struct refusal {
    refusal_kind kind = refusal_kind::none;
    std::array<char, 96> words{}; // NUL-terminated, cut if longer
};
// Not for the user-break road: finding the words may not be safe there.
refusal last_refusal();

const char *program_name();

// What stands under a name, looked up afresh: the human line's advice on a
// refused file rests on it.
struct file_facts {
    bool exists = false; // also a symbolic link whose target is missing
    bool symbolic_link = false;
    bool target_exists = false;
    bool regular = false;
    bool owner_may_write = false;
    bool readable = false; // by this process
};
file_facts look_up_file(const char *name);

} // namespace textio::sys
