// batch_run PROGRAM [options] INPUT...: runs one of the six programs once for
// every input, each run in a private folder of its own, N at a time; moves
// what each run leaves into the results folder, writes the report and, with
// --check, holds the results against expected ones.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>

#include "batch/batch_run.h"
#include "batch/check.h"
#include "batch/host.h"
#include "batch/inputs.h"
#include "batch/junit.h"
#include "batch/merge.h"
#include "batch/options.h"
#include "batch/pieces.h"
#include "batch/report.h"
#include "batch/results_folder.h"
#include "batch/run.h"
#include "batch/sha256.h"
#include "batch/shard.h"
#include "batch/spill.h"
#include "batch/tasks.h"
#include "batch/workers.h"

namespace {

using namespace batch;

int refuse(const std::string &line) {
    std::fprintf(stderr, "batch_run: %s\n", line.c_str());
    return exit_refused;
}

std::string program_names() {
    std::string names;
    for (const task_files &task : known_programs) {
        if (!names.empty()) names += ", ";
        names.append(task.program.data(), task.program.size());
    }
    return names;
}

// The program's absolute path, or "" with the reason in `fault`.
std::string locate_program(const std::string &program, std::string &fault) {
    if (sys().names_path(program)) {
        std::string at = sys().executable_at(program);
        if (!at.empty()) return sys().absolute_path(at);
        fault = "cannot run \"" + program + "\": no such executable file";
        return "";
    }
    std::string beside = sys().own_folder();
    std::string at = beside.empty() ? "" : sys().executable_at(beside + "/" + program);
    if (!at.empty()) return at;
    std::string found = sys().find_on_path(program);
    if (found.empty()) fault = program + " is neither beside batch_run (in " + beside + ") nor on PATH";
    return found;
}

// The program beside batch_run is the one installed with it, whose code
// batch_run holds too: its runs need no process of their own. A program
// given by a path elsewhere may be another build, and is started.
bool built_with_batch_run(const std::string &program) {
    std::string beside = sys().own_folder();
    file_id own, given;
    return !beside.empty() && sys().file_identity(beside + "/" + sys().program_name(program), own) &&
           sys().file_identity(program, given) && own == given;
}

// One folder under any spelling of its path: the same once made absolute and
// normal, or the same folder on disk.
bool same_folder(const std::string &one, const std::string &other) {
    auto normal = [](const std::string &path) {
        std::string text = sys().absolute_path(path);
        while (text.size() > 1 && text.back() == '/') text.pop_back();
        return text;
    };
    file_id one_id, other_id;
    return normal(one) == normal(other) ||
           (sys().file_identity(one, one_id) && sys().file_identity(other, other_id) && one_id == other_id);
}

// The refusal when a file the batch writes is one of its inputs, under any
// name (a hard link, another spelling), or "".
std::string overwritten_input(const input_list &inputs, const std::string &results, const options &chosen) {
    std::vector<std::pair<file_id, size_t>> by_file;
    bool looked_up = false;
    auto refusal = [&](const std::string &path) -> std::string {
        file_id id;
        if (!sys().file_identity(path, id)) return "";
        // The inputs are looked up only when a file the batch writes is there already.
        if (!looked_up) {
            for (size_t i = 0; i < inputs.size(); ++i) {
                file_id of_input;
                if (sys().file_identity(std::string(inputs.path(i)), of_input))
                    by_file.emplace_back(of_input, i);
            }
            // The first input of each file, as a search finds it.
            std::stable_sort(by_file.begin(), by_file.end(),
                             [](const auto &one, const auto &other) { return one.first < other.first; });
            looked_up = true;
        }
        auto found =
            std::lower_bound(by_file.begin(), by_file.end(), id,
                             [](const auto &entry, const file_id &key) { return entry.first < key; });
        if (found == by_file.end() || found->first != id) return "";
        return "the input \"" + std::string(inputs.path(found->second)) + "\" would be overwritten by " +
               (chosen.junit_file && path == *chosen.junit_file ? "the JUnit file"
                                                                : "the results in \"" + results + "\"") +
               "; choose another folder with -o";
    };
    std::vector<std::string> written{results + "/" + csv_report_name, results + "/" + json_report_name,
                                     results + "/" + journal_name};
    if (chosen.junit_file) written.push_back(*chosen.junit_file);
    for (const std::string &path : written)
        if (std::string fault = refusal(path); !fault.empty()) return fault;
    // A results folder not yet made holds no file: its results are not looked up one by one.
    std::string fault;
    if (sys().kind_of(results, true, fault) == file_kind::missing) return "";
    for (const input &one : inputs)
        for (const std::string &name : result_names(one))
            if (std::string refused = refusal(results + "/" + name); !refused.empty()) return refused;
    return "";
}

// Names past the system's limits are refused before anything runs, rather than failing one by one.
std::string name_too_long(const input_list &inputs, const std::string &results) {
    size_t longest = sys().longest_name(results), longest_path = sys().longest_path();
    for (const input &one : inputs) {
        std::string name = result_names(one)[1]; // STEM.stdout, the longest
        size_t part = 0;
        for (size_t start = 0; start <= name.size();) {
            size_t end = std::min(name.find('/', start), name.size());
            part = std::max(part, end - start);
            start = end + 1;
        }
        if (part > longest)
            return "the results of \"" + one.path + "\" would take a name longer than the " +
                   std::to_string(longest) + " bytes a name may have in \"" + results + "\"";
        if (results.size() + 1 + name.size() > longest_path)
            return "the results of \"" + one.path + "\" would take a path longer than the " +
                   std::to_string(longest_path) + " bytes the system takes; choose a shorter -o";
    }
    return "";
}

// Everything a batch needs before its first run, checked in full.
struct batch_plan {
    options chosen;
    run_setup setup;
    input_list inputs; // of this batch: with --shard, its part of the set
    std::optional<expected_results> expected;
    std::optional<shard_note> shard;
};

// The part of the set this batch runs, and what its journal notes for the
// merge. Every check before it saw the whole set, so that each part of one
// set is refused, or not, alike.
std::string choose_shard(batch_plan &plan) {
    if (plan.chosen.shard.parts == 0) return "";
    shard_note note;
    note.shard = plan.chosen.shard;
    note.program = std::string(plan.setup.task->program);
    sha256 hash;
    std::string fault;
    if (!sys().read_file(
            plan.setup.program, [&](std::string_view bytes) { hash.add(bytes); }, fault))
        return "cannot read the program " + plan.setup.program + ": " + fault;
    note.program_sha256 = hash.hex_digest();
    note.set = std::move(plan.inputs);
    plan.inputs = inputs_of_shard(note.set, note.shard);
    plan.shard = std::move(note);
    return "";
}

std::string find_program(const options &chosen, run_setup &setup) {
    setup.task = find_task(sys().program_name(chosen.program));
    if (setup.task == nullptr) {
        if (sys().names_path(chosen.program))
            return "cannot tell the task of \"" + chosen.program + "\": its name is none of " +
                   program_names();
        return "unknown program \"" + chosen.program + "\": PROGRAM is one of " + program_names() +
               ", or a path to one";
    }
    std::string fault;
    setup.program = locate_program(chosen.program, fault);
    setup.in_process = fault.empty() && !chosen.separate_processes && sys().holds_programs() &&
                       built_with_batch_run(setup.program);
    return fault;
}

std::string plan_batch(batch_plan &plan) {
    std::string fault = find_program(plan.chosen, plan.setup);
    if (!fault.empty()) return fault;
    auto collected = collect_inputs(plan.chosen, *plan.setup.task);
    if (auto *problem = std::get_if<std::string>(&collected)) return *problem;
    plan.inputs = std::move(std::get<input_list>(collected));
    plan.setup.results_folder = plan.chosen.output_folder;
    fault = name_too_long(plan.inputs, plan.setup.results_folder);
    if (!fault.empty()) return fault;
    if (plan.chosen.check_folder) {
        if (same_folder(*plan.chosen.check_folder, plan.setup.results_folder))
            return "--check wants another folder than the results folder \"" + plan.setup.results_folder +
                   "\"";
        auto read = read_expected(*plan.chosen.check_folder, plan.chosen.answer_extension);
        if (auto *problem = std::get_if<std::string>(&read)) return *problem;
        plan.expected = std::get<expected_results>(read);
    }
    fault = overwritten_input(plan.inputs, plan.setup.results_folder, plan.chosen);
    if (!fault.empty()) return fault;
    plan.setup.scratch_parent = sys().temporary_folder();
    scratch_folder probe = sys().make_scratch(plan.setup.scratch_parent, fault);
    if (probe.path.empty())
        return "cannot make scratch folders in " + plan.setup.scratch_parent + ": " + fault;
    sys().remove_scratch(probe, "");
    plan.setup.timeout_seconds = plan.chosen.timeout_seconds;
    return choose_shard(plan);
}

// Runs the inputs without a result that --resume keeps; a record a batch
// cannot note in its journal is a fault of its own.
record_list run_batch(const batch_plan &plan, results_folder &folder, std::string &fault) {
    record_list records = std::move(folder.kept);
    input_list part = plan.inputs.empty_sharing();
    std::vector<size_t> place;
    for (size_t i = 0; i < plan.inputs.size(); ++i)
        if (!records.has(i)) place.push_back(i);
    // Most often every input runs: then the runs are the batch's own inputs and records.
    bool every = place.size() == plan.inputs.size();
    if (every) {
        place = {};
        records = {};
    }
    for (size_t i : place) part.push_back(plan.inputs, i);
    const input_list &to_run = every ? plan.inputs : part;
    std::string journal_fault;
    auto finished = [&](size_t index, const run_record &record) {
        if (!note_run(folder, to_run[index], record) && journal_fault.empty())
            journal_fault = "cannot write the journal in " + folder.path;
    };
    batch_progress progress;
    unsigned jobs = plan.chosen.jobs != 0 ? plan.chosen.jobs : sys().usable_cores();
    if (!to_run.empty())
        run_all(plan.setup, to_run, jobs, !plan.chosen.quiet && sys().is_terminal(2), progress, finished);
    fault = !progress.fault.empty() ? progress.fault : journal_fault;
    if (every && !to_run.empty()) return std::move(progress.records);
    for (size_t k = 0; k < place.size(); ++k)
        if (progress.records.has(k)) records.set(place[k], progress.records, k);
    return records;
}

struct batch_outcome {
    record_list records;
    // With --check after a whole batch: the verdict by input, and the checks
    // that say more than a match (most inputs of a large batch say no more).
    std::vector<verdict> said;
    std::map<size_t, input_check> told;
    verdict said_of(size_t i) const { return said.empty() ? verdict::none : said[i]; }
    const input_check *check_of(size_t i) const {
        static const input_check matched;
        if (said.empty()) return nullptr;
        auto found = told.find(i);
        return found != told.end() ? &found->second : &matched;
    }
    std::string fault;
};

void check_all(const batch_plan &plan, batch_outcome &outcome) {
    for (size_t i = 0; i < plan.inputs.size(); ++i) {
        input_check checked = check_input(plan.inputs[i], *outcome.records[i], *plan.setup.task,
                                          plan.setup.results_folder, *plan.expected);
        if (!checked.fault.empty() && outcome.fault.empty()) outcome.fault = checked.fault;
        outcome.said.push_back(checked.said);
        if (checked.said != verdict::match || !checked.lines.empty() || !checked.fault.empty())
            outcome.told.emplace(i, std::move(checked));
    }
}

// Each finished run's row in input order, shown to `row` one at a time.
void each_row(const batch_plan &plan, const batch_outcome &outcome,
              const std::function<void(const report_row &)> &row) {
    for (size_t i = 0; i < plan.inputs.size(); ++i) {
        std::optional<run_record> record = outcome.records[i];
        if (!record) continue;
        input one = plan.inputs[i];
        row({&one, &*record, outcome.said_of(i)});
    }
}

// The JUnit file: its counts first, then its cases.
bool write_junit(const batch_plan &plan, const batch_outcome &outcome, std::string &fault) {
    std::string suite = "batch_run " + std::string(plan.setup.task->program);
    auto each_case = [&](size_t i, const std::function<void(const junit_case &)> &seen) {
        std::optional<run_record> record = outcome.records[i];
        input one = plan.inputs[i];
        seen({&one, record ? &*record : nullptr, outcome.check_of(i)});
    };
    junit_totals totals;
    for (size_t i = 0; i < plan.inputs.size(); ++i)
        each_case(i, [&](const junit_case &c) { totals.add(suite, c); });
    size_t count = plan.inputs.size();
    auto text = [&](size_t i, std::string &piece) {
        if (i == 0) piece += junit_head(suite, totals);
        if (i == count + 1) piece += junit_tail;
        if (i >= 1 && i <= count)
            each_case(i - 1, [&](const junit_case &c) { piece += junit_case_text(suite, c); });
    };
    return sys().replace_file_from(*plan.chosen.junit_file, pieces_of(count + 2, text), fault);
}

// The report, the JUnit file and the journal, each whole; the first that cannot be written is the fault.
void write_reports(const batch_plan &plan, results_folder &folder, batch_outcome &outcome) {
    const std::string &results = plan.setup.results_folder;
    bool json = plan.chosen.json;
    std::string report_name = json ? json_report_name : csv_report_name;
    size_t count = plan.inputs.size();
    auto rows = [&](size_t i, std::string &piece) {
        if (i == 0) {
            if (!json) piece.append(csv_header).append("\n");
            return;
        }
        std::optional<run_record> record = outcome.records[i - 1];
        if (!record) return;
        input one = plan.inputs[i - 1];
        report_row row{&one, &*record, outcome.said_of(i - 1)};
        piece += json ? json_row(row) : csv_row(row);
    };
    std::string fault;
    if (!sys().replace_file_from(results + "/" + report_name, pieces_of(count + 1, rows), fault) &&
        outcome.fault.empty())
        outcome.fault = "cannot write " + results + "/" + report_name + ": " + fault;
    if (plan.chosen.junit_file && !write_junit(plan, outcome, fault) && outcome.fault.empty())
        outcome.fault = "cannot write " + *plan.chosen.junit_file + ": " + fault;
    if (!close_results(folder, plan.inputs, outcome.records, fault) && outcome.fault.empty())
        outcome.fault = fault;
    // A record that could not be kept or read back is no run that left nothing.
    if (outcome.fault.empty()) outcome.fault = spill_fault();
}

std::string runs(size_t count) {
    return std::to_string(count) + (count == 1 ? " run" : " runs");
}

// The closing lines and the exit status: a stop first, then a fault, then
// runs without an answer, then differences.
int conclude(const batch_plan &plan, const batch_outcome &outcome) {
    outcome_tally rows;
    each_row(plan, outcome, [&](const report_row &row) { rows.add(row); });
    size_t total = plan.inputs.size();
    std::string counts = std::to_string(rows.rows()) + " of " + runs(total) + " finished: " + rows.counts();
    if (sys().stop_signal() != 0) {
        std::fprintf(stderr, "batch_run: interrupted: %s\n", counts.c_str());
        return exit_interrupted;
    }
    const std::string &fault = outcome.fault.empty() ? spill_fault() : outcome.fault;
    if (!fault.empty()) {
        std::fprintf(stderr, "batch_run: %s\nbatch_run: stopped: %s\n", fault.c_str(), counts.c_str());
        return exit_refused;
    }
    counts = runs(rows.rows()) + ": " + rows.counts();
    std::string silent = rows.no_answer_names();
    if (!silent.empty()) std::fprintf(stderr, "batch_run: %s\n", silent.c_str());
    size_t differing = 0;
    for (verdict said : outcome.said) differing += said == verdict::match ? 0 : 1;
    if (plan.expected && differing == 0)
        counts += "; all match " + plan.expected->folder;
    else if (plan.expected)
        counts += "; " + std::to_string(differing) + (differing == 1 ? " input differs" : " inputs differ") +
                  " from " + plan.expected->folder;
    std::fprintf(stderr, "batch_run: %s\n", counts.c_str());
    return !silent.empty() ? exit_no_answer : differing != 0 ? exit_differs : 0;
}

} // namespace

namespace batch {

int batch_run(int argc, char **argv) {
    sys().fill_standard_handles();
    auto parsed = parse_options(argc, argv);
    if (auto *mistake = std::get_if<std::string>(&parsed)) return refuse(*mistake);
    batch_plan plan;
    plan.chosen = std::get<options>(parsed);
    if (plan.chosen.help) {
        std::fputs(usage_text().c_str(), stdout);
        return 0;
    }
    if (plan.chosen.version) {
        std::printf("batch_run (textio) %s\n", BATCH_RUN_VERSION);
        return 0;
    }
    if (plan.chosen.merge) return merge_parts(plan.chosen.parts, plan.chosen.output_folder);
    std::string fault = plan_batch(plan);
    if (!fault.empty()) return refuse(fault);
    if (!sys().catch_stop_signals(fault))
        return refuse("cannot catch the signals that stop a batch: " + fault);
    auto opened = open_results(plan.setup.results_folder, plan.inputs, plan.chosen.resume, plan.chosen.adopt,
                               plan.shard ? &*plan.shard : nullptr);
    if (auto *problem = std::get_if<std::string>(&opened)) return refuse(*problem);
    results_folder &folder = std::get<results_folder>(opened);
    batch_outcome outcome;
    outcome.records = run_batch(plan, folder, outcome.fault);
    if (outcome.fault.empty()) outcome.fault = spill_fault();
    bool whole = outcome.fault.empty() && sys().stop_signal() == 0;
    if (whole && plan.expected) check_all(plan, outcome);
    write_reports(plan, folder, outcome);
    for (const auto &told : outcome.told)
        for (const std::string &line : told.second.lines) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    return conclude(plan, outcome);
}

} // namespace batch
