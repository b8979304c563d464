// The six programs as functions of a library, for tools that run them many
// times: a run takes place inside the calling process, on files held in
// memory, and leaves what the program started as a process of its own in a
// folder holding those files would leave: its exit status, its standard
// output and error, and every file of the folder at its end. Each run starts
// with the program's and the library's state as a fresh process has them.
// One run at a time in a process: the runs share the library's state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace textio {

struct program_file {
    std::string name; // in the run's folder
    std::string bytes;
};

struct program_run {
    int status = 0;              // the exit status the process would end with
    std::string report_line;     // the first line of standard output, without its line end
    std::string standard_output; // whole, the report line included
    std::string standard_error;
    std::vector<program_file> files; // the folder at the end, in the order of their names' bytes
};

// The file a program reads in its folder, and the one it writes; "" for a
// name that is none of the six.
std::string_view program_input_name(std::string_view program);
std::string_view program_output_name(std::string_view program);

// Runs `program` in a folder holding only `input`, under the name of its
// input file; false, and `run` untouched, for a name that is none of the six.
bool run_program(std::string_view program, std::string_view input, program_run &run);

// Runs `program` in a folder holding the files of `folder` (of names without
// a folder in them).
bool run_program_in(std::string_view program, const std::vector<program_file> &folder, program_run &run);

} // namespace textio
