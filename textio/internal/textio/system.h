// The platform layer: the only place that meets the operating system. Each
// platform implements this interface in a file of its own (system_linux.cpp
// and its neighbours), chosen by the build, which keeps its system calls and
// what only they need; the rules that hold on every platform (the write
// loop, the lookup of an error's number) are written once, at the end below.
// Every call answers with a run-time error number (0 for
// success), and a refusal is described in the portable terms below, so the
// layers above never see a platform's own error numbers or headers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace textio::sys {

// The handles the process starts with; a file the program opens takes another.
constexpr uint16_t standard_input = 0;
constexpr uint16_t standard_output = 1;
constexpr uint16_t standard_error = 2;

// Any of the standard handles that the process was started without is
// taken, so that no file the program opens takes a standard handle: by the
// null device, or where that cannot be had, by a stream that is no file
// (reading gives end of file, writing is refused). Fails, and the run must
// not start, only when neither can be had; the answer is then the run-time
// error number of that refusal.
uint16_t open_standard_handles();

uint16_t open_read(const char *name, uint16_t &handle);
// Creates the file or empties it; `device` tells whether it is a character
// device, `created` whether this call created it.
uint16_t open_write(const char *name, uint16_t &handle, bool &device, bool &created);
// A handle the system cannot describe counts as no character device.
bool is_character_device(uint16_t handle);
uint16_t read_block(uint16_t handle, uint8_t *bytes, uint16_t count, uint16_t &got);
// One write of the system: `taken` of the bytes were written, which may be
// fewer than `count`, none included, without a refusal.
uint16_t write_some(uint16_t handle, const uint8_t *bytes, size_t count, size_t &taken);
// Makes a full disk the latest refusal, in the system's own words, and
// answers its run-time error number.
uint16_t refuse_full_disk();
uint16_t close_handle(uint16_t handle);

// The error report and the human line go straight to the process's streams
// (by write_all, in the file that ends the process, which a build running
// programs inside its own process replaces).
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

// One row of a platform's table from its error numbers to run-time error
// numbers: the numbers `first` to `last` become `code` to code + last -
// first; a code of 0 is an input/output error, numbered by the operation.
struct error_mapping {
    uint32_t first;
    uint32_t last;
    uint16_t code;
};
std::span<const error_mapping> error_table();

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
// The advice on an existing file that may not be written (owner_may_write
// false), in the words of the platform's own protection, which the user
// must lift; `readable` tells whether it may be read at least.
const char *unwritable_file_advice(bool readable);

// How the users of the platform ask a program about itself: a help switch
// of the platform's own beside --help (none: nullptr), and the command that
// shows a program's manual, as the words before and after its name.
struct help_conventions {
    const char *help_switch = nullptr;
    const char *manual_before = "";
    const char *manual_after = "";
};
help_conventions help_conventions_here();

// Written once above the platforms (error_code.cpp, write_block.cpp), on
// their calls.

enum class operation : uint8_t { open, read, write, close };
// The run-time error number of a platform's error, by what was asked; a
// number in no row of the table is a general failure (162).
uint16_t error_code(uint32_t os_error, operation op);
// A disk file must take every byte (a write that takes none is a full disk);
// a character device may take fewer.
uint16_t write_block(uint16_t handle, const uint8_t *bytes, uint16_t count, bool device);
// Writes what the handle takes, as a standard stream is written: a write
// refused or taking nothing ends it, as nothing more would get through.
void write_all(uint16_t handle, const char *bytes, size_t count);

} // namespace textio::sys
