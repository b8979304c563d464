// The place in the program where a run can stop: each check_io call, each
// arithmetic trap and each stack check names its own source position.
#pragma once

#include <cstdint>
#if !defined(__clang__)
#include <source_location>
#endif

namespace textio {

struct location {
    const char *file = nullptr;
    uint32_t line = 0;
    uint32_t column = 0;

    // Used as a default argument, so it names the caller's position.
#if defined(__clang__)
    static constexpr location here(const char *file = __builtin_FILE(), uint32_t line = __builtin_LINE(),
                                   uint32_t column = __builtin_COLUMN()) {
        return {file, line, column};
    }
#else
    static constexpr location here(std::source_location where = std::source_location::current()) {
        return {where.file_name(), where.line(), where.column()};
    }
#endif
};

// The report's segment:offset pair. The offset is the source line; the segment
// is a hash of the file's base name and the column, so two sites on one line differ.
struct error_address {
    uint16_t segment;
    uint16_t offset;
};
error_address address_of(location where);

} // namespace textio
