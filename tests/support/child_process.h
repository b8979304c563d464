// Starting a child and waiting for it: the one part of the test support that
// differs by platform (child_process_posix.cpp, child_process_windows.cpp,
// which also hold run_process of program_run.h).
#pragma once

#include <cstddef>
#include <string>

namespace test_support {

// Runs `body` in a child in `folder`, with standard input from the null
// device and its two output streams into the two files, and waits for it at
// most the time limit of child_wait.h (past it the child is killed and the
// call throws). Its exit status, or -1 when it was ended otherwise (a
// signal, a crash). The body is expected to end the process; if it returns,
// the child exits with 0. run_process (program_run.h) is the same for a
// built program.
int run_body_process(void (*body)(), const std::string &folder, const std::string &out_path,
                     const std::string &err_path);

// State that a function run in a child reads: a child forked from the test
// has it anyway, one started afresh gets these bytes from the test before the
// function runs. Registered at namespace scope, so that both have the entry:
//     const bool carried = test_support::carry_into_child(&the_state, sizeof the_state);
bool carry_into_child(void *object, size_t size);

// The system's words for a missing file, as the human line gives them.
std::string missing_file_words();

// Where a child is started afresh, the test program's main calls this first:
// when the program was started as such a child, it runs the function and
// ends; otherwise it returns.
void run_child_if_asked(int argc, char **argv);

} // namespace test_support
