#include "batch/results_folder.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include "batch/check.h"
#include "batch/host.h"
#include "batch/report.h"
#include "batch/sha256.h"
#include "batch/utf8.h"

namespace batch {

namespace {

constexpr const char *journal_header = "batch_run journal 1";
constexpr const char *result_kinds[] = {".out", ".stdout", ".stderr"};

std::string in_quotes(const std::string &path) {
    return "\"" + path + "\"";
}

bool exists(const std::string &path) {
    std::string fault;
    return sys().kind_of(path, false, fault) != file_kind::missing;
}

std::vector<std::string> split(const std::string &line) {
    std::vector<std::string> fields(1);
    for (char c : line) {
        if (c == '\t')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

// Fields are percent-encoded, so a tab or an LF in them is %09 or %0A.
std::string done_line(const std::string &stem, const noted_run &noted) {
    const run_record &r = noted.record;
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "%d\t%d\t%.3f\t%d\t%lld\t%lld\t%lld", static_cast<int>(r.outcome),
                  r.code, r.wall_ms, r.stdout_cut ? 1 : 0, noted.sizes[0], noted.sizes[1], noted.sizes[2]);
    std::string line = "done";
    for (const std::string *text : {&stem, &r.sha256, &r.report_line, &r.first_error_line, &r.output_name})
        line.append("\t").append(percent_encoded(*text));
    return line.append("\t").append(numbers).append("\n");
}

bool read_done(const std::vector<std::string> &fields, std::string &stem, noted_run &noted) {
    if (fields.size() != 13) return false;
    run_record &r = noted.record;
    std::string *texts[] = {&stem, &r.sha256, &r.report_line, &r.first_error_line, &r.output_name};
    for (size_t i = 0; i < 5; ++i)
        if (!percent_decoded(fields[i + 1], *texts[i])) return false;
    int outcome = 0, cut = 0;
    if (std::sscanf((fields[6] + " " + fields[7] + " " + fields[8] + " " + fields[9] + " " + fields[10] +
                     " " + fields[11] + " " + fields[12])
                        .c_str(),
                    "%d %d %lf %d %lld %lld %lld", &outcome, &r.code, &r.wall_ms, &cut, &noted.sizes[0],
                    &noted.sizes[1], &noted.sizes[2]) != 7)
        return false;
    r.outcome = static_cast<run_record::outcome_kind>(outcome);
    r.stdout_cut = cut != 0;
    return true;
}

bool read_count(const std::string &text, unsigned &count) {
    char *end = nullptr;
    unsigned long value = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || text[0] < '0' || text[0] > '9' || *end != '\0' || value > most_shards) return false;
    count = static_cast<unsigned>(value);
    return true;
}

// The shard lines; false when the line is none of them (it is left out, as
// a line of a later version).
bool read_shard_line(const std::vector<std::string> &fields, shard_note &note) {
    if (fields[0] == "shard" && fields.size() == 3)
        return read_count(fields[1], note.shard.part) && read_count(fields[2], note.shard.parts);
    if (fields[0] == "program" && fields.size() == 3)
        return percent_decoded(fields[1], note.program) && percent_decoded(fields[2], note.program_sha256);
    input one;
    if (fields[0] != "set" || fields.size() != 3 || !percent_decoded(fields[1], one.path) ||
        !percent_decoded(fields[2], one.name))
        return false;
    one.result_stem = result_stem(one.name);
    note.set.push_back(std::move(one));
    return true;
}

std::string shard_lines(const shard_note &note) {
    std::string text = "shard\t" + std::to_string(note.shard.part) + "\t" + std::to_string(note.shard.parts) +
                       "\nprogram\t" + percent_encoded(note.program) + "\t" +
                       percent_encoded(note.program_sha256) + "\n";
    for (const input &one : note.set)
        text.append("set\t")
            .append(percent_encoded(one.path))
            .append("\t")
            .append(percent_encoded(one.name))
            .append("\n");
    return text;
}

} // namespace

std::string read_journal(const std::string &path, journal_text &journal) {
    std::string bytes, fault;
    if (!sys().read_file(
            path, [&](std::string_view piece) { bytes += piece; }, fault))
        return "cannot read " + path + ": " + fault;
    std::istringstream lines(bytes);
    std::string line;
    if (!std::getline(lines, line) || line != journal_header)
        return path + " is no journal of this batch_run; remove it, or choose another folder with -o";
    while (std::getline(lines, line)) {
        if (lines.eof()) break;
        std::vector<std::string> fields = split(line);
        std::string stem;
        noted_run noted;
        if (fields.size() == 2 && fields[0] == "plan" && percent_decoded(fields[1], stem))
            journal.plan.insert(stem);
        else if (fields[0] == "done" && read_done(fields, stem, noted))
            journal.done[stem] = noted;
        else
            read_shard_line(fields, journal.shard);
    }
    return "";
}

namespace {

std::string write_journal(const std::string &path, const std::string &preamble,
                          const std::set<std::string> &plan, const std::string &done) {
    std::string text = std::string(journal_header) + "\n" + preamble;
    for (const std::string &stem : plan) text += "plan\t" + percent_encoded(stem) + "\n";
    std::string fault;
    if (!sys().replace_file(path + "/" + journal_name, text + done, fault))
        return "cannot write " + path + "/" + journal_name + ": " + fault;
    return "";
}

std::string input_digest(const std::string &path) {
    sha256 hash;
    std::string fault;
    bool read = sys().read_file(
        path, [&](std::string_view piece) { hash.add(piece); }, fault);
    return read ? hash.hex_digest() : "";
}

// A result that --resume keeps: its run is in the journal, its input has
// the same bytes, and its files are still as the run left them.
bool complete(const std::string &folder, const input &one, const noted_run &noted) {
    return results_intact(folder, one, noted) && input_digest(one.path) == noted.record.sha256;
}

// What an earlier batch left: its journal, or the report of a batch_run
// that kept none; false when the folder holds neither.
std::string earlier_batch(const std::string &path, journal_text &journal, bool &found) {
    found = exists(path + "/" + journal_name);
    if (found) return read_journal(path + "/" + journal_name, journal);
    for (const char *report : {csv_report_name, json_report_name})
        if (exists(path + "/" + report)) found = true;
    if (!found) return "";
    auto read = read_expected(path, ".out");
    if (auto *problem = std::get_if<std::string>(&read)) return *problem;
    for (const auto &[stem, run] : std::get<expected_results>(read).runs) journal.plan.insert(stem);
    return "";
}

// The folders of the results tree that hold nothing any more go too, the deepest first.
void remove_empty_folders(const std::string &path, const std::set<std::string> &stems) {
    std::set<std::string, std::greater<>> folders;
    for (const std::string &stem : stems)
        for (size_t slash = stem.rfind('/'); slash != std::string::npos && slash != 0;
             slash = stem.rfind('/', slash - 1))
            folders.insert(stem.substr(0, slash));
    for (const std::string &folder : folders) sys().remove_empty_folder(path + "/" + folder);
}

std::string make_folders(const std::string &path, const std::vector<input> &inputs) {
    for (const input &one : inputs) {
        size_t slash = one.result_stem.rfind('/');
        if (slash == std::string::npos) continue;
        std::string fault;
        if (!sys().make_folders(path + "/" + one.result_stem.substr(0, slash), fault))
            return "cannot make the folder for the results of " + in_quotes(one.path) + ": " + fault;
    }
    return "";
}

// An empty folder (`was_empty`) has no earlier result to remove.
std::string clear_folder(results_folder &folder, const std::vector<input> &inputs, journal_text &earlier,
                         bool was_empty) {
    std::set<std::string> plan, kept_stems, gone = earlier.plan;
    std::string kept;
    for (size_t i = 0; i < inputs.size(); ++i) {
        plan.insert(inputs[i].result_stem);
        gone.insert(inputs[i].result_stem);
        if (!folder.kept[i]) continue;
        kept_stems.insert(inputs[i].result_stem);
        kept += done_line(inputs[i].result_stem, earlier.done[inputs[i].result_stem]);
    }
    // The report goes first: it must never describe results that are gone or replaced.
    for (const char *report : {csv_report_name, json_report_name})
        sys().remove_file(folder.path + "/" + report);
    // Until every earlier result is gone, the journal names them all.
    std::string fault = write_journal(folder.path, folder.preamble, gone, kept);
    if (!fault.empty()) return fault;
    for (const std::string &stem : gone) {
        if (was_empty || kept_stems.count(stem) != 0) continue;
        for (const char *kind : result_kinds) sys().remove_file(folder.path + "/" + stem + kind);
    }
    remove_empty_folders(folder.path, earlier.plan);
    fault = write_journal(folder.path, folder.preamble, plan, kept);
    if (!fault.empty()) return fault;
    return make_folders(folder.path, inputs);
}

} // namespace

bool results_intact(const std::string &folder, const input &one, const noted_run &noted) {
    std::vector<std::string> names = result_names(one);
    for (size_t i = 0; i < names.size(); ++i)
        if (sys().file_size(folder + "/" + names[i]) != noted.sizes[i]) return false;
    return true;
}

std::vector<std::string> result_names(const input &one) {
    std::vector<std::string> names;
    for (const char *kind : result_kinds) names.push_back(one.result_stem + kind);
    return names;
}

std::variant<results_folder, std::string> open_results(const std::string &path,
                                                       const std::vector<input> &inputs, bool resume,
                                                       bool adopt, const shard_note *shard) {
    results_folder folder;
    folder.path = path;
    if (shard != nullptr) folder.preamble = shard_lines(*shard);
    std::string fault;
    bool made = sys().make_folders(path, fault);
    if (!made || sys().kind_of(path, true, fault) != file_kind::folder || !sys().can_write_in(path))
        return "cannot write the results in " + in_quotes(path) + (fault.empty() ? "" : ": " + fault);
    folder.lock = sys().lock_folder(path, fault);
    if (folder.lock < 0) return "the results folder " + in_quotes(path) + " is in use: " + fault;

    journal_text earlier;
    bool ours = false;
    fault = earlier_batch(path, earlier, ours);
    if (!fault.empty()) return fault;
    std::vector<folder_entry> entries;
    // A folder that cannot be listed (too few file handles) is not taken for a full one.
    if (!sys().list_folder(path, entries, fault))
        return "cannot list the results folder " + in_quotes(path) + ": " + fault;
    if (!ours && !adopt && !entries.empty())
        return "the results folder " + in_quotes(path) +
               " holds files that batch_run did not write; choose another folder with -o, or write there "
               "with --adopt";
    folder.kept.resize(inputs.size());
    for (size_t i = 0; resume && i < inputs.size(); ++i) {
        auto noted = earlier.done.find(inputs[i].result_stem);
        if (noted != earlier.done.end() && complete(path, inputs[i], noted->second))
            folder.kept[i] = noted->second.record;
    }
    fault = clear_folder(folder, inputs, earlier, entries.empty());
    if (!fault.empty()) return fault;
    folder.journal = sys().open_journal(path + "/" + journal_name, fault);
    if (folder.journal < 0) return "cannot write " + path + "/" + journal_name + ": " + fault;
    return folder;
}

bool note_run(results_folder &folder, const input &one, const run_record &record) {
    noted_run noted{record, {}};
    std::vector<std::string> names = result_names(one);
    for (size_t i = 0; i < names.size(); ++i) noted.sizes[i] = sys().file_size(folder.path + "/" + names[i]);
    return sys().write_whole(folder.journal, done_line(one.result_stem, noted));
}

bool close_results(results_folder &folder, const std::vector<input> &inputs,
                   const std::vector<std::optional<run_record>> &records, std::string &fault) {
    sys().close_channel(folder.journal);
    folder.journal = -1;
    std::set<std::string> plan;
    std::string done;
    for (size_t i = 0; i < inputs.size(); ++i) {
        plan.insert(inputs[i].result_stem);
        if (!records[i]) continue;
        noted_run noted{*records[i], {}};
        std::vector<std::string> names = result_names(inputs[i]);
        for (size_t k = 0; k < names.size(); ++k)
            noted.sizes[k] = sys().file_size(folder.path + "/" + names[k]);
        done += done_line(inputs[i].result_stem, noted);
    }
    fault = write_journal(folder.path, folder.preamble, plan, done);
    return fault.empty();
}

} // namespace batch
