// The main of every program, built into each with TEXTIO_PROGRAM naming it:
// a program's source holds its algorithm alone, in the namespace of its
// name, whose program() is the whole run, from start_program to stop.
#include "task_table.h"
#include "textio/textio.h"

#ifndef TEXTIO_PROGRAM
#error "TEXTIO_PROGRAM names the namespace of the program that this main starts"
#endif
#ifndef TEXTIO_VERSION
#error "TEXTIO_VERSION is the version of the project, which --version tells"
#endif

#define TEXTIO_NAME_OF(program) #program
#define TEXTIO_NAME(program) TEXTIO_NAME_OF(program)

namespace TEXTIO_PROGRAM {
void program();
}

namespace {

// The program's files come from the table of tasks, as the tests' do.
// Looked up by value: a sanitized build cannot compare pointers to the
// table in a constant expression. No throw for a missing row: the
// WebAssembly build has no exceptions.
constexpr task_table::program_files files = [] {
    for (const task_table::program_files &row : task_table::programs)
        if (row.program == TEXTIO_NAME(TEXTIO_PROGRAM)) return row;
    return task_table::program_files{};
}();
static_assert(!files.program.empty(), "every program is in the table of tasks (tasks.txt)");

} // namespace

// The programs take no arguments, but answer a request for help or for the
// version before anything else; the count of any other arguments is given
// before the run starts, so that the run can say they are ignored.
int main(int argc, char **argv) {
    textio::answer_help_request(argc, argv, {files.program, files.input, files.output, TEXTIO_VERSION});
    textio::note_arguments(argc - 1);
    TEXTIO_PROGRAM::program();
}
