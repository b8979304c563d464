// --check: a batch's results held against those of an earlier batch, or
// against a folder of expected NAME.out files.
#pragma once

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "batch/inputs.h"
#include "batch/run.h"
#include "batch/tasks.h"

namespace batch {

struct expected_results {
    std::string folder;
    // With a report, every input must be in it, its status must be the one
    // recorded there, and standard output is compared as well.
    bool has_report = false;
    std::map<std::string, std::string> statuses; // result stem -> exit status, or the outcome
};

// The expected results in `folder`, or the line that says why they cannot be read.
std::variant<expected_results, std::string> read_expected(const std::string &folder);

// One message a difference, such as
// `07.in: train.out differs at byte 12 (line 1): expected "123.456", got "123.457"`.
std::vector<std::string> differences(const input &one, const run_record &record, const task_files &task,
                                     const std::string &results_folder, const expected_results &expected);

// Where two texts first differ: `differs at byte B (line L): expected "...", got "..."`,
// or "" when they are the same.
std::string first_difference(const std::string &expected, const std::string &got);

} // namespace batch
