// The report of a batch, one row per finished run, as CSV or JSON Lines,
// and the summary line.
#pragma once

#include <string>
#include <vector>

#include "batch/run.h"

namespace batch {

// "ok", "run-time error 201", "time-out" or "crashed by signal 11".
std::string outcome_text(const run_record &record);
// The exit status in digits, or "" for a run that did not exit.
std::string status_text(const run_record &record);

inline constexpr const char *csv_report_name = "report.csv";
inline constexpr const char *json_report_name = "report.jsonl";

struct report_row {
    const std::string *input_path;
    const run_record *record;
};

std::string csv_report(const std::vector<report_row> &rows);
std::string json_report(const std::vector<report_row> &rows);

// The counts by outcome: "280 ok, 15 run-time error 106, 5 time-out".
std::string outcome_counts(const std::vector<report_row> &rows);

// A field as CSV wants it: quoted when it holds a comma, a quote or a line end.
std::string csv_field(const std::string &text);
// A JSON string; bytes that are no UTF-8 become U+FFFD, as JSON holds text only.
std::string json_string(const std::string &text);

} // namespace batch
