// A report of batch_run read back: each row's fields by column and its own
// bytes, so that --check can hold a batch against it and --merge can join
// the reports of a batch's parts without rewriting a byte of a row.
#pragma once

#include <map>
#include <string>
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

} // namespace batch
