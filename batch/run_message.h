// A finished run as a worker process sends it to batch_run's main process:
// length-prefixed bytes on the worker's pipe.
#pragma once

#include <string>

#include "batch/run.h"

namespace batch {

std::string encode_run(size_t index, const run_end &end);

enum class decoded { incomplete, message, malformed };
// Takes one whole message off the front of `pending`. A message is taken on
// trust in nothing: a length shorter than its header or longer than any
// run's record, a text past the message's end, an unknown kind or bytes
// left over make it malformed (and then `pending` is left as it was).
decoded decode_run(std::string &pending, size_t &index, run_end &end);

} // namespace batch
