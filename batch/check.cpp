#include "batch/check.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "batch/report.h"

namespace batch {

namespace fs = std::filesystem;

namespace {

constexpr size_t shown_bytes = 80; // of a line in a message

std::optional<std::string> read_file(const std::string &path) {
    std::error_code fault;
    if (!fs::is_regular_file(path, fault)) return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// CSV records: fields split at commas, quoted fields with doubled quotes,
// line ends inside quotes kept.
std::vector<std::vector<std::string>> csv_records(const std::string &text) {
    std::vector<std::vector<std::string>> records(1, std::vector<std::string>(1));
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        std::string &field = records.back().back();
        if (quoted) {
            if (c != '"') {
                field += c;
            } else if (i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            records.back().emplace_back();
        } else if (c == '\n') {
            records.emplace_back(1);
        } else if (c != '\r') {
            field += c;
        }
    }
    if (records.back().size() == 1 && records.back().front().empty()) records.pop_back();
    return records;
}

// The string and number members of one flat JSON object; false when the line is none.
bool json_members(const std::string &line, std::map<std::string, std::string> &members) {
    size_t i = 0;
    auto skip_blanks = [&] {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    };
    auto read_string = [&](std::string &text) {
        if (i >= line.size() || line[i] != '"') return false;
        for (++i; i < line.size() && line[i] != '"'; ++i) {
            if (line[i] != '\\') {
                text += line[i];
                continue;
            }
            if (++i >= line.size()) return false;
            switch (line[i]) {
            case 'n':
                text += '\n';
                break;
            case 'r':
                text += '\r';
                break;
            case 't':
                text += '\t';
                break;
            case 'b':
                text += '\b';
                break;
            case 'f':
                text += '\f';
                break;
            case 'u': {
                unsigned code = 0;
                const char *digits = line.data() + i + 1;
                if (i + 4 >= line.size() || std::from_chars(digits, digits + 4, code, 16).ptr != digits + 4)
                    return false;
                i += 4;
                // Reports escape control characters and U+FFFD alone, each one
                // code point, kept here as UTF-8.
                if (code < 0x80) {
                    text += static_cast<char>(code);
                } else if (code < 0x800) {
                    text += static_cast<char>(0xc0 | code >> 6);
                    text += static_cast<char>(0x80 | (code & 0x3f));
                } else {
                    text += static_cast<char>(0xe0 | code >> 12);
                    text += static_cast<char>(0x80 | (code >> 6 & 0x3f));
                    text += static_cast<char>(0x80 | (code & 0x3f));
                }
                break;
            }
            default:
                text += line[i];
                break;
            }
        }
        if (i >= line.size()) return false;
        ++i;
        return true;
    };
    skip_blanks();
    if (i >= line.size() || line[i++] != '{') return false;
    for (;;) {
        skip_blanks();
        std::string name, value;
        if (!read_string(name)) return false;
        skip_blanks();
        if (i >= line.size() || line[i++] != ':') return false;
        skip_blanks();
        if (i < line.size() && line[i] == '"') {
            if (!read_string(value)) return false;
        } else {
            while (i < line.size() && line[i] != ',' && line[i] != '}' && line[i] != ' ') value += line[i++];
            if (value == "null") value.clear();
        }
        members[name] = value;
        skip_blanks();
        if (i < line.size() && line[i] == ',') {
            ++i;
            continue;
        }
        return i < line.size() && line[i] == '}';
    }
}

std::string input_stem(const std::string &path) {
    return result_stem(fs::path(path).filename().string());
}

std::string expected_status(const std::string &status, const std::string &outcome) {
    return status.empty() ? outcome : status;
}

std::string read_csv_report(const std::string &path, const std::string &text, expected_results &expected) {
    std::vector<std::vector<std::string>> records = csv_records(text);
    if (records.empty()) return path + " is empty";
    std::map<std::string, size_t> column;
    for (size_t i = 0; i < records[0].size(); ++i) column[records[0][i]] = i;
    for (const char *name : {"input", "status", "outcome"})
        if (column.count(name) == 0) return path + " has no column \"" + name + "\"";
    size_t widest = std::max({column["input"], column["status"], column["outcome"]});
    for (size_t r = 1; r < records.size(); ++r) {
        const std::vector<std::string> &record = records[r];
        if (record.size() <= widest) return path + ": row " + std::to_string(r + 1) + " is short";
        expected.statuses[input_stem(record[column["input"]])] =
            expected_status(record[column["status"]], record[column["outcome"]]);
    }
    return "";
}

std::string read_json_report(const std::string &path, const std::string &text, expected_results &expected) {
    std::istringstream lines(text);
    std::string line;
    for (size_t number = 1; std::getline(lines, line); ++number) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        std::map<std::string, std::string> members;
        if (!json_members(line, members) || members.count("input") == 0)
            return path + ":" + std::to_string(number) + " is no report line";
        expected.statuses[input_stem(members["input"])] =
            expected_status(members["status"], members["outcome"]);
    }
    return "";
}

// A line of a message: the bytes from `begin` to the line end, CR LF left
// out, in quotes, with quotes, backslashes and unprintable bytes escaped.
std::string shown_line(const std::string &text, size_t begin) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    if (end > begin && text[end - 1] == '\r') --end;
    std::string shown = "\"";
    for (size_t i = begin; i < end && i < begin + shown_bytes; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            shown += '\\';
            shown += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            shown += escape;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown + (end > begin + shown_bytes ? "\"..." : "\"");
}

std::string side(const std::string &text, size_t at, size_t line_start) {
    if (at >= text.size() && line_start >= text.size()) return "end of file";
    return shown_line(text, line_start);
}

std::string shown_status(const std::string &status) {
    bool digits = !status.empty() && status.find_first_not_of("0123456789") == std::string::npos;
    return digits ? "status " + status : status;
}

} // namespace

std::string first_difference(const std::string &expected, const std::string &got) {
    if (expected == got) return "";
    size_t at = 0;
    while (at < expected.size() && at < got.size() && expected[at] == got[at]) ++at;
    size_t line = 1, line_start = 0;
    for (size_t i = 0; i < at; ++i)
        if (expected[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    return "differs at byte " + std::to_string(at + 1) + " (line " + std::to_string(line) + "): expected " +
           side(expected, at, line_start) + ", got " + side(got, at, line_start);
}

std::variant<expected_results, std::string> read_expected(const std::string &folder) {
    std::error_code fault;
    if (!fs::is_directory(folder, fault)) return "no such folder to check against: \"" + folder + "\"";
    expected_results expected;
    expected.folder = folder;
    for (const char *name : {csv_report_name, json_report_name}) {
        std::string path = folder + "/" + name;
        std::optional<std::string> text = read_file(path);
        if (!text) continue;
        expected.has_report = true;
        std::string problem = name == csv_report_name ? read_csv_report(path, *text, expected)
                                                      : read_json_report(path, *text, expected);
        if (!problem.empty()) return problem;
        break;
    }
    return expected;
}

std::vector<std::string> differences(const input &one, const run_record &record, const task_files &task,
                                     const std::string &results_folder, const expected_results &expected) {
    std::vector<std::string> found;
    std::string prefix = one.name + ": ";
    if (expected.has_report) {
        auto listed = expected.statuses.find(one.result_stem);
        if (listed == expected.statuses.end()) {
            found.push_back(prefix + "not in the report of " + expected.folder);
            return found;
        }
        std::string status = status_text(record);
        if (status.empty()) status = outcome_text(record);
        if (status != listed->second)
            found.push_back(prefix + shown_status(status) + ", expected " + listed->second);
    }
    std::string output_name = one.result_stem + ".out";
    std::optional<std::string> want = read_file(expected.folder + "/" + output_name);
    std::optional<std::string> got = read_file(results_folder + "/" + output_name);
    if (want && !got) {
        found.push_back(prefix + std::string(task.output) + " missing");
    } else if (!want && got) {
        found.push_back(prefix + std::string(task.output) + " written, expected none");
    } else if (want && got && *want != *got) {
        found.push_back(prefix + std::string(task.output) + " " + first_difference(*want, *got));
    }
    if (expected.has_report) {
        std::string stdout_name = one.result_stem + ".stdout";
        std::string want_out = read_file(expected.folder + "/" + stdout_name).value_or("");
        std::string got_out = read_file(results_folder + "/" + stdout_name).value_or("");
        if (want_out != got_out) found.push_back(prefix + "stdout " + first_difference(want_out, got_out));
    }
    return found;
}

} // namespace batch
