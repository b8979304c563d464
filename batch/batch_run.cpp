// batch_run PROGRAM [options] INPUT...: runs one of the six programs once for
// every input, each run in a private folder of its own, N at a time; moves
// what each run leaves into the results folder, writes the report and, with
// --check, holds the results against expected ones.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "batch/batch_run.h"
#include "batch/check.h"
#include "batch/host.h"
#include "batch/inputs.h"
#include "batch/options.h"
#include "batch/report.h"
#include "batch/run.h"
#include "batch/tasks.h"
#include "batch/workers.h"

namespace {

namespace fs = std::filesystem;
using namespace batch;

constexpr int exit_differs = 1;
constexpr int exit_refused = 2;
constexpr int exit_interrupted = 130;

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
    if (program.find('/') != std::string::npos) {
        if (sys().is_executable(program)) return fs::absolute(program).lexically_normal().string();
        fault = "cannot run \"" + program + "\": no such executable file";
        return "";
    }
    std::string beside = sys().own_folder();
    if (!beside.empty() && sys().is_executable(beside + "/" + program)) return beside + "/" + program;
    std::string found = sys().find_on_path(program);
    if (found.empty()) fault = program + " is neither beside batch_run (in " + beside + ") nor on PATH";
    return found;
}

// True when `one` lies in the results folder under a name that a result or the report takes.
bool overwritten_by_results(const input &one, const std::string &results_folder) {
    std::error_code missing;
    fs::path folder = fs::path(one.path).parent_path();
    if (!fs::equivalent(folder.empty() ? "." : folder, results_folder, missing)) return false;
    for (const std::string &taken :
         {one.result_stem + ".out", one.result_stem + ".stdout", one.result_stem + ".stderr",
          std::string(csv_report_name), std::string(json_report_name)})
        if (one.name == taken) return true;
    return false;
}

std::set<std::string> folder_names(const std::string &folder) {
    std::set<std::string> names;
    std::error_code fault;
    for (fs::directory_iterator entry(folder, fault), end; !fault && entry != end; entry.increment(fault))
        names.insert(entry->path().filename().string());
    return names;
}

std::string runs(size_t count) {
    return std::to_string(count) + (count == 1 ? " run" : " runs");
}

std::string scratch_parent() {
    const char *tmpdir = std::getenv("TMPDIR");
    return tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
}

// The program, its task and the folders of the batch, or the line that
// says why the batch cannot run.
std::string prepare_setup(const options &chosen, run_setup &setup) {
    std::string base_name = fs::path(chosen.program).filename().string();
    setup.task = find_task(base_name);
    if (setup.task == nullptr) {
        if (chosen.program.find('/') != std::string::npos)
            return "cannot tell the task of \"" + chosen.program + "\": its name is none of " +
                   program_names();
        return "unknown program \"" + chosen.program + "\": PROGRAM is one of " + program_names() +
               ", or a path to one";
    }
    std::string fault;
    setup.program = locate_program(chosen.program, fault);
    if (setup.program.empty()) return fault;
    setup.results_folder = chosen.output_folder;
    setup.timeout_seconds = chosen.timeout_seconds;
    setup.scratch_parent = scratch_parent();
    return "";
}

// The expected results of --check, or the line that says why they cannot be read.
std::string read_check_folder(const options &chosen, const run_setup &setup,
                              std::optional<expected_results> &expected) {
    if (!chosen.check_folder) return "";
    std::error_code ignored;
    if (fs::equivalent(*chosen.check_folder, setup.results_folder, ignored))
        return "--check wants another folder than the results folder \"" + setup.results_folder + "\"";
    auto read = read_expected(*chosen.check_folder);
    if (auto *problem = std::get_if<std::string>(&read)) return *problem;
    expected = std::get<expected_results>(read);
    return "";
}

// Makes and holds the results folder, and tries a scratch folder; "" or why not.
std::string prepare_folders(const std::vector<input> &inputs, run_setup &setup, int &lock) {
    for (const input &one : inputs)
        if (overwritten_by_results(one, setup.results_folder))
            return "the input \"" + one.path + "\" would be overwritten by the results in \"" +
                   setup.results_folder + "\"; choose another folder with -o";
    std::error_code made;
    fs::create_directories(setup.results_folder, made);
    if (made || !fs::is_directory(setup.results_folder) || !sys().can_write_in(setup.results_folder))
        return "cannot write the results in \"" + setup.results_folder + "\"" +
               (made ? ": " + made.message() : "");
    std::string fault;
    lock = sys().lock_folder(setup.results_folder, fault);
    if (lock < 0) return "cannot take the results folder \"" + setup.results_folder + "\": " + fault;
    scratch_folder probe = sys().make_scratch(setup.scratch_parent, fault);
    if (probe.path.empty()) return "cannot make scratch folders in " + setup.scratch_parent + ": " + fault;
    sys().remove_scratch(probe, "");
    setup.old_results = folder_names(setup.results_folder);
    return "";
}

// Writes the report of the runs that finished; "" or why it could not.
std::string write_report(const options &chosen, const run_setup &setup, const std::vector<report_row> &rows) {
    std::string report_name = chosen.json ? json_report_name : csv_report_name;
    std::string other_name = chosen.json ? csv_report_name : json_report_name;
    std::string fault;
    bool written = sys().replace_file(setup.results_folder + "/" + report_name,
                                      chosen.json ? json_report(rows) : csv_report(rows), fault);
    // A report of an earlier batch in the other form would be read as this one's.
    if (setup.old_results.count(other_name) != 0) sys().remove_file(setup.results_folder + "/" + other_name);
    return written ? "" : "cannot write " + setup.results_folder + "/" + report_name + ": " + fault;
}

// Prints each input's differences from the expected results; the exit status.
int report_check(const std::vector<input> &inputs, const run_setup &setup, const batch_progress &progress,
                 const expected_results &expected, const std::string &counts) {
    size_t differing = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        std::vector<std::string> found =
            differences(inputs[i], *progress.records[i], *setup.task, setup.results_folder, expected);
        for (const std::string &line : found) std::printf("%s\n", line.c_str());
        differing += found.empty() ? 0 : 1;
    }
    std::fflush(stdout);
    if (differing == 0) {
        std::fprintf(stderr, "batch_run: %s; all match %s\n", counts.c_str(), expected.folder.c_str());
        return 0;
    }
    std::fprintf(stderr, "batch_run: %s; %zu %s from %s\n", counts.c_str(), differing,
                 differing == 1 ? "input differs" : "inputs differ", expected.folder.c_str());
    return exit_differs;
}

// The summary on standard error and the exit status of a batch that ran.
int finish_batch(const options &chosen, const std::vector<input> &inputs, const run_setup &setup,
                 batch_progress &progress, const std::optional<expected_results> &expected) {
    std::vector<report_row> rows;
    for (size_t i = 0; i < inputs.size(); ++i)
        if (progress.records[i]) rows.push_back({&inputs[i].path, &*progress.records[i]});
    std::string unwritten = write_report(chosen, setup, rows);
    if (!unwritten.empty() && progress.fault.empty()) progress.fault = unwritten;
    std::string counts =
        std::to_string(rows.size()) + " of " + runs(inputs.size()) + " finished: " + outcome_counts(rows);
    if (sys().stop_signal() != 0) {
        std::fprintf(stderr, "batch_run: interrupted: %s\n", counts.c_str());
        return exit_interrupted;
    }
    if (!progress.fault.empty()) {
        std::fprintf(stderr, "batch_run: %s\nbatch_run: stopped: %s\n", progress.fault.c_str(),
                     counts.c_str());
        return exit_refused;
    }
    counts = runs(rows.size()) + ": " + outcome_counts(rows);
    if (expected) return report_check(inputs, setup, progress, *expected, counts);
    std::fprintf(stderr, "batch_run: %s\n", counts.c_str());
    return 0;
}

} // namespace

namespace batch {

int batch_run(int argc, char **argv) {
    sys().fill_standard_handles();
    auto parsed = parse_options(argc, argv);
    if (auto *mistake = std::get_if<std::string>(&parsed)) return refuse(*mistake);
    const options &chosen = std::get<options>(parsed);
    if (chosen.help) {
        std::fputs(usage_text().c_str(), stdout);
        return 0;
    }
    if (chosen.version) {
        std::printf("batch_run (textio) %s\n", BATCH_RUN_VERSION);
        return 0;
    }
    run_setup setup;
    std::string problem = prepare_setup(chosen, setup);
    if (!problem.empty()) return refuse(problem);
    auto collected = collect_inputs(chosen);
    if (auto *fault = std::get_if<std::string>(&collected)) return refuse(*fault);
    const std::vector<input> &inputs = std::get<std::vector<input>>(collected);
    std::optional<expected_results> expected;
    int lock = -1;
    if (problem = read_check_folder(chosen, setup, expected); !problem.empty()) return refuse(problem);
    if (problem = prepare_folders(inputs, setup, lock); !problem.empty()) return refuse(problem);
    if (!sys().catch_stop_signals(problem))
        return refuse("cannot catch the signals that stop a batch: " + problem);
    batch_progress progress;
    unsigned jobs = chosen.jobs != 0 ? chosen.jobs : sys().usable_cores();
    run_all(setup, inputs, jobs, !chosen.quiet && sys().is_terminal(2), progress);
    return finish_batch(chosen, inputs, setup, progress, expected);
}

} // namespace batch
