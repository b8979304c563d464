// A seeded set of inputs for each task, drawn the same on every machine:
// well-formed files, the same numbers laid out untidily, malformed tokens,
// numbers at and beyond the programs' limits, truncated and binary files.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/input_record.h"

namespace agreement {

// `count` inputs for the files of `task` (train, vorta or kesmo).
std::vector<test_support::program_input> generated_inputs(const char *task, int count, uint64_t seed);

} // namespace agreement
