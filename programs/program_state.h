// A program's variables as they were when the process started, put back
// before each of its runs, so that a run starts as in a fresh process. The
// library's own state is reset by start_program.
#pragma once

#include "program_table.h"

namespace memory_run {

void restore_program_state(const embedded_program &program);

} // namespace memory_run
