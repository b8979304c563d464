// The results folder holds one batch: the results of its inputs, its report
// and its journal (.batch_run), never a mix with an earlier batch's. The
// journal names every result the batch may write (its plan) and, as each
// run ends, the run's record, so that a batch that was stopped can be
// finished with --resume and the next batch can remove what this one wrote.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "batch/inputs.h"
#include "batch/record_list.h"
#include "batch/run.h"
#include "batch/shard.h"

namespace batch {

inline constexpr const char *journal_name = ".batch_run";

// What the journal of one part of a sharded batch holds besides: the part,
// the program, and the whole set in its order, so that --merge can join the
// parts as the unsharded batch would have left them, and refuse parts that
// do not belong together.
struct shard_note {
    shard_choice shard;
    std::string program; // the task's program name
    std::string program_sha256;
    input_list set; // every input of the batch before the split
};

// A finished run as the journal keeps it, with the sizes its result files had.
struct noted_run {
    run_record record;
    long long sizes[3] = {-1, -1, -1};
};

// A journal as read: its names and records packed, as a batch's own are,
// for the journal of a batch of a million.
struct journal_text {
    std::vector<std::string_view> plan; // sorted, each name once
    shard_note shard;                   // parts 0: not a part of a sharded batch
    record_list records;                // of the runs noted, by the place find_done gives

    void add_plan(const std::string &stem);
    // A later line of the same result stem stands over an earlier one.
    void add_done(const std::string &stem, const noted_run &noted);
    // Sorts what was added, once the last line is read.
    void settle();
    // The place in `records` of the run noted for `stem`, or -1.
    long long find_done(std::string_view stem) const;
    noted_run noted(long long place) const;

  private:
    struct done_entry {
        std::string_view stem;
        size_t place;
    };
    byte_store stems_;
    bool plan_sorted_ = true; // so far, as a journal writes it
    std::vector<done_entry> done_;
    std::vector<std::array<long long, 3>> sizes_; // by place
};

// The journal of a results folder (without the runs it notes, unless
// `with_runs`); "" or why it cannot be read. A line cut short by a stop is
// left out: its run counts as not done.
std::string read_journal(const std::string &path, journal_text &journal, bool with_runs = true);

// True when the result files of `one` in `folder` are as its run left them.
bool results_intact(const std::string &folder, const input &one, const noted_run &noted);

struct results_folder {
    std::string path;
    const shard_note *shard = nullptr; // of a part of a sharded batch: the journal's shard lines
    int lock = -1;
    int journal = -1; // open for appending the records of finished runs
    record_list kept; // by input: a complete result that --resume keeps
};

// Locks the folder (made when missing) and clears it for the batch: an
// earlier batch's report goes first, then every result it wrote that this
// batch does not keep. Refused, with the line that says why, when another
// batch holds the folder, or when it is not empty and batch_run did not
// write it (unless `adopt`). A part's `shard` lives as long as the folder.
std::variant<results_folder, std::string> open_results(const std::string &path, const input_list &inputs,
                                                       bool resume, bool adopt,
                                                       const shard_note *shard = nullptr);

// Notes a finished run in the journal; false when it could not be written.
bool note_run(results_folder &folder, const input &one, const run_record &record);

// The journal rewritten with the records in input order, so that a batch
// finished with --resume leaves the folder as one run without a stop does.
bool close_results(results_folder &folder, const input_list &inputs, const record_list &records,
                   std::string &fault);

// The names a result of `one` takes in the results folder.
std::vector<std::string> result_names(const input &one);

} // namespace batch
