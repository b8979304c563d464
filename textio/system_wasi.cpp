// The platform layer for WebAssembly under WASI: the file calls, the end of
// the process and the standard streams are those of system_descriptors.cpp
// and system_descriptors_process.cpp, through WASI's C library. The host
// hands the program its three standard streams and the folders it may use
// (the current one as "."). WASI has no signals, so no user break reaches
// the program, and no file modes, so only the host's own refusal keeps a
// file from being written.
#include "textio/system.h"
#include "textio/system_descriptors.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <wasi/api.h>

namespace textio::sys {

// The host opens the three standard streams for every program, and there is
// no null device to put in the place of a missing one.
uint16_t open_standard_handles() {
    return 0;
}

// No signals: nothing breaks a run, and a closed pipe is a refused write.
void on_user_break(void (*)()) {}

// The name the host gave the program (its first argument), without folders
// and without the ".wasm" of its file. The arguments are read into fixed
// room; a run given more than that is named "program".
const char *program_name() {
    static std::array<char, 80> name{};
    if (name[0] != '\0') return name.data();
    static std::array<char, 4096> text{};
    static std::array<char *, 256> arguments{};
    __wasi_size_t count = 0, size = 0;
    std::string_view given = "program";
    if (__wasi_args_sizes_get(&count, &size) == 0 && count > 0 && count <= arguments.size() &&
        size <= text.size() &&
        __wasi_args_get(reinterpret_cast<uint8_t **>(arguments.data()),
                        reinterpret_cast<uint8_t *>(text.data())) == 0) {
        given = arguments[0];
        given = given.substr(given.find_last_of('/') + 1);
        if (given.size() > 5 && given.ends_with(".wasm")) given.remove_suffix(5);
    }
    given = given.substr(0, name.size() - 1);
    std::memcpy(name.data(), given.data(), given.size());
    return name.data();
}

bool may_write_existing(const struct stat &) {
    return true;
}

// A name outside the folders the host handed the program is refused as one
// the system denies; its words stay WASI's.
int counted_error(int os_error) {
    return os_error == ENOTCAPABLE ? EACCES : os_error;
}

// The manual pages are the project's, read on the machine that hosts the run.
help_conventions help_conventions_here() {
    return {nullptr, "man ", ""};
}

} // namespace textio::sys
