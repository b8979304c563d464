// The report of a batch, one row per finished run, as CSV or JSON Lines,
// and the summary lines.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>

#include "batch/inputs.h"
#include "batch/run.h"

namespace batch {

// An answer is what the program gives: its output, or its run-time error
// report. A run ended for its time, by a signal, or never started gave none.
bool gave_answer(const run_record &record);

// "ok", "run-time error 201", "time-out" or "crashed by signal 11".
std::string outcome_text(const run_record &record);
// The exit status in digits, or "" for a run that did not exit.
std::string status_text(const run_record &record);

inline constexpr const char *csv_report_name = "report.csv";
inline constexpr const char *json_report_name = "report.jsonl";
inline constexpr const char *csv_header =
    "input,sha256,status,report,stderr,output,wall_ms,outcome,name,stdout_cut,check";

// The check's word on one input; none without --check.
enum class verdict { none, match, differs, missing, no_answer };
std::string verdict_text(verdict said);

struct report_row {
    const input *source;
    const run_record *record;
    verdict checked = verdict::none;
};

// One row of the report with its line end; the CSV report begins with csv_header and an LF.
std::string csv_row(const report_row &row);
std::string json_row(const report_row &row);

// The rows of a report counted as they are written, so that the summary
// needs none of them kept.
class outcome_tally {
  public:
    void add(const report_row &row);
    size_t rows() const { return rows_; }
    // The runs by kind: "220 answers, 75 error reports (70 run-time error 106,
    // 5 run-time error 201), 5 without an answer (4 time-out, 1 crashed by signal 11)".
    std::string counts() const;
    // "no answer from in/a.in (time-out), ...", the first few in the report's
    // order; "" when every run gave one.
    std::string no_answer_names() const;

  private:
    // By outcome and number: the count and the words.
    using kinds = std::map<std::pair<int, int>, std::pair<size_t, std::string>>;
    size_t rows_ = 0, answers_ = 0, reports_ = 0, silent_ = 0, unnamed_ = 0;
    kinds errors_, missing_;
    std::string named_;
    size_t named_count_ = 0;
};

// A field as CSV wants it: quoted when it holds a comma, a quote, a CR or an LF.
std::string csv_field(const std::string &text);
// A JSON string of valid UTF-8: control bytes escaped, every byte that is
// no part of a UTF-8 sequence written as U+FFFD.
std::string json_string(const std::string &text);

} // namespace batch
