/*
 * Holds a batch's results against those in another folder, byte for byte. A CSV or JSON report
 * found there is streamed row by row into a packed table, which has to be settled into sorted
 * order before it can be searched; without a report, only the answer files are compared. Each
 * input is then looked up by its result stem, and its exit status, output file and standard output
 * are compared in that order. Differences gather as message lines that decide the verdict, while
 * an unreadable file is kept apart as a fault, since it says nothing about the run.
 */
#include "batch/check.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "batch/host.h"
#include "batch/report_read.h"

namespace batch {

namespace {

// Counts bytes of the text before escaping, so a shown line can be longer: a byte written as \x07
// takes four characters.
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

// The report at `path` read piece by piece into the expected runs.
std::string read_report_runs(const std::string &path, bool json, expected_results &expected) {
    auto seen = [&](report_text::row &row) {
        auto field = [&](const char *name) {
            auto found = row.fields.find(name);
            return found != row.fields.end() ? found->second : std::string();
        };
        // A column the row lacks reads as "", and an empty status later means that the run gave no
        // answer.
        expected_run run{field("status"), field("outcome"), field("stdout_cut") == "true", std::nullopt};
        // Set only when the row has the column, so that a report without it stays unknown rather
        // than claiming that no file was left.
        if (row.fields.count("output") != 0) run.output_left = !field("output").empty();
        expected.runs.add(row.stem, run);
    };
    report_reader reader(path, json, seen);
    std::string fault;
    if (!sys().read_file(
            path, [&](std::string_view piece) { reader.feed(piece); }, fault))
        return "cannot read " + path + ": " + fault;
    std::string problem = reader.finish();
    expected.runs.settle();
    return problem;
}

// A line of a message: the bytes from `begin` to the line end, CR LF left
// out, in quotes, with quotes, backslashes and unprintable bytes escaped.
std::string shown_line(const std::string &text, size_t begin) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    // Lines that differ only in CR LF against LF therefore look alike in a message; the byte
    // number before them still tells where they part.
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
    // The dots mark a cut line: one of 80 bytes is shown whole, one of 81 shows its first 80 and
    // then the dots.
    return shown + (end > begin + shown_bytes ? "\"..." : "\"");
}

std::string side(const std::string &text, size_t at, size_t line_start) {
    // Only a text with nothing left on the differing line is at its end. With "a\n" against
    // "a\nb\n" the first side says end of file; with "ab" against "abc" it still shows "ab", the
    // line it stops in.
    if (at >= text.size() && line_start >= text.size()) return "end of file";
    return shown_line(text, line_start);
}

// Both sides of one result file: read, and compared where both are there.
void compare_file(const std::string &want_path, const std::string &got_path, const std::string &label,
                  bool absent_is_empty, const std::string &prefix, input_check &checked) {
    file_read want = read_file(want_path), got = read_file(got_path);
    for (const file_read *read : {&want, &got})
        if (!read->fault.empty() && checked.fault.empty()) checked.fault = read->fault;
    // Also returns on a fault left by an earlier comparison of the same input, so the first fault
    // stays and no difference is reported from bytes that were not fully read.
    if (!checked.fault.empty()) return;
    if (!absent_is_empty && want.present && !got.present) {
        checked.lines.push_back(prefix + label + " missing");
    } else if (!absent_is_empty && !want.present && got.present) {
        checked.lines.push_back(prefix + label + " written, expected none");
    } else if (want.bytes != got.bytes) {
        // Where absence counts as empty, an absent file has arrived here with no bytes, so it
        // matches an empty one. Two absent files match in either mode.
        checked.lines.push_back(prefix + label + " " + first_difference(want.bytes, got.bytes));
    }
}

} // namespace

// Gives each distinct text one number, its index in words_, and hands out the same number when the
// text comes again. Entries hold these numbers, so words_ may only grow at its end.
uint32_t expected_runs::word(const std::string &text) {
    auto found = word_of_.find(text);
    if (found != word_of_.end()) return found->second;
    words_.push_back(text);
    return word_of_[text] = static_cast<uint32_t>(words_.size() - 1);
}

void expected_runs::add(const std::string &stem, const expected_run &run) {
    uint8_t output = !run.output_left ? 0 : *run.output_left ? 2 : 1;
    // The entry holds a view, so the stem is first copied into the store, whose blocks never move.
    // Copies of this object share that store, which keeps their views valid too.
    entries_.push_back({bytes_->keep(stem), word(run.status), word(run.outcome), run.stdout_cut, output});
}

void expected_runs::settle() {
    // The last row of each stem first among its equals, so that unique keeps it.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const entry &one, const entry &other) { return one.stem < other.stem; });
    // Equal stems stand in the order they were added, and an entry is kept only when the next one
    // has another stem. Two rows for one stem with status 0 and then 1 thus leave the row with
    // status 1.
    std::vector<entry> kept;
    for (size_t i = 0; i < entries_.size(); ++i)
        if (i + 1 == entries_.size() || entries_[i + 1].stem != entries_[i].stem) kept.push_back(entries_[i]);
    entries_ = std::move(kept);
}

// A binary search, so it is right only after settle() has sorted the entries.
std::optional<expected_run> expected_runs::find(std::string_view stem) const {
    auto found = std::lower_bound(entries_.begin(), entries_.end(), stem,
                                  [](const entry &one, std::string_view key) { return one.stem < key; });
    if (found == entries_.end() || found->stem != stem) return std::nullopt;
    expected_run run{words_[found->status], words_[found->outcome], found->cut != 0, std::nullopt};
    // Undoes the coding of add(): 2 becomes true, 1 becomes false, and 0 leaves the value unset.
    if (found->output != 0) run.output_left = found->output == 2;
    return run;
}

// The views point into the byte store and last only as long as an object that shares it.
std::vector<std::string_view> expected_runs::stems() const {
    std::vector<std::string_view> stems;
    for (const entry &one : entries_) stems.push_back(one.stem);
    return stems;
}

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
        file_kind kind = sys().kind_of(path, true, fault);
        if (kind == file_kind::missing) continue;
        if (kind != file_kind::regular)
            return "cannot read " + path + ": " + (fault.empty() ? "not a regular file" : fault);
        expected.has_report = true;
        // Compares pointers, not text, which works because `name` was taken from this very
        // constant.
        std::string problem = read_report_runs(path, name == json_report_name, expected);
        if (!problem.empty()) return problem;
        // One report is enough: when the CSV one is there, the JSON one is not opened.
        break;
    }
    // An earlier batch's answers are its results, STEM.out.
    expected.answer_extension = expected.has_report ? ".out" : answer_extension;
    return expected;
}

// The verdict starts as a match and turns to differs only at the end, if lines were added. A check
// that ends in a fault may therefore still say match, so the caller must look at the fault as
// well.
input_check check_input(const input &one, const run_record &record, const task_files &task,
                        const std::string &results_folder, const expected_results &expected) {
    input_check checked;
    std::string prefix = one.path + ": ";
    // Null means that the folder has no report. Otherwise it points into `found`, which must live
    // as long as it is used.
    const expected_run *listed = nullptr;
    std::optional<expected_run> found;
    if (expected.has_report) {
        found = expected.runs.find(one.result_stem);
        if (!found) {
            checked.said = verdict::missing;
            checked.lines.push_back(prefix + "not in the report of " + expected.folder);
            return checked;
        }
        listed = &*found;
    }
    // Without an answer on either side there is nothing to hold the other against.
    if (!gave_answer(record) || (listed != nullptr && listed->status.empty())) {
        checked.said = verdict::no_answer;
        // `listed` is safe to read here: if this run did give an answer, only a listed run with an
        // empty status can have led into this branch.
        checked.lines.push_back(
            prefix + (gave_answer(record) ? "no answer in " + expected.folder + " (" + listed->outcome + ")"
                                          : "no answer (" + outcome_text(record) + ")"));
        return checked;
    }
    if (listed != nullptr && listed->status != status_text(record))
        checked.lines.push_back(prefix + "status " + status_text(record) + ", expected " + listed->status);
    std::string want_path = expected.folder + "/" + one.result_stem + expected.answer_extension;
    // A report that names a file the folder lacks, or the reverse, describes
    // another folder than this one: nothing it says can be held against a run.
    std::string fault;
    // Skipped when the report leaves it unknown. Otherwise presence on disk must equal what the
    // report says, and anything but a missing path counts as present.
    if (listed != nullptr && listed->output_left &&
        (sys().kind_of(want_path, true, fault) != file_kind::missing) != *listed->output_left) {
        checked.fault = "cannot check against " + expected.folder + ": its report " +
                        (*listed->output_left ? "names " + want_path + ", which is missing"
                                              : "names no output file, but " + want_path + " is there");
        return checked;
    }
    // Absence is not taken as empty here: an empty output file against none is a difference.
    compare_file(want_path, results_folder + "/" + one.result_stem + ".out", std::string(task.output), false,
                 prefix, checked);
    // Standard output is compared only against a report, and not after a fault, which already
    // leaves this check undone.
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
