/*
 * Finds a program in the build's table by name and runs it within the calling process. A run
 * empties the shared folder, puts the caller's files in, restores the program's variables and only
 * then calls it. An exit arrives as a thrown program_exit that carries the status. The streams and
 * files are then moved out of the shared folder into the caller's result.
 */
#include "textio/programs.h"

#include <algorithm>

#include "memory_folder.h"
#include "program_state.h"
#include "program_table.h"

namespace textio {

namespace {

// Returns the table's own entry, not a copy: restore_program_state works out its index from its
// address.
const memory_run::embedded_program *find_program(std::string_view name) {
    for (const memory_run::embedded_program &program : memory_run::embedded_programs())
        if (program.name == name) return &program;
    return nullptr;
}

std::string first_line(const std::string &text) {
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

} // namespace

std::string_view program_input_name(std::string_view program) {
    const memory_run::embedded_program *found = find_program(program);
    return found != nullptr ? found->input : std::string_view();
}

std::string_view program_output_name(std::string_view program) {
    const memory_run::embedded_program *found = find_program(program);
    return found != nullptr ? found->output : std::string_view();
}

// An unknown name gives an empty file name here, but run_program_in returns false before using it.
bool run_program(std::string_view program, std::string_view input, program_run &run) {
    return run_program_in(program, {{std::string(program_input_name(program)), std::string(input)}}, run);
}

// A program that returns instead of ending ends as its main would: with 0.
bool run_program_in(std::string_view program, const std::vector<program_file> &folder, program_run &run) {
    const memory_run::embedded_program *found = find_program(program);
    if (found == nullptr) return false;
    memory_run::folder &files = memory_run::start_folder(found->name);
    // Of two files with the same name the later one stays.
    for (const program_file &file : folder) files.files[file.name] = file.bytes;
    memory_run::restore_program_state(*found);
    run.status = 0;
    try {
        found->run();
    } catch (const memory_run::program_exit &end) {
        run.status = end.status;
    }
    run.standard_output = std::move(files.standard_output);
    run.standard_error = std::move(files.standard_error);
    run.report_line = first_line(run.standard_output);
    run.files.clear();
    for (auto &[name, bytes] : files.files) run.files.push_back({name, std::move(bytes)});
    return true;
}

} // namespace textio
