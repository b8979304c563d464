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

} // namespace

std::string parse_report(const std::string &path, const std::string &text, bool json, report_text &report) {
    report_reader reader(path, json, [&](report_text::row &row) { report.rows.push_back(std::move(row)); });
    reader.feed(text);
    std::string fault = reader.finish();
    report.header = reader.header();
    return fault;
}

void report_reader::feed(std::string_view piece) {
    carry_ += piece;
    // A record or a line is whole only at a line end.
    if (piece.find('\n') == std::string_view::npos) return;
    if (json_)
        take_json();
    else
        take_csv(false);
}

// The whole records of the carry; the last, while it may go on in the next
// piece, stays. Each is read again from its start once more bytes come, so
// that a quote or a CR at the end of a piece is read with what follows.
void report_reader::take_csv(bool at_end) {
    std::vector<csv_record> records;
    bool whole = csv_records(carry_, records);
    size_t taken = records.size() - (whole || records.empty() ? 0 : 1);
    if (at_end) taken = records.size();
    for (size_t r = 0; r < taken; ++r) {
        ++records_;
        if (!whole && r + 1 == records.size()) {
            cut_ = path_ + ": row " + std::to_string(records_) + " (line " +
                   std::to_string(lines_ + records[r].line) + ") is cut short";
            break;
        }
        if (!fault_.empty()) continue;
        std::string text = carry_.substr(records[r].begin, records[r].end - records[r].begin);
        if (records_ == 1) {
            columns_ = records[r].fields;
            header_ = text;
            for (const char *name : {"input", "status", "outcome"})
                if (fault_.empty() &&
                    std::find(columns_.begin(), columns_.end(), std::string(name)) == columns_.end())
                    fault_ = path_ + " has no column \"" + name + "\"";
            continue;
        }
        csv_row(records[r].fields, lines_ + records[r].line, std::move(text));
    }
    size_t used = taken == 0 ? 0 : records[taken - 1].end;
    lines_ += static_cast<size_t>(std::count(carry_.begin(), carry_.begin() + static_cast<long>(used), '\n'));
    carry_.erase(0, used);
}

void report_reader::csv_row(const std::vector<std::string> &fields, size_t line, std::string text) {
    if (fields.size() != columns_.size()) {
        fault_ = path_ + ": row " + std::to_string(records_) + " (line " + std::to_string(line) + ") has " +
                 std::to_string(fields.size()) + " fields, the header " + std::to_string(columns_.size());
        return;
    }
    report_text::row row;
    for (size_t i = 0; i < columns_.size(); ++i) row.fields[columns_[i]] = fields[i];
    row.stem = row_stem(row.fields["input"], row.fields["name"]);
    row.text = std::move(text);
    seen_(row);
}

void report_reader::take_json() {
    size_t start = 0;
    for (size_t end; (end = carry_.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = carry_.substr(start, end - start);
        size_t number = ++lines_;
        if (!fault_.empty() || line.find_first_not_of(" \t\r") == std::string::npos) continue;
        report_text::row row;
        if (!json_members(line, row.fields) || row.fields.count("input") == 0) {
            fault_ = path_ + ":" + std::to_string(number) + " is no report line";
            continue;
        }
        std::string name = row.fields["name"];
        if (row.fields.count("name_encoded") != 0 && !percent_decoded(row.fields["name_encoded"], name)) {
            fault_ = path_ + ":" + std::to_string(number) + " has a name_encoded that is no encoding";
            continue;
        }
        row.stem = row_stem(row.fields["input"], name);
        row.text = line + "\n";
        seen_(row);
    }
    carry_.erase(0, start);
}

std::string report_reader::finish() {
    if (json_) return !carry_.empty() ? path_ + ": its last line is cut short" : fault_;
    take_csv(true);
    if (records_ == 0) return path_ + " is empty";
    // A report cut short is told before any other fault.
    return !cut_.empty() ? cut_ : fault_;
}

} // namespace batch
