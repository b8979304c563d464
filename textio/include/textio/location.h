// The place in the program where a run can stop: each check_io call, each
// stop_with_error call, each stack check, each whole-number division, each
// real operation and each store into a real variable.
#pragma once

// textio is C++20: an older standard fails here, naming the flag.
#if (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 202002L
#error "textio needs C++20: compile with -std=c++20 (or later)"
#endif

#include <cstdint>
#if !defined(__clang__)
#include <source_location>
#endif

namespace textio {

// What a place does. One line often holds places of several kinds (a
// product, a sum and the store of the result), so the kind is part of the
// address; its value is the address's last hexadecimal digit.
enum class place_kind : uint8_t {
    stop = 0,           // stop_with_error called by the program itself
    io_check = 1,       // check_io after an input or output statement
    stack_check = 2,    // a routine's entry
    whole_division = 3, // int_div, int_mod
    add = 4,
    subtract = 5,
    multiply = 6,
    divide = 7,
    compare = 8,
    round = 9,
    store = 10, // narrowing into a six-byte real
};

struct location {
    const char *file = nullptr;
    uint32_t line = 0;
    // Compilers count columns from different tokens, so the column never
    // enters the address; it only tells places on one line apart in tests.
    uint32_t column = 0;
    place_kind kind = place_kind::stop; // set by the operation that receives the location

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

// The report's segment:offset pair, from the source file's base name, the
// line and the kind alone: the same for one source under every compiler, on
// every target and in every build folder. The offset is the line; the
// segment's top three hexadecimal digits are a hash of the base name, its
// last digit the kind.
struct error_address {
    uint16_t segment;
    uint16_t offset;
};
error_address address_of(location where);

} // namespace textio
