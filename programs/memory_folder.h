// Between a run of the library of the programs (run_program.cpp) and the
// platform layer that keeps its files in memory (system_memory.cpp): the
// folder and the standard streams of the run in progress, and the end of a
// run, which the layer throws where a process would exit. In a namespace of
// its own, as the layer is compiled with the library's namespace renamed.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace memory_run {

// Thrown by the layer's exit_process, caught by the run alone: no frame of
// the library or of a program catches anything, so every frame between is
// unwound as a return would.
struct program_exit {
    int status;
};

struct folder {
    std::string program; // the name that the run's messages give it
    std::map<std::string, std::string> files;
    std::string standard_output, standard_error;
};

// The folder of a new run, empty, with no file open.
folder &start_folder(std::string_view program);

} // namespace memory_run
