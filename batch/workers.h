// The runs of a batch spread over worker processes, `jobs` at a time, and
// gathered back in the main process, which draws the progress bar meanwhile.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "batch/inputs.h"
#include "batch/progress.h"
#include "batch/record_list.h"
#include "batch/run.h"

namespace batch {

struct batch_progress {
    record_list records;
    progress_counts counts;
    std::string fault; // the first reason batch_run could not go on
};

// Runs every input; each worker is a process of its own (a process that
// starts programs from many threads at once makes every start wait on the
// others). A worker that dies, or a record that is lost or malformed, is a
// fault of the batch; the records that came whole are kept. `finished` sees
// each record in the main process as it arrives.
void run_all(const run_setup &setup, const input_list &inputs, unsigned jobs, bool show_progress,
             batch_progress &progress, const std::function<void(size_t, const run_record &)> &finished);

} // namespace batch
