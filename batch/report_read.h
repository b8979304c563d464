// A report of batch_run read back: each row's fields by column and its own
// bytes, so that --check can hold a batch against it and --merge can join
// the reports of a batch's parts without rewriting a byte of a row.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace batch {

struct report_text {
    struct row {
        std::map<std::string, std::string> fields; // by column; JSON null as ""
        std::string stem;                          // of the input's results
        std::string text;                          // as written, its line end included
    };
    std::string header; // the CSV header line, its line end included; "" for JSON Lines
    std::vector<row> rows;
};

// The rows of the report `text` read from `path` (CSV, or JSON Lines when
// `json`); "" or the line that says why it cannot be read: empty, cut short,
// a row one field short, a column the rows need missing, a line that is no
// report line. The rows before the fault are kept.
std::string parse_report(const std::string &path, const std::string &text, bool json, report_text &report);

// As parse_report, the text given piece by piece and each row shown to
// `seen` rather than kept, so that a report of a million rows is never held
// whole; finish() gives the fault, or "".
class report_reader {
  public:
    report_reader(std::string path, bool json, std::function<void(report_text::row &)> seen)
        : path_(std::move(path)), json_(json), seen_(std::move(seen)) {}
    void feed(std::string_view piece);
    std::string finish();
    const std::string &header() const { return header_; }

  private:
    void take_csv(bool at_end);
    void take_json();
    void csv_row(const std::vector<std::string> &fields, size_t line, std::string text);
    std::string path_;
    bool json_;
    std::function<void(report_text::row &)> seen_;
    std::string carry_;  // the bytes of the record or line not yet whole
    size_t lines_ = 0;   // before the carry
    size_t records_ = 0; // taken, the header among them
    std::string fault_;  // the first in a row
    std::string cut_;    // a report cut short, told before any other fault
    std::vector<std::string> columns_;
    std::string header_;
};

} // namespace batch
