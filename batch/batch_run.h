// batch_run as a function, so that the tests can run it over a host double.
#pragma once

namespace batch {

// The whole tool: parses the command line, runs the batch, writes the
// report, and gives the exit status.
int batch_run(int argc, char **argv);

} // namespace batch
