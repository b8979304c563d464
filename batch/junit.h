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

// The file's head holds the counts of every case: a first pass adds each
// case to the totals, a second writes the head and the cases, one by one.
struct junit_totals {
    size_t tests = 0, failures = 0, errors = 0, skipped = 0;
    double total_ms = 0;
    void add(const std::string &suite, const junit_case &c);
};

std::string junit_head(const std::string &suite, const junit_totals &totals);
// A failure for each difference the check found, an error for a run that
// gave no answer (on either side), a skip for an input that did not run.
std::string junit_case_text(const std::string &suite, const junit_case &c);
inline constexpr const char *junit_tail = "</testsuite>\n</testsuites>\n";

// Text for XML: the five special characters as entities, line ends and tabs
// as character references, every byte outside valid UTF-8 and every control
// character XML cannot hold as U+FFFD.
std::string xml_text(const std::string &text);

} // namespace batch
