// A finished run as a worker process sends it to batch_run's main process:
// length-prefixed bytes on the worker's pipe.
#pragma once

#include <string>

#include "batch/run.h"

namespace batch {

std::string encode_run(size_t index, const run_end &end);
// Takes one whole message off the front of `pending`; false while none is complete.
bool decode_run(std::string &pending, size_t &index, run_end &end);

} // namespace batch
