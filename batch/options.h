// The command line of batch_run: PROGRAM, the inputs and the options, in any
// order, as GNU tools take them.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "batch/shard.h"

namespace batch {

struct options {
    std::string program;
    std::vector<std::string> inputs;     // files and folders, in the order given
    std::vector<std::string> from_lists; // --from files of input paths; "-" is standard input
    std::optional<std::string> match;    // replaces the rule for the files taken from folders
    std::string output_folder = "results";
    std::optional<std::string> check_folder;
    std::string answer_extension = ".out"; // of the expected answers in a check folder without a report
    std::optional<std::string> junit_file;
    bool resume = false;             // keep the complete results of an earlier, unfinished batch
    bool adopt = false;              // write into a non-empty folder that batch_run did not write
    shard_choice shard;              // --shard K/N
    bool merge = false;              // --merge: join the results folders of a sharded batch's parts
    std::vector<std::string> parts;  // of --merge
    double timeout_seconds = 60;     // 0: no limit
    unsigned jobs = 0;               // 0: one per usable core
    bool separate_processes = false; // even a program built with batch_run runs as a process of its own
    bool json = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// The options, or the one line that says what is wrong with them.
std::variant<options, std::string> parse_options(int argc, char **argv);

// The text of --help.
std::string usage_text();

} // namespace batch
