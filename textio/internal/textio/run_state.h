// What the library keeps for a run besides the program-wide channels, each
// part forgetting its own when a run starts: start_program calls them all,
// so that a run inside a process that ran another starts as a fresh one.
#pragma once

namespace textio {

void reset_stack();
void reset_diagnostics();
void reset_real_environment();

} // namespace textio
