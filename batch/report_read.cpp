#include "batch/report_read.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <sstream>

#include "batch/inputs.h"
#include "batch/utf8.h"

namespace batch {

namespace {

namespace fs = std::filesystem;

struct csv_record {
    std::vector<std::string> fields{1};
    size_t line = 0;           // where it begins
    size_t begin = 0, end = 0; // its bytes in the text, line end included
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
            records.back().begin = i;
            open = true;
        }
        records.back().end = i + 1;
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
std::string row_stem(const std::string &input_path, const std::string &name) {
    return result_stem(!name.empty() ? name : fs::path(input_path).filename().string());
}

std::string parse_csv(const std::string &path, const std::string &text, report_text &report) {
    std::vector<csv_record> records;
    bool whole = csv_records(text, records);
    if (records.empty()) return path + " is empty";
    if (!whole)
        return path + ": row " + std::to_string(records.size()) + " (line " +
               std::to_string(records.back().line) + ") is cut short";
    const std::vector<std::string> &header = records[0].fields;
    report.header = text.substr(records[0].begin, records[0].end - records[0].begin);
    for (const char *name : {"input", "status", "outcome"})
        if (std::find(header.begin(), header.end(), std::string(name)) == header.end())
            return path + " has no column \"" + name + "\"";
    for (size_t r = 1; r < records.size(); ++r) {
        const std::vector<std::string> &fields = records[r].fields;
        if (fields.size() != header.size())
            return path + ": row " + std::to_string(r + 1) + " (line " + std::to_string(records[r].line) +
                   ") has " + std::to_string(fields.size()) + " fields, the header " +
                   std::to_string(header.size());
        report_text::row row;
        for (size_t i = 0; i < header.size(); ++i) row.fields[header[i]] = fields[i];
        row.stem = row_stem(row.fields["input"], row.fields["name"]);
        row.text = text.substr(records[r].begin, records[r].end - records[r].begin);
        report.rows.push_back(std::move(row));
    }
    return "";
}

std::string parse_json(const std::string &path, const std::string &text, report_text &report) {
    if (!text.empty() && text.back() != '\n') return path + ": its last line is cut short";
    std::istringstream lines(text);
    std::string line;
    for (size_t number = 1; std::getline(lines, line); ++number) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        report_text::row row;
        if (!json_members(line, row.fields) || row.fields.count("input") == 0)
            return path + ":" + std::to_string(number) + " is no report line";
        std::string name = row.fields["name"];
        if (row.fields.count("name_encoded") != 0 && !percent_decoded(row.fields["name_encoded"], name))
            return path + ":" + std::to_string(number) + " has a name_encoded that is no encoding";
        row.stem = row_stem(row.fields["input"], name);
        row.text = line + "\n";
        report.rows.push_back(std::move(row));
    }
    return "";
}

} // namespace

std::string parse_report(const std::string &path, const std::string &text, bool json, report_text &report) {
    return json ? parse_json(path, text, report) : parse_csv(path, text, report);
}

} // namespace batch
