// The programs of the library, written by the build from the table of tasks
// (program_table.cpp in the build folder): each with its files, its run and
// the bounds of its state.
#pragma once

#include <span>
#include <string_view>

namespace memory_run {

struct embedded_program {
    std::string_view name;
    std::string_view input;  // the file it reads in its folder
    std::string_view output; // the file it writes there
    void (*run)();           // the whole run, from start_program to stop
    // The program's variables, which the build gathers into sections of
    // their own, the initialised ones and the zeroed ones: put back as they
    // were at start-up before each run.
    struct state_section {
        char *begin;
        char *end;
    } state[2];
};

std::span<const embedded_program> embedded_programs();

} // namespace memory_run
