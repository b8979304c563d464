#include "batch/report.h"

#include <cstdio>
#include <map>

namespace batch {

namespace {

std::string milliseconds(double wall_ms) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.3f", wall_ms);
    return digits;
}

// The length of the UTF-8 sequence at `at`, or 0 when it is none.
size_t utf8_length(const std::string &text, size_t at) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    size_t length = lead < 0x80                    ? 1
                    : lead >= 0xc2 && lead <= 0xdf ? 2
                    : lead >= 0xe0 && lead <= 0xef ? 3
                    : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                   : 0;
    if (length == 0 || at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i)
        if ((byte(at + i) & 0xc0) != 0x80) return 0;
    // No overlong forms, surrogates or values past U+10FFFF.
    if (length == 3 && ((lead == 0xe0 && byte(at + 1) < 0xa0) || (lead == 0xed && byte(at + 1) >= 0xa0)))
        return 0;
    if (length == 4 && ((lead == 0xf0 && byte(at + 1) < 0x90) || (lead == 0xf4 && byte(at + 1) >= 0x90)))
        return 0;
    return length;
}

} // namespace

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
    return "crashed by signal " + std::to_string(record.code);
}

std::string status_text(const run_record &record) {
    bool exited = record.outcome == run_record::ok || record.outcome == run_record::failed;
    return exited ? std::to_string(record.code) : "";
}

std::string csv_field(const std::string &text) {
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
        if (length == 0) {
            quoted += "\\ufffd";
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 0x20) {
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

std::string csv_report(const std::vector<report_row> &rows) {
    std::string text = "input,sha256,status,report,stderr,output,wall_ms,outcome\n";
    for (const report_row &row : rows) {
        const run_record &r = *row.record;
        text += csv_field(*row.input_path) + "," + r.sha256 + "," + status_text(r) + "," +
                csv_field(r.report_line) + "," + csv_field(r.first_error_line) + "," +
                csv_field(r.output_name) + "," + milliseconds(r.wall_ms) + "," + outcome_text(r) + "\n";
    }
    return text;
}

std::string json_report(const std::vector<report_row> &rows) {
    std::string text;
    for (const report_row &row : rows) {
        const run_record &r = *row.record;
        std::string status = status_text(r);
        text += "{\"input\":" + json_string(*row.input_path) + ",\"sha256\":\"" + r.sha256 +
                "\",\"status\":" + (status.empty() ? "null" : status) +
                ",\"report\":" + json_string(r.report_line) +
                ",\"stderr\":" + json_string(r.first_error_line) +
                ",\"output\":" + json_string(r.output_name) + ",\"wall_ms\":" + milliseconds(r.wall_ms) +
                ",\"outcome\":" + json_string(outcome_text(r)) + "}\n";
    }
    return text;
}

std::string outcome_counts(const std::vector<report_row> &rows) {
    // Ordered: ok, the run-time errors by number, time-outs, the crashes by signal.
    std::map<std::pair<int, int>, int> counts;
    std::map<std::pair<int, int>, std::string> names;
    for (const report_row &row : rows) {
        std::pair<int, int> key{row.record->outcome, row.record->code};
        if (row.record->outcome == run_record::ok || row.record->outcome == run_record::timed_out)
            key.second = 0;
        ++counts[key];
        names[key] = outcome_text(*row.record);
    }
    std::string text;
    for (const auto &[key, count] : counts)
        text += (text.empty() ? "" : ", ") + std::to_string(count) + " " + names[key];
    return text.empty() ? "none finished" : text;
}

} // namespace batch
