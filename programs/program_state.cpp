#include "program_state.h"

#include <cstring>
#include <string>
#include <vector>

namespace memory_run {

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define TEXTIO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEXTIO_ADDRESS_SANITIZER 1
#endif
#endif

// Under the address sanitizer the section holds the redzones it keeps
// between variables, which a checked copy would report: this copy is not
// checked, and its volatile bytes keep it from becoming a checked memcpy.
#ifdef TEXTIO_ADDRESS_SANITIZER
__attribute__((no_sanitize("address"))) void copy_state(volatile char *to, const volatile char *from,
                                                        size_t count) {
    for (size_t i = 0; i < count; ++i) to[i] = from[i];
}
#else
void copy_state(char *to, const char *from, size_t count) {
    std::memcpy(to, from, count);
}
#endif

// Taken before the first run of any program, while every program's state is
// still as the process started.
const std::vector<std::string> &start_pictures() {
    static const std::vector<std::string> pictures = [] {
        std::vector<std::string> taken;
        for (const embedded_program &program : embedded_programs())
            for (const embedded_program::state_section &section : program.state) {
                std::string &picture =
                    taken.emplace_back(static_cast<size_t>(section.end - section.begin), '\0');
                copy_state(picture.data(), section.begin, picture.size());
            }
        return taken;
    }();
    return pictures;
}

} // namespace

void restore_program_state(const embedded_program &program) {
    size_t first = static_cast<size_t>(&program - embedded_programs().data()) * std::size(program.state);
    for (size_t i = 0; i < std::size(program.state); ++i) {
        const std::string &picture = start_pictures()[first + i];
        copy_state(program.state[i].begin, picture.data(), picture.size());
    }
}

} // namespace memory_run
