// --junit FILE: the batch as a JUnit XML file, one test case per input by
// its relative name, so that a CI dashboard shows a batch as it shows tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "batch/check.h"
#include "batch/inputs.h"
#include "batch/run.h"

namespace batch {

struct junit_case {
    const input *source;
    const run_record *record;   // nullptr: the batch stopped before it ran
    const input_check *checked; // nullptr without --check
};

// A failure for each difference the check found, an error for a run that
// gave no answer (on either side), a skip for an input that did not run.
std::string junit_report(const std::string &suite, const std::vector<junit_case> &cases);

// Text for XML: the five special characters as entities, line ends and tabs
// as character references, every byte outside valid UTF-8 and every control
// character XML cannot hold as U+FFFD.
std::string xml_text(const std::string &text);

} // namespace batch
