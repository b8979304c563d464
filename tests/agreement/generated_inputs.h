// A seeded set of inputs for each task, drawn the same on every machine:
// well-formed files, the same numbers laid out untidily, malformed tokens,
// numbers at and beyond the programs' limits, truncated and binary files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/input_record.h"

namespace agreement {

// `count` inputs for the files of `task` (train, vorta or kesmo).
std::vector<test_support::program_input> generated_inputs(const char *task, int count, uint64_t seed);

// The generated part of the shared inputs: 1000 of each task, in the order
// train, vorta, kesmo, each task with its own seed.
struct generated_input {
    std::string source; // "generated TASK input N", for messages
    test_support::program_input input;
};
std::vector<generated_input> shared_generated_inputs();

} // namespace agreement
