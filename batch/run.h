// One input's run: its private folder, the program started there, and its
// results moved into the results folder.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "batch/host.h"
#include "batch/inputs.h"
#include "batch/tasks.h"

namespace batch {

struct run_record {
    // ok and failed are answers (a run-time error report is what the
    // program gives); the others are runs without one.
    enum outcome_kind { ok, failed, timed_out, crashed, not_started, batch_failed } outcome = ok;
    int code = 0; // the exit status, or the signal that ended it
    std::string sha256;
    std::string report_line; // the first line on standard output, without its line end
    std::string first_error_line;
    std::string output_name; // NAME.out in the results folder, or "" when none was left
    double wall_ms = 0;
    bool stdout_cut = false; // standard output went on past what is kept
    std::string fault;       // not_started, batch_failed: why, in the system's words
};

struct run_setup {
    std::string program; // absolute path
    const task_files *task = nullptr;
    std::string scratch_parent;
    std::string results_folder;
    double timeout_seconds = 60;
    std::set<std::string> old_results; // names in the results folder before the batch
    bool in_process = false;           // the program is one of the six built with batch_run
};

struct run_end {
    // refused: a fault that ends the batch (it never comes from one run alone).
    enum kind { done, stopped, refused } how = done;
    run_record record;
    std::string fault; // why batch_run could not go on
};

// A run inside the worker process (`in_process`, for a program built with
// batch_run) leaves what a run as a separate process leaves.
run_end run_input(const run_setup &setup, const input &one, bool in_process);

// The parts of a run that both kinds share.
std::string first_line(const std::string &text);
// A stream's result file: from `spill` when it went on into a file
// (child_end::out_spill), else `bytes`.
bool place_stream(const run_setup &setup, const std::string &name, const std::string &bytes, int spill,
                  std::string &fault);
run_end failed_run(run_record::outcome_kind outcome, const std::string &fault);
void record_child(const child_end &child, run_record &record);

// In run_in_process.cpp: the run of an input held in memory, or none when
// the input is no file that can be held so.
std::optional<run_end> run_held_in_memory(const run_setup &setup, const input &one);

} // namespace batch
