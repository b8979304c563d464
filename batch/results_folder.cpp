#include "batch/results_folder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include "batch/check.h"
#include "batch/host.h"
#include "batch/pieces.h"
#include "batch/report.h"
#include "batch/sha256.h"
#include "batch/spill.h"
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
    return note.set.push_back(one);
}

// The shard lines: the part and the program, then set line `i` - 1 for `i` from 1 on.
void shard_line(const shard_note &note, size_t i, std::string &piece) {
    if (i == 0) {
        piece.append("shard\t" + std::to_string(note.shard.part) + "\t" + std::to_string(note.shard.parts) +
                     "\nprogram\t" + percent_encoded(note.program) + "\t" +
                     percent_encoded(note.program_sha256) + "\n");
        return;
    }
    piece.append("set\t")
        .append(percent_encoded(note.set.path(i - 1)))
        .append("\t")
        .append(percent_encoded(std::string(note.set.name(i - 1))))
        .append("\n");
}

} // namespace

void journal_text::add_plan(const std::string &stem) {
    if (!plan.empty() && stem <= plan.back()) plan_sorted_ = false;
    plan.push_back(stems_.keep(stem));
}

void journal_text::add_done(const std::string &stem, const noted_run &noted) {
    // A journal names its plan in order, before its runs: a run's name is most often there already.
    std::string_view kept;
    if (plan_sorted_) {
        auto found = std::lower_bound(plan.begin(), plan.end(), std::string_view(stem));
        if (found != plan.end() && *found == stem) kept = *found;
    }
    if (kept.data() == nullptr) kept = stems_.keep(stem);
    done_.push_back({kept, records.size()});
    records.push_back(noted.record);
    sizes_.push_back({noted.sizes[0], noted.sizes[1], noted.sizes[2]});
}

void journal_text::settle() {
    std::sort(plan.begin(), plan.end());
    plan.erase(std::unique(plan.begin(), plan.end()), plan.end());
    // The last line of each stem first among its equals, so that unique keeps it.
    std::sort(done_.begin(), done_.end(), [](const done_entry &one, const done_entry &other) {
        return one.stem != other.stem ? one.stem < other.stem : one.place > other.place;
    });
    done_.erase(
        std::unique(done_.begin(), done_.end(),
                    [](const done_entry &one, const done_entry &other) { return one.stem == other.stem; }),
        done_.end());
}

long long journal_text::find_done(std::string_view stem) const {
    auto found =
        std::lower_bound(done_.begin(), done_.end(), stem,
                         [](const done_entry &entry, std::string_view key) { return entry.stem < key; });
    return found != done_.end() && found->stem == stem ? static_cast<long long>(found->place) : -1;
}

noted_run journal_text::noted(long long place) const {
    noted_run run{*records[static_cast<size_t>(place)], {}};
    for (size_t k = 0; k < 3; ++k) run.sizes[k] = sizes_[static_cast<size_t>(place)][k];
    return run;
}

namespace {

void read_journal_line(const std::string &line, bool with_runs, journal_text &journal) {
    if (!with_runs && line.starts_with("done\t")) return;
    std::vector<std::string> fields = split(line);
    std::string stem;
    noted_run noted;
    if (fields.size() == 2 && fields[0] == "plan" && percent_decoded(fields[1], stem))
        journal.add_plan(stem);
    else if (fields[0] == "done" && read_done(fields, stem, noted))
        journal.add_done(stem, noted);
    else
        read_shard_line(fields, journal.shard);
}

} // namespace

std::string read_journal(const std::string &path, journal_text &journal, bool with_runs) {
    // Line by line as the pieces come: a journal of a million runs is not held whole.
    std::string carry, fault;
    bool headed = false, foreign = false;
    auto take = [&](std::string_view piece) {
        carry += piece;
        size_t start = 0;
        for (size_t end; !foreign && (end = carry.find('\n', start)) != std::string::npos; start = end + 1) {
            std::string line = carry.substr(start, end - start);
            if (headed)
                read_journal_line(line, with_runs, journal);
            else
                foreign = !(headed = line == journal_header);
        }
        carry.erase(0, start);
    };
    if (!sys().read_file(path, take, fault)) return "cannot read " + path + ": " + fault;
    // The header may end the file without its line end; any other line so cut is left out.
    if (!headed && !foreign && carry == journal_header) headed = true;
    if (!headed)
        return path + " is no journal of this batch_run; remove it, or choose another folder with -o";
    journal.settle();
    return "";
}

namespace {

// The shard lines of a part, the plan (sorted, each name once) and then the
// lines `done` gives for the inputs 0 to `count` - 1 (none for an input
// without a record), a line at a time: a part's set may be a million.
std::string write_journal(const std::string &path, const shard_note *shard, const auto &plan, size_t count,
                          const std::function<void(size_t, std::string &)> &done) {
    std::string name = path + "/" + journal_name, fault;
    size_t set_lines = shard != nullptr ? shard->set.size() : 0;
    auto line = [&](size_t i, std::string &piece) {
        if (i == 0) piece.append(journal_header).append("\n");
        if (shard != nullptr && i <= set_lines)
            shard_line(*shard, i, piece);
        else if (i == 0)
            return;
        else if (i <= set_lines + plan.size())
            piece.append("plan\t").append(percent_encoded(std::string(plan[i - 1 - set_lines]))).append("\n");
        else
            done(i - 1 - set_lines - plan.size(), piece);
    };
    if (!sys().replace_file_from(name, pieces_of(1 + set_lines + plan.size() + count, line), fault))
        return "cannot write " + name + ": " + fault;
    return "";
}

// The result stems of the inputs, sorted, each once, as the inputs that
// give them: four bytes an input rather than a name's sixteen.
std::vector<uint32_t> sorted_stems(const input_list &inputs) {
    auto stem = [&](uint32_t i) { return stem_of(inputs.name(i)); };
    std::vector<uint32_t> order(inputs.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return stem(a) < stem(b); });
    order.erase(
        std::unique(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return stem(a) == stem(b); }),
        order.end());
    return order;
}

// Those stems as sorted names.
struct stem_plan {
    const input_list &inputs;
    std::vector<uint32_t> order;
    size_t size() const { return order.size(); }
    std::string_view operator[](size_t k) const { return stem_of(inputs.name(order[k])); }
    // The place of the first stem that is not before `stem`.
    size_t lower_bound(std::string_view stem) const {
        size_t low = 0, high = size();
        while (low < high) {
            size_t middle = low + (high - low) / 2;
            if ((*this)[middle] < stem)
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    }
};

// Whether every stem of `earlier` is in `plan` (both sorted, each once).
bool holds_all(const stem_plan &plan, const std::vector<std::string_view> &earlier) {
    size_t k = 0;
    for (std::string_view stem : earlier) {
        while (k < plan.size() && plan[k] < stem) ++k;
        if (k == plan.size() || plan[k] != stem) return false;
        ++k;
    }
    return true;
}

// The stems of both, sorted, each once.
std::vector<std::string_view> union_of(const stem_plan &plan, const std::vector<std::string_view> &earlier) {
    std::vector<std::string_view> both;
    size_t k = 0;
    for (std::string_view stem : earlier) {
        for (; k < plan.size() && plan[k] < stem; ++k) both.push_back(plan[k]);
        if (k < plan.size() && plan[k] == stem) ++k;
        both.push_back(stem);
    }
    for (; k < plan.size(); ++k) both.push_back(plan[k]);
    return both;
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
std::string earlier_batch(const std::string &path, bool resume, journal_text &journal, bool &found) {
    found = exists(path + "/" + journal_name);
    // Its runs matter only to what --resume keeps.
    if (found) return read_journal(path + "/" + journal_name, journal, resume);
    for (const char *report : {csv_report_name, json_report_name})
        if (exists(path + "/" + report)) found = true;
    if (!found) return "";
    auto read = read_expected(path, ".out");
    if (auto *problem = std::get_if<std::string>(&read)) return *problem;
    for (std::string_view stem : std::get<expected_results>(read).runs.stems())
        journal.add_plan(std::string(stem));
    journal.settle();
    return "";
}

// The folders of the results tree that hold nothing any more go too, the deepest first.
void remove_empty_folders(const std::string &path, const std::vector<std::string_view> &stems) {
    std::set<std::string, std::greater<>> folders;
    for (std::string_view stem : stems)
        for (size_t slash = stem.rfind('/'); slash != std::string::npos && slash != 0;
             slash = stem.rfind('/', slash - 1))
            folders.insert(std::string(stem.substr(0, slash)));
    for (const std::string &folder : folders) sys().remove_empty_folder(path + "/" + folder);
}

std::string make_folders(const std::string &path, const input_list &inputs) {
    std::string_view made; // the folder of the input before, most often this one's too
    for (size_t i = 0; i < inputs.size(); ++i) {
        std::string_view stem = stem_of(inputs.name(i));
        size_t slash = stem.rfind('/');
        if (slash == std::string_view::npos || stem.substr(0, slash) == made) continue;
        std::string fault;
        if (!sys().make_folders(path + "/" + std::string(stem.substr(0, slash)), fault))
            return "cannot make the folder for the results of " + in_quotes(std::string(inputs.path(i))) +
                   ": " + fault;
        made = stem.substr(0, slash);
    }
    return "";
}

// By the plan's order: whether --resume keeps the results of that name.
std::vector<bool> kept_in_plan(const results_folder &folder, const input_list &inputs,
                               const stem_plan &plan) {
    std::vector<bool> kept(plan.size());
    for (size_t i = 0; i < inputs.size(); ++i)
        if (folder.kept.has(i)) kept[plan.lower_bound(stem_of(inputs.name(i)))] = true;
    return kept;
}

// An empty folder (`was_empty`) has no earlier result to remove.
std::string clear_folder(results_folder &folder, const input_list &inputs, journal_text &earlier,
                         bool was_empty) {
    stem_plan plan{inputs, sorted_stems(inputs)};
    std::vector<bool> kept_stems = kept_in_plan(folder, inputs, plan);
    // Most often a batch runs again the set it ran before: then its plan holds the earlier one.
    bool holds_earlier = holds_all(plan, earlier.plan);
    std::vector<std::string_view> union_of_both =
        holds_earlier ? std::vector<std::string_view>() : union_of(plan, earlier.plan);
    auto kept_stem = [&](std::string_view stem) {
        size_t found = plan.lower_bound(stem);
        return found < plan.size() && plan[found] == stem && kept_stems[found];
    };
    auto kept = [&](size_t i, std::string &piece) {
        if (folder.kept.has(i)) {
            std::string stem(stem_of(inputs.name(i)));
            piece += done_line(stem, earlier.noted(earlier.find_done(stem)));
        }
    };
    // The report goes first: it must never describe results that are gone or replaced.
    for (const char *report : {csv_report_name, json_report_name})
        sys().remove_file(folder.path + "/" + report);
    // Until every earlier result is gone, the journal names them all.
    std::string fault = holds_earlier
                            ? write_journal(folder.path, folder.shard, plan, inputs.size(), kept)
                            : write_journal(folder.path, folder.shard, union_of_both, inputs.size(), kept);
    if (!fault.empty()) return fault;
    auto remove_gone = [&](const auto &gone) {
        for (size_t k = 0; k < gone.size(); ++k) {
            std::string_view stem = gone[k];
            if (was_empty || kept_stem(stem)) continue;
            for (const char *kind : result_kinds)
                sys().remove_file(folder.path + "/" + std::string(stem) + kind);
        }
    };
    if (holds_earlier)
        remove_gone(plan);
    else
        remove_gone(union_of_both);
    remove_empty_folders(folder.path, earlier.plan);
    fault = write_journal(folder.path, folder.shard, plan, inputs.size(), kept);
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

std::variant<results_folder, std::string> open_results(const std::string &path, const input_list &inputs,
                                                       bool resume, bool adopt, const shard_note *shard) {
    results_folder folder;
    folder.path = path;
    folder.shard = shard;
    std::string fault;
    bool made = sys().make_folders(path, fault);
    if (!made || sys().kind_of(path, true, fault) != file_kind::folder || !sys().can_write_in(path))
        return "cannot write the results in " + in_quotes(path) + (fault.empty() ? "" : ": " + fault);
    folder.lock = sys().lock_folder(path, fault);
    if (folder.lock < 0) return "the results folder " + in_quotes(path) + " is in use: " + fault;

    journal_text earlier;
    bool ours = false;
    fault = earlier_batch(path, resume, earlier, ours);
    if (!fault.empty()) return fault;
    std::vector<folder_entry> entries;
    // Listed only when its being empty decides, since a folder of a batch of
    // 200,000 may hold 600,000 names. A folder that cannot be listed (too
    // few file handles) is not taken for a full one.
    if (!ours && !adopt && !sys().list_folder(path, entries, fault))
        return "cannot list the results folder " + in_quotes(path) + ": " + fault;
    if (!ours && !adopt && !entries.empty())
        return "the results folder " + in_quotes(path) +
               " holds files that batch_run did not write; choose another folder with -o, or write there "
               "with --adopt";
    folder.kept = record_list(inputs.size());
    for (size_t i = 0; resume && i < inputs.size(); ++i) {
        input one = inputs[i];
        long long place = earlier.find_done(one.result_stem);
        if (place >= 0 && complete(path, one, earlier.noted(place)))
            folder.kept.set(i, earlier.records, static_cast<size_t>(place));
    }
    bool was_empty = !ours && !adopt && entries.empty(); // unknown, and then not taken, unless listed
    fault = clear_folder(folder, inputs, earlier, was_empty);
    if (fault.empty()) fault = spill_fault();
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

bool close_results(results_folder &folder, const input_list &inputs, const record_list &records,
                   std::string &fault) {
    sys().close_channel(folder.journal);
    folder.journal = -1;
    auto done = [&](size_t i, std::string &piece) {
        std::optional<run_record> record = records[i];
        if (!record) return;
        input one = inputs[i];
        noted_run noted{*record, {}};
        std::vector<std::string> names = result_names(one);
        for (size_t k = 0; k < names.size(); ++k)
            noted.sizes[k] = sys().file_size(folder.path + "/" + names[k]);
        piece += done_line(one.result_stem, noted);
    };
    fault = write_journal(folder.path, folder.shard, stem_plan{inputs, sorted_stems(inputs)}, inputs.size(),
                          done);
    return fault.empty();
}

} // namespace batch
