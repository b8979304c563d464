#include "batch/check.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>

#include "batch/host.h"
#include "batch/utf8.h"

namespace batch {

namespace fs = std::filesystem;

namespace {

constexpr size_t shown_bytes = 80; // of a line in a message

struct file_read {
    bool present = false;
    std::string bytes;
    std::string fault; // present and unreadable
};

// An absent file is an answer of none; one that is there and cannot be read
// leaves the check undone.
file_read read_file(const std::string &path) {
    file_read read;
    std::string fault;
    file_kind kind = sys().kind_of(path, true, fault);
    if (kind == file_kind::missing) return read;
    read.present = true;
    if (kind != file_kind::regular)
        read.fault = "cannot read " + path + ": " + (fault.empty() ? "not a regular file" : fault);
    else if (!sys().read_file(
                 path, [&](std::string_view bytes) { read.bytes += bytes; }, fault))
        read.fault = "cannot read " + path + ": " + fault;
    return read;
}

struct csv_record {
    std::vector<std::string> fields{1};
    size_t line = 0; // where it begins
};

// CSV records: fields split at commas, quoted fields with doubled quotes,
// line ends inside quotes kept, a CR before an LF dropped (as a spreadsheet
// saves it). False when the text ends inside a record: a report cut short.
bool csv_records(const std::string &text, std::vector<csv_record> &records) {
    bool quoted = false, open = false;
    size_t line = 1;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (!open) {
            records.emplace_back();
            records.back().line = line;
            open = true;
        }
        std::string &field = records.back().fields.back();
        if (c == '\n') ++line;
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
            records.back().fields.emplace_back();
        } else if (c == '\n') {
            open = false;
        } else if (c != '\r' || i + 1 >= text.size() || text[i + 1] != '\n') {
            field += c;
        }
    }
    return !open;
}

// A JSON string at `i`, unescaped; reports escape control characters and
// U+FFFD, each one code point, kept here as UTF-8.
bool read_json_string(const std::string &line, size_t &i, std::string &text) {
    if (i >= line.size() || line[i] != '"') return false;
    for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] != '\\') {
            text += line[i];
            continue;
        }
        if (++i >= line.size()) return false;
        static const std::string plain = "nrtbf", meant = "\n\r\t\b\f";
        size_t simple = plain.find(line[i]);
        if (simple != std::string::npos) {
            text += meant[simple];
        } else if (line[i] != 'u') {
            text += line[i];
        } else {
            unsigned code = 0;
            const char *digits = line.data() + i + 1;
            if (i + 4 >= line.size() || std::from_chars(digits, digits + 4, code, 16).ptr != digits + 4)
                return false;
            i += 4;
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
        }
    }
    if (i >= line.size()) return false;
    ++i;
    return true;
}

// The members of one flat JSON object, null as ""; false when the line is none.
bool json_members(const std::string &line, std::map<std::string, std::string> &members) {
    size_t i = 0;
    auto skip_blanks = [&] {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    };
    skip_blanks();
    if (i >= line.size() || line[i++] != '{') return false;
    for (;;) {
        skip_blanks();
        std::string name, value;
        if (!read_json_string(line, i, name)) return false;
        skip_blanks();
        if (i >= line.size() || line[i++] != ':') return false;
        skip_blanks();
        if (i < line.size() && line[i] == '"') {
            if (!read_json_string(line, i, value)) return false;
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

// The result stem of a report's row: by the input's relative name where the
// report has one, by its base name in a report of an earlier version.
std::string row_stem(const std::string &input_path, const std::string *name) {
    return result_stem(name != nullptr && !name->empty() ? *name : fs::path(input_path).filename().string());
}

std::string read_csv_report(const std::string &path, const std::string &text, expected_results &expected) {
    std::vector<csv_record> records;
    bool whole = csv_records(text, records);
    if (records.empty()) return path + " is empty";
    if (!whole)
        return path + ": row " + std::to_string(records.size()) + " (line " +
               std::to_string(records.back().line) + ") is cut short";
    std::map<std::string, size_t> column;
    const std::vector<std::string> &header = records[0].fields;
    for (size_t i = 0; i < header.size(); ++i) column[header[i]] = i;
    for (const char *name : {"input", "status", "outcome"})
        if (column.count(name) == 0) return path + " has no column \"" + name + "\"";
    for (size_t r = 1; r < records.size(); ++r) {
        const std::vector<std::string> &fields = records[r].fields;
        if (fields.size() != header.size())
            return path + ": row " + std::to_string(r + 1) + " (line " + std::to_string(records[r].line) +
                   ") has " + std::to_string(fields.size()) + " fields, the header " +
                   std::to_string(header.size());
        auto field = [&](const char *name) {
            return column.count(name) != 0 ? &fields[column[name]] : nullptr;
        };
        const std::string *cut = field("stdout_cut");
        expected.runs[row_stem(*field("input"), field("name"))] = {*field("status"), *field("outcome"),
                                                                   cut != nullptr && *cut == "true"};
    }
    return "";
}

std::string read_json_report(const std::string &path, const std::string &text, expected_results &expected) {
    if (!text.empty() && text.back() != '\n') return path + ": its last line is cut short";
    std::istringstream lines(text);
    std::string line;
    for (size_t number = 1; std::getline(lines, line); ++number) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        std::map<std::string, std::string> members;
        if (!json_members(line, members) || members.count("input") == 0)
            return path + ":" + std::to_string(number) + " is no report line";
        std::string name = members["name"];
        if (members.count("name_encoded") != 0 && !percent_decoded(members["name_encoded"], name))
            return path + ":" + std::to_string(number) + " has a name_encoded that is no encoding";
        expected.runs[row_stem(members["input"], &name)] = {members["status"], members["outcome"],
                                                            members["stdout_cut"] == "true"};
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

// Both sides of one result file: read, and compared where both are there.
void compare_file(const std::string &want_path, const std::string &got_path, const std::string &label,
                  bool absent_is_empty, const std::string &prefix, input_check &checked) {
    file_read want = read_file(want_path), got = read_file(got_path);
    for (const file_read *read : {&want, &got})
        if (!read->fault.empty() && checked.fault.empty()) checked.fault = read->fault;
    if (!checked.fault.empty()) return;
    if (!absent_is_empty && want.present && !got.present) {
        checked.lines.push_back(prefix + label + " missing");
    } else if (!absent_is_empty && !want.present && got.present) {
        checked.lines.push_back(prefix + label + " written, expected none");
    } else if (want.bytes != got.bytes) {
        checked.lines.push_back(prefix + label + " " + first_difference(want.bytes, got.bytes));
    }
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

std::variant<expected_results, std::string> read_expected(const std::string &folder,
                                                          const std::string &answer_extension) {
    std::string fault;
    if (sys().kind_of(folder, true, fault) != file_kind::folder)
        return "no such folder to check against: \"" + folder + "\"";
    expected_results expected;
    expected.folder = folder;
    for (const char *name : {csv_report_name, json_report_name}) {
        std::string path = folder + "/" + name;
        file_read report = read_file(path);
        if (!report.fault.empty()) return report.fault;
        if (!report.present) continue;
        expected.has_report = true;
        std::string problem = name == csv_report_name ? read_csv_report(path, report.bytes, expected)
                                                      : read_json_report(path, report.bytes, expected);
        if (!problem.empty()) return problem;
        break;
    }
    // An earlier batch's answers are its results, STEM.out.
    expected.answer_extension = expected.has_report ? ".out" : answer_extension;
    return expected;
}

input_check check_input(const input &one, const run_record &record, const task_files &task,
                        const std::string &results_folder, const expected_results &expected) {
    input_check checked;
    std::string prefix = one.path + ": ";
    const expected_run *listed = nullptr;
    if (expected.has_report) {
        auto found = expected.runs.find(one.result_stem);
        if (found == expected.runs.end()) {
            checked.said = verdict::missing;
            checked.lines.push_back(prefix + "not in the report of " + expected.folder);
            return checked;
        }
        listed = &found->second;
    }
    // Without an answer on either side there is nothing to hold the other against.
    if (!gave_answer(record) || (listed != nullptr && listed->status.empty())) {
        checked.said = verdict::no_answer;
        checked.lines.push_back(
            prefix + (gave_answer(record) ? "no answer in " + expected.folder + " (" + listed->outcome + ")"
                                          : "no answer (" + outcome_text(record) + ")"));
        return checked;
    }
    if (listed != nullptr && listed->status != status_text(record))
        checked.lines.push_back(prefix + "status " + status_text(record) + ", expected " + listed->status);
    compare_file(expected.folder + "/" + one.result_stem + expected.answer_extension,
                 results_folder + "/" + one.result_stem + ".out", std::string(task.output), false, prefix,
                 checked);
    if (listed != nullptr && checked.fault.empty()) {
        // A cut stream is known only in part: never a match.
        if (record.stdout_cut || listed->stdout_cut)
            checked.lines.push_back(prefix + "stdout " +
                                    (record.stdout_cut ? "" : "in " + expected.folder + " ") +
                                    "cut at what a run keeps, not compared");
        else
            compare_file(expected.folder + "/" + one.result_stem + ".stdout",
                         results_folder + "/" + one.result_stem + ".stdout", "stdout", true, prefix, checked);
    }
    if (!checked.lines.empty()) checked.said = verdict::differs;
    return checked;
}

} // namespace batch
