// batch_run as a function, so that the tests can run it over a host double.
#pragma once

namespace batch {

inline constexpr int exit_differs = 1;
inline constexpr int exit_refused = 2;
inline constexpr int exit_no_answer = 3;
inline constexpr int exit_interrupted = 130;

// The whole tool: parses the command line, runs the batch, writes the
// report, and gives the exit status.
int batch_run(int argc, char **argv);

} // namespace batch
