// What every build is held to: the native build's bytes for each program on
// one shared set of inputs, and digests of the arithmetic, kept as a
// reference file in the source tree.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/input_record.h"
#include "tests/support/program_run.h"

namespace agreement {

constexpr const char *regenerate_command = "cmake --workflow --preset agreement-reference";
constexpr const char *suite_file = "tests/agreement/suite_inputs.txt";

// A file of the source tree by its path from the top.
std::string source_path(const std::string &relative);

struct shared_input {
    std::string source; // where it comes from, for messages
    test_support::program_input input;
    std::string key; // hash of its line: the same input from two sources is one case
};

// The examples, the inputs the test suite gives the programs (kept in
// suite_inputs.txt), and the generated set, each input once, in that order.
std::vector<shared_input> shared_inputs();

// The inputs that the tests gave the programs, as kept in suite_inputs.txt.
std::vector<std::string> read_suite_lines();
void write_suite_lines(const std::vector<std::string> &lines);

// Exit status, standard output, standard error and every file left in the
// folder, names included.
uint64_t outcome_digest(const test_support::run_result &run);
// The same of an outcome given in full: the files in the order of their names.
uint64_t outcome_digest(int status, const std::string &out, const std::string &err,
                        const std::vector<std::pair<std::string, std::string>> &files);
std::string describe(const test_support::run_result &run);
std::string describe(const test_support::program_input &input);

// Reference entries: "PROGRAM KEY" or "arithmetic KIND", each to a digest.
using reference = std::map<std::string, std::string>;
reference read_reference();
void write_reference(const reference &entries);
std::string program_entry(const std::string &program, const shared_input &input);

} // namespace agreement
