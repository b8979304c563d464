/*
 * Turns each finished run into a row of the CSV or JSON Lines report and keeps the running figures
 * for the summary. Both row writers take their words from the same outcome, status and verdict
 * helpers, so the two formats agree; they differ in quoting and in how an absent value is written.
 * A row only points to its input and its record, which must outlive the call. The tally copies the
 * words it needs, so neither has to be kept after a row is added, and its summary can be asked for
 * at any point between rows.
 */
#include "batch/report.h"

#include <cstdio>
#include <map>

#include "batch/host.h"
#include "batch/utf8.h"

namespace batch {

namespace {

constexpr size_t named_at_most = 10; // runs without an answer named in the summary

// Rounds to three decimals, so 12.3456 gives "12.346". The C locale must keep a dot as its decimal
// point: a comma would split the CSV field and spoil the JSON number.
std::string milliseconds(double wall_ms) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.3f", wall_ms);
    return digits;
}

std::string counted(size_t count, const char *one, const char *many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "4 time-out, 1 crashed by signal 11", ordered by outcome, then by number.
std::string kinds_text(const std::map<std::pair<int, int>, std::pair<size_t, std::string>> &counts) {
    std::string text;
    for (const auto &[key, count] : counts) {
        if (!text.empty()) text += ", ";
        text.append(std::to_string(count.first)).append(" ").append(count.second);
    }
    return text;
}

} // namespace

// The status column and the tally both rest on this test, so a new outcome kind counts as a run
// without an answer until it is named here.
bool gave_answer(const run_record &record) {
    return record.outcome == run_record::ok || record.outcome == run_record::failed;
}

std::string outcome_text(const run_record &record) {
    switch (record.outcome) {
    case run_record::ok:
        return "ok";
    case run_record::failed:
        return "run-time error " + std::to_string(record.code);
    case run_record::timed_out:
        return "time-out";
    case run_record::not_started:
        return "not started";
    case run_record::batch_failed:
        return "batch_run failure";
    case run_record::crashed:
        break;
    }
    return sys().crash_text(record.code);
}

std::string status_text(const run_record &record) {
    // Without an answer the code is no exit status (for a crash it is what crash_text reads), so
    // it is withheld here.
    return gave_answer(record) ? std::to_string(record.code) : "";
}

std::string verdict_text(verdict said) {
    switch (said) {
    case verdict::match:
        return "match";
    case verdict::differs:
        return "differs";
    case verdict::missing:
        return "missing";
    case verdict::no_answer:
        return "no answer";
    case verdict::none:
        // An unchecked row leaves its CSV field empty; json_row tests for this case itself and
        // writes null.
        break;
    }
    return "";
}

std::string csv_field(const std::string &text) {
    // Text with none of these goes out unchanged; otherwise it is wrapped and its quotes doubled:
    // a,"b" becomes "a,""b""".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string json_string(const std::string &text) {
    std::string quoted = "\"";
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length = utf8_length(text, i);
        // Only one byte is skipped, so a valid character right after a stray byte is still read
        // whole.
        if (length == 0) {
            quoted += "\\ufffd";
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            quoted += escape;
        } else {
            quoted.append(text, i, length);
        }
        i += length;
    }
    return quoted + "\"";
}

std::string csv_row(const report_row &row) {
    const run_record &r = *row.record;
    // Fields must keep the order of csv_header, because the reader pairs them with columns by
    // place. Digest, status, outcome and verdict go in unquoted, so their words must stay free of
    // commas, quotes and line ends.
    return csv_field(row.source->path) + "," + r.sha256 + "," + status_text(r) + "," +
           csv_field(r.report_line) + "," + csv_field(r.first_error_line) + "," + csv_field(r.output_name) +
           "," + milliseconds(r.wall_ms) + "," + outcome_text(r) + "," + csv_field(row.source->name) + "," +
           (r.stdout_cut ? "true" : "false") + "," + verdict_text(row.checked) + "\n";
}

std::string json_row(const report_row &row) {
    const run_record &r = *row.record;
    std::string status = status_text(r);
    const std::string &name = row.source->name;
    // A name that is no UTF-8 text loses bytes in "name"; the check finds its row by this.
    std::string exact = is_utf8(name) ? "" : ",\"name_encoded\":" + json_string(percent_encoded(name));
    return "{\"input\":" + json_string(row.source->path) + ",\"sha256\":\"" + r.sha256 +
           "\",\"status\":" + (status.empty() ? "null" : status) +
           ",\"report\":" + json_string(r.report_line) + ",\"stderr\":" + json_string(r.first_error_line) +
           ",\"output\":" + json_string(r.output_name) + ",\"wall_ms\":" + milliseconds(r.wall_ms) +
           ",\"outcome\":" + json_string(outcome_text(r)) + ",\"name\":" + json_string(name) + exact +
           ",\"stdout_cut\":" + (r.stdout_cut ? "true" : "false") +
           ",\"check\":" + (row.checked == verdict::none ? "null" : json_string(verdict_text(row.checked))) +
           "}\n";
}

void outcome_tally::add(const report_row &row) {
    const run_record &r = *row.record;
    ++rows_;
    if (r.outcome == run_record::ok) {
        ++answers_;
        return;
    }
    bool answered = gave_answer(r);
    ++(answered ? reports_ : silent_);
    // The words for a time-out leave out its code, so the key does too: time-outs with codes 9 and
    // 15 make one entry, "2 time-out", not two alike.
    std::pair<int, int> key{r.outcome, r.outcome == run_record::timed_out ? 0 : r.code};
    auto &count = (answered ? errors_ : missing_)[key];
    ++count.first;
    count.second = outcome_text(r);
    if (answered) return;
    // Past the limit runs are only counted, which bounds the text: of 12 silent runs ten are named
    // and unnamed_ ends at 2.
    if (named_count_ == named_at_most) {
        ++unnamed_;
        return;
    }
    named_ +=
        (named_count_++ == 0 ? "no answer from " : ", ") + row.source->path + " (" + outcome_text(r) + ")";
}

std::string outcome_tally::counts() const {
    if (rows_ == 0) return "none finished";
    // Answers are told even when there are none, the other groups only when they occur: one ok run
    // and two with error 201 give "1 answer, 2 error reports (2 run-time error 201)".
    std::string text = counted(answers_, "answer", "answers");
    if (reports_ != 0)
        text += ", " + counted(reports_, "error report", "error reports") + " (" + kinds_text(errors_) + ")";
    if (silent_ != 0)
        text += ", " + std::to_string(silent_) + " without an answer (" + kinds_text(missing_) + ")";
    return text;
}

std::string outcome_tally::no_answer_names() const {
    if (unnamed_ == 0) return named_;
    return named_ + " and " + std::to_string(unnamed_) + " more (see the report)";
}

} // namespace batch
