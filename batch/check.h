// --check: a batch's results held against those of an earlier batch, or
// against a folder of expected answers (a test set holding its answers
// beside its inputs is such a folder).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "batch/byte_store.h"
#include "batch/inputs.h"
#include "batch/report.h"
#include "batch/run.h"
#include "batch/tasks.h"

namespace batch {

struct expected_run {
    std::string status;  // the exit status in digits; "" for a run that gave no answer
    std::string outcome; // as the report words it
    bool stdout_cut = false;
    // Whether the report names an output file for it; unknown for a report
    // without that column.
    std::optional<bool> output_left;
};

// The runs of a report by result stem, packed: a name's bytes once, and
// each distinct status and outcome once, for a report of a million rows.
class expected_runs {
  public:
    // A later row of the same stem stands over an earlier one.
    void add(const std::string &stem, const expected_run &run);
    // Sorts what was added, once the last row is read.
    void settle();
    std::optional<expected_run> find(std::string_view stem) const;
    // The stems, sorted, each once.
    std::vector<std::string_view> stems() const;

  private:
    struct entry {
        std::string_view stem;
        uint32_t status, outcome; // in words_
        uint8_t cut, output;      // output: 0 unknown, 1 none left, 2 left
    };
    uint32_t word(const std::string &text);
    std::shared_ptr<byte_store> bytes_ = std::make_shared<byte_store>();
    std::vector<entry> entries_;
    std::vector<std::string> words_;
    std::map<std::string, uint32_t, std::less<>> word_of_;
};

struct expected_results {
    std::string folder;
    std::string answer_extension = ".out"; // of STEM's answer in `folder`
    // With a report, every input must be in it, its status must be the one
    // recorded there, and standard output is compared as well.
    bool has_report = false;
    expected_runs runs;
};

// The expected results in `folder`, or the line that says why they cannot
// be read: no folder, a report that cannot be read or is not whole.
std::variant<expected_results, std::string> read_expected(const std::string &folder,
                                                          const std::string &answer_extension);

struct input_check {
    verdict said = verdict::match;
    // One message a difference, such as
    // `in/07.in: train.out differs at byte 12 (line 1): expected "123.456", got "123.457"`.
    std::vector<std::string> lines;
    std::string fault; // a file of either side that could not be read: the check cannot be done
};

input_check check_input(const input &one, const run_record &record, const task_files &task,
                        const std::string &results_folder, const expected_results &expected);

// Where two texts first differ: `differs at byte B (line L): expected "...", got "..."`,
// or "" when they are the same.
std::string first_difference(const std::string &expected, const std::string &got);

} // namespace batch
