/*
 * Joins the results folders of a batch that was run in shards into one folder, with one report and
 * one summary. Each part is locked and its journal and report read, then the parts are checked
 * against each other and each input of the set is given the one part that holds its result. Only
 * when that plan stands is the merged folder opened and written: result files, then the report,
 * then the closing of the folder. Functions hand back a fault as a line of text, "" meaning none,
 * and merge_parts turns the first one into a refusal. Report rows wait on disk through spill,
 * whose own fault is asked for separately.
 */
#include "batch/merge.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>

#include "batch/batch_run.h"
#include "batch/host.h"
#include "batch/pieces.h"
#include "batch/report.h"
#include "batch/report_read.h"
#include "batch/results_folder.h"
#include "batch/shard.h"
#include "batch/spill.h"

namespace batch {

namespace {

std::string in_quotes(const std::string &path) {
    return "\"" + path + "\"";
}

// A row of a part's report as the merge needs it: its bytes, to be copied
// unchanged, and its input, both kept on disk, and whether its check said
// the result differs.
struct part_row {
    // Points into the bytes of the part that holds the row.
    std::string_view stem;
    uint64_t text = 0, input = 0; // places for unspill
    bool differs = false;
};

struct part {
    std::string path;
    journal_text journal;
    bool json = false;
    byte_store bytes;
    std::vector<part_row> rows; // by result stem
    // Found while the parts are read, since the set is dropped right after, and reported later by
    // check_together.
    std::string set_fault;      // how its set differs from the first part's, or ""
};

// A binary search, so it works only once twice_held has sorted the rows. The pointer is good while
// the rows stay unchanged.
const part_row *find_row(const part &one, std::string_view stem) {
    auto found = std::lower_bound(one.rows.begin(), one.rows.end(), stem,
                                  [](const part_row &row, std::string_view key) { return row.stem < key; });
    return found != one.rows.end() && found->stem == stem ? &*found : nullptr;
}

// The input of the first row, in the report's order, whose input an earlier row holds too; "" when none.
std::string twice_held(std::vector<part_row> &rows) {
    // Sorts positions rather than rows, so that the report's order is still known. With stems b,
    // a, b, a the order becomes 1, 3, 0, 2; the pairs found repeat at positions 3 and 2, and the
    // smaller, 2, is the one named.
    std::vector<size_t> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Stable, so that among equal stems the later row comes second and is the one taken as the
    // repeat.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return rows[a].stem < rows[b].stem; });
    size_t first = rows.size();
    for (size_t k = 1; k < order.size(); ++k)
        if (rows[order[k]].stem == rows[order[k - 1]].stem) first = std::min(first, order[k]);
    std::string input;
    // A repeat whose input cannot be read back must still be reported, and "" would mean that
    // there is none.
    if (first < rows.size() && !unspill(rows[first].input, input)) input = "?";
    // Puts the rows in stem order for find_row, whether or not a repeat was found.
    std::vector<part_row> sorted;
    sorted.reserve(rows.size());
    for (size_t i : order) sorted.push_back(rows[i]);
    rows = std::move(sorted);
    return input;
}

// Reads the shard from the journal, so the part's journal has to be loaded first; gives for
// example "out2" (shard 2/3).
std::string shard_name(const part &one) {
    const shard_choice &shard = one.journal.shard.shard;
    return in_quotes(one.path) + " (shard " + std::to_string(shard.part) + "/" + std::to_string(shard.parts) +
           ")";
}

std::string read_report_of(part &one) {
    // A negative size means that there is no such file. When both reports are there, the CSV one
    // is taken.
    bool csv = sys().file_size(one.path + "/" + csv_report_name) >= 0;
    one.json = !csv && sys().file_size(one.path + "/" + json_report_name) >= 0;
    if (!csv && !one.json)
        return "the part " + shard_name(one) +
               " has no report: its batch did not finish; finish it with --resume";
    std::string path = one.path + "/" + (one.json ? json_report_name : csv_report_name), fault;
    // Piece by piece, each row's bytes kept and no more.
    report_reader reader(path, one.json, [&](report_text::row &row) {
        // A row with no check column, an empty one or "match" does not differ; any other value
        // counts as a difference.
        auto check = row.fields.find("check");
        one.rows.push_back({one.bytes.keep(row.stem), spill(row.text), spill(row.fields["input"]),
                            check != row.fields.end() && !check->second.empty() && check->second != "match"});
    });
    if (!sys().read_file(
            path, [&](std::string_view piece) { reader.feed(piece); }, fault))
        return "cannot read " + path + ": " + fault;
    // Asked only after the last piece has been fed, and before the rows are used.
    fault = reader.finish();
    if (!fault.empty()) return fault;
    std::string twice = twice_held(one.rows);
    if (!twice.empty()) return path + " holds two rows of the input " + in_quotes(twice);
    return "";
}

// A part is read only while no batch writes it: its lock is held to the end.
std::string read_part(const std::string &path, part &one) {
    one.path = path;
    std::string fault;
    if (sys().kind_of(path, true, fault) != file_kind::folder)
        return "no such results folder: " + in_quotes(path);
    // Taken before the journal and the report are read, so that both are read under it. The value
    // returned is not kept, and nothing here releases the lock.
    if (sys().lock_folder(path, fault) < 0) return "the part " + in_quotes(path) + " is in use: " + fault;
    std::string journal = path + "/" + journal_name;
    if (sys().file_size(journal) < 0) return in_quotes(path) + " holds no batch of batch_run";
    fault = read_journal(journal, one.journal);
    if (!fault.empty()) return fault;
    // A count of zero parts marks a journal whose batch was not split.
    if (one.journal.shard.shard.parts == 0)
        return in_quotes(path) + " holds a batch that was not run with --shard K/N";
    return read_report_of(one);
}

// The first input on which two parts' sets differ, or "".
std::string set_difference(const part &one, const part &other) {
    const input_list &a = one.journal.shard.set, &b = other.journal.shard.set;
    // Compares by position, so the same inputs in another order differ too. It runs to the end of
    // the longer set: with 3 and 4 inputs and the first three alike, it reports input 4 as "no
    // input" on the shorter side.
    for (size_t i = 0; i < a.size() || i < b.size(); ++i) {
        if (i < a.size() && i < b.size() && a.path(i) == b.path(i) && a.name(i) == b.name(i)) continue;
        std::string here = i < a.size() ? in_quotes(std::string(a.path(i))) : "no input";
        std::string there = i < b.size() ? in_quotes(std::string(b.path(i))) : "no input";
        return "the parts " + shard_name(one) + " and " + shard_name(other) +
               " disagree on the set: its input " + std::to_string(i + 1) + " is " + here + " in the one, " +
               there + " in the other";
    }
    return "";
}

// The parts belong to one batch: one program, one set, one count of parts, each part once.
std::string check_together(const std::vector<part> &parts) {
    // Needs at least one part. The first is also compared with itself in the loop, which passes
    // and enters its number in by_number.
    const part &first = parts[0];
    const shard_note &note = first.journal.shard;
    std::map<unsigned, const part *> by_number;
    for (const part &one : parts) {
        const shard_note &other = one.journal.shard;
        std::string both = "the parts " + shard_name(first) + " and " + shard_name(one);
        if (other.program != note.program || other.program_sha256 != note.program_sha256)
            return both + " come from different programs: " + note.program + " (SHA-256 " +
                   note.program_sha256.substr(0, 12) + "...) and " + other.program + " (SHA-256 " +
                   other.program_sha256.substr(0, 12) + "...)";
        if (other.shard.parts != note.shard.parts)
            return both + " split the set into different numbers of parts";
        if (!one.set_fault.empty()) return one.set_fault;
        // The shard number is the key, so two folders holding the same shard are caught even
        // though their paths differ.
        auto [place, added] = by_number.emplace(other.shard.part, &one);
        if (!added)
            return "the parts " + shard_name(*place->second) + " and " + shard_name(one) +
                   " overlap: both are the same part";
    }
    if (std::any_of(parts.begin(), parts.end(), [&](const part &one) { return one.json != first.json; }))
        return "the parts hold reports of two kinds, report.csv and report.jsonl: run them all with "
               "--json or all without";
    return "";
}

// The part that holds the input's result, or the line that says why none does.
std::string owner_of(const std::vector<part> &parts, const input &one, const part *&owner) {
    unsigned parts_count = parts[0].journal.shard.shard.parts;
    // The shard follows from the result stem and the number of parts the batch was split into,
    // which may be more than the parts given here.
    unsigned number = shard_of(one.result_stem, parts_count);
    std::string shard = std::to_string(number) + "/" + std::to_string(parts_count);
    owner = nullptr;
    const part *expected = nullptr;
    // Does not stop at the first row found: a second part holding the same input has to be
    // noticed. For an input of shard 2/3, expected is the part numbered 2, if given, and owner is
    // whichever part has the row; the tests below tell apart the ways in which these two can
    // disagree.
    for (const part &candidate : parts) {
        if (candidate.journal.shard.shard.part == number) expected = &candidate;
        if (find_row(candidate, one.result_stem) == nullptr) continue;
        if (owner != nullptr)
            return "the parts " + shard_name(*owner) + " and " + shard_name(candidate) +
                   " overlap: both hold the input " + in_quotes(one.path);
        owner = &candidate;
    }
    if (owner == nullptr && expected == nullptr)
        return "the input " + in_quotes(one.path) + " is missing: it is in shard " + shard +
               ", and no part given is that shard";
    if (owner == nullptr)
        return "the input " + in_quotes(one.path) + " is missing from the part " + shard_name(*expected) +
               ": its batch did not finish it; finish it with --resume";
    if (owner != expected)
        return "the part " + shard_name(*owner) + " holds the input " + in_quotes(one.path) + " of shard " +
               shard + ": the parts disagree on the split";
    // A row in the report is not enough: the journal must also note the input as done, and the
    // result files must still agree with that note.
    long long noted = owner->journal.find_done(one.result_stem);
    if (noted < 0 || !results_intact(owner->path, one, owner->journal.noted(noted)))
        return "the results of the input " + in_quotes(one.path) + " in the part " + shard_name(*owner) +
               " are not as its batch left them";
    return "";
}

std::string copy_results(const part &from, const input &one, const std::string &folder) {
    for (const std::string &name : result_names(one)) {
        // result_names gives the names an input's results can have; one with no file in the part
        // is passed over.
        if (sys().file_size(from.path + "/" + name) < 0) continue;
        std::string bytes, fault;
        if (!sys().read_file(
                from.path + "/" + name, [&](std::string_view piece) { bytes += piece; }, fault))
            return "cannot read " + from.path + "/" + name + ": " + fault;
        if (!sys().replace_file(folder + "/" + name, bytes, fault))
            return "cannot write " + folder + "/" + name + ": " + fault;
    }
    return "";
}

// The owners point into the vector of parts in merge_parts, which must outlive this and not be
// resized.
struct merged {
    input_list inputs;
    std::vector<const part *> owners; // by input
    record_list records;
};

// Writes nothing, so that a fault in any input is found before the merged folder is touched. On
// success owners and records are filled for each input.
std::string plan_merge(std::vector<part> &parts, merged &joined) {
    std::string fault = check_together(parts);
    if (!fault.empty()) return fault;
    // The parts agree on the set: the first part's is the merged batch's.
    joined.inputs = std::move(parts[0].journal.shard.set);
    joined.records = record_list(joined.inputs.size());
    for (size_t i = 0; i < joined.inputs.size(); ++i) {
        input one = joined.inputs[i];
        const part *owner = nullptr;
        fault = owner_of(parts, one, owner);
        if (!fault.empty()) return fault;
        joined.owners.push_back(owner);
        // owner_of has refused an input without a done entry, so the place is not negative here.
        joined.records.set(i, owner->journal.records,
                           static_cast<size_t>(owner->journal.find_done(one.result_stem)));
    }
    return "";
}

std::string write_merged(const merged &joined, results_folder &folder, bool json) {
    for (size_t i = 0; i < joined.inputs.size(); ++i) {
        std::string fault = copy_results(*joined.owners[i], joined.inputs[i], folder.path);
        if (!fault.empty()) return fault;
    }
    // Piece 0 is the header and piece i the row of input i - 1, hence one piece more than inputs:
    // two inputs make pieces 0, 1 and 2. JSON lines have no header, so piece 0 stays empty. Rows
    // follow the order of the set, not that of the parts' reports.
    auto rows = [&](size_t i, std::string &piece) {
        if (i == 0) {
            if (!json) piece.append(csv_header).append("\n");
            return;
        }
        std::string text;
        // The row exists, as plan_merge found it for this input. The result of unspill is dropped
        // here because report asks spill_fault after each piece.
        unspill(find_row(*joined.owners[i - 1], stem_of(joined.inputs.name(i - 1)))->text, text);
        piece += text;
    };
    // A report with a row that could not be read back is not written.
    auto report = [pieces = pieces_of(joined.inputs.size() + 1, rows)](std::string &piece,
                                                                       std::string &fault) mutable {
        bool given = pieces(piece, fault);
        if (spill_fault().empty()) return given;
        fault = spill_fault();
        return false;
    };
    std::string fault, name = folder.path + "/" + (json ? json_report_name : csv_report_name);
    if (!sys().replace_file_from(name, report, fault)) return "cannot write " + name + ": " + fault;
    // Last, once the result files and the report are in place.
    if (!close_results(folder, joined.inputs, joined.records, fault)) return fault;
    return spill_fault();
}

// The summary and the status the whole batch would have given.
int conclude_merge(const merged &joined, size_t parts, const std::string &folder) {
    outcome_tally rows;
    size_t differing = 0;
    for (size_t i = 0; i < joined.inputs.size(); ++i) {
        const part &owner = *joined.owners[i];
        input one = joined.inputs[i];
        // Differences come from the parts' reports, as the checks themselves are not at hand; that
        // is why the tally below gets verdict::none.
        if (find_row(owner, one.result_stem)->differs) ++differing;
        std::optional<run_record> record = joined.records[i];
        rows.add({&one, &*record, verdict::none});
    }
    std::string silent = rows.no_answer_names();
    if (!silent.empty()) std::fprintf(stderr, "batch_run: %s\n", silent.c_str());
    std::string counts = std::to_string(parts) + (parts == 1 ? " part" : " parts") + " merged into " +
                         folder + ": " + std::to_string(rows.rows()) +
                         (rows.rows() == 1 ? " run: " : " runs: ") + rows.counts();
    if (differing != 0)
        counts += "; " + std::to_string(differing) + (differing == 1 ? " input differs" : " inputs differ");
    std::fprintf(stderr, "batch_run: %s\n", counts.c_str());
    // A missing answer outranks a difference: with one input unanswered and two differing the
    // status is exit_no_answer, though the summary tells of both.
    return !silent.empty() ? exit_no_answer : differing != 0 ? exit_differs : 0;
}

// The merged folder is none of the parts, and no part is given twice.
std::string distinct_folders(const std::vector<std::string> &paths, const std::string &folder) {
    file_id out_id;
    // A merged folder that does not exist yet has no identity and cannot be one of the parts.
    bool out_exists = sys().file_identity(folder, out_id);
    std::map<file_id, std::string> seen;
    for (const std::string &path : paths) {
        file_id id;
        // A path without an identity is left for read_part to judge.
        if (!sys().file_identity(path, id)) continue;
        if (out_exists && id == out_id)
            return "the merged folder " + in_quotes(folder) + " is the part " + in_quotes(path) +
                   "; choose another with -o";
        auto [place, added] = seen.emplace(id, path);
        if (!added)
            return "the parts " + in_quotes(place->second) + " and " + in_quotes(path) +
                   " overlap: they are one folder";
    }
    return "";
}

int refuse_merge(const std::string &line) {
    std::fprintf(stderr, "batch_run: --merge: %s\n", line.c_str());
    return exit_refused;
}

} // namespace

int merge_parts(const std::vector<std::string> &paths, const std::string &folder) {
    std::string fault = distinct_folders(paths, folder);
    if (!fault.empty()) return refuse_merge(fault);
    // Sized once and never grown, because owners and by_number keep pointers to its elements.
    std::vector<part> parts(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        std::string fault = read_part(paths[i], parts[i]);
        if (!fault.empty()) return refuse_merge(fault);
        // Each set but the first is held only until it is compared, and no plan at all.
        parts[i].journal.plan = {};
        if (i == 0) continue;
        // The first part's set stays whole until plan_merge moves it out, so each later one can be
        // compared with it here. At most two sets are held at a time.
        parts[i].set_fault = set_difference(parts[0], parts[i]);
        parts[i].journal.shard.set = input_list();
    }
    merged joined;
    fault = plan_merge(parts, joined);
    if (!fault.empty()) return refuse_merge(fault);
    // Comes after plan_merge, so a refusal up to this point leaves the merged folder unopened.
    auto opened = open_results(folder, joined.inputs, false, false);
    if (auto *problem = std::get_if<std::string>(&opened)) return refuse_merge(*problem);
    fault = write_merged(joined, std::get<results_folder>(opened), parts[0].json);
    if (!fault.empty()) return refuse_merge(fault);
    int status = conclude_merge(joined, parts.size(), folder);
    // A spill fault that shows only now still turns the status into a refusal, even though the
    // summary has been printed.
    return spill_fault().empty() ? status : refuse_merge(spill_fault());
}

} // namespace batch
