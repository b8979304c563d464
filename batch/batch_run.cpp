// batch_run PROGRAM [options] INPUT...: runs one of the six programs once for
// every input, each run in a private folder of its own, N at a time; moves
// what each run leaves into the results folder, writes the report and, with
// --check, holds the results against expected ones.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "batch/check.h"
#include "batch/inputs.h"
#include "batch/options.h"
#include "batch/progress.h"
#include "batch/report.h"
#include "batch/run.h"
#include "batch/system.h"
#include "batch/tasks.h"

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
        if (sys::is_executable(program)) return fs::absolute(program).lexically_normal().string();
        fault = "cannot run \"" + program + "\": no such executable file";
        return "";
    }
    std::string beside = sys::own_folder();
    if (!beside.empty() && sys::is_executable(beside + "/" + program)) return beside + "/" + program;
    std::string found = sys::find_on_path(program);
    if (found.empty()) fault = program + " is neither beside batch_run (in " + beside + ") nor on PATH";
    return found;
}

struct batch_progress {
    std::vector<std::optional<run_record>> records;
    std::atomic<size_t> next{0}, done{0}, failures{0};
    std::mutex lock;
    std::condition_variable changed;
    size_t workers_left = 0;
    std::string fault; // the first reason batch_run could not go on
};

void work(const run_setup &setup, const std::vector<input> &inputs, batch_progress &progress) {
    while (!sys::stop_requested()) {
        size_t i = progress.next++;
        if (i >= inputs.size()) break;
        run_end end = run_input(setup, inputs[i]);
        if (end.how == run_end::refused) {
            std::lock_guard<std::mutex> hold(progress.lock);
            if (progress.fault.empty()) progress.fault = end.fault;
            sys::request_stop();
            break;
        }
        if (end.how == run_end::stopped) break;
        if (end.record.outcome != run_record::ok) ++progress.failures;
        progress.records[i] = std::move(end.record);
        ++progress.done;
    }
    std::lock_guard<std::mutex> hold(progress.lock);
    --progress.workers_left;
    progress.changed.notify_one();
}

// Runs every input, `jobs` at a time, and draws the progress bar meanwhile.
void run_all(const run_setup &setup, const std::vector<input> &inputs, unsigned jobs, bool show_progress,
             batch_progress &progress) {
    progress.records.resize(inputs.size());
    size_t workers = std::min<size_t>(jobs, inputs.size());
    progress.workers_left = workers;
    std::vector<std::thread> threads;
    for (size_t i = 0; i < workers; ++i) {
        // Fewer workers than asked for when the system gives no more threads.
        try {
            threads.emplace_back(work, std::cref(setup), std::cref(inputs), std::ref(progress));
        } catch (const std::system_error &) {
            std::lock_guard<std::mutex> hold(progress.lock);
            progress.workers_left -= workers - i;
            if (i == 0) progress.fault = "cannot start a thread for the runs";
            break;
        }
    }
    auto start = std::chrono::steady_clock::now();
    {
        std::unique_lock<std::mutex> hold(progress.lock);
        // At most ten redraws a second, whatever the rate of runs; only the
        // end of a worker wakes this thread early.
        while (progress.workers_left > 0) {
            progress.changed.wait_for(hold, std::chrono::milliseconds(100));
            if (!show_progress) continue;
            double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::string line = progress_line(progress.done, inputs.size(), progress.failures, elapsed);
            std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
            std::fflush(stderr);
        }
    }
    for (std::thread &thread : threads) thread.join();
    if (show_progress) std::fputs("\r\x1b[K", stderr);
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

int batch_run(int argc, char **argv) {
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
    std::string base_name = fs::path(chosen.program).filename().string();
    setup.task = find_task(base_name);
    if (setup.task == nullptr) {
        if (chosen.program.find('/') != std::string::npos)
            return refuse("cannot tell the task of \"" + chosen.program + "\": its name is none of " +
                          program_names());
        return refuse("unknown program \"" + chosen.program + "\": PROGRAM is one of " + program_names() +
                      ", or a path to one");
    }
    std::string fault;
    setup.program = locate_program(chosen.program, fault);
    if (setup.program.empty()) return refuse(fault);

    auto collected = collect_inputs(chosen);
    if (auto *problem = std::get_if<std::string>(&collected)) return refuse(*problem);
    const std::vector<input> &inputs = std::get<std::vector<input>>(collected);

    setup.results_folder = chosen.output_folder;
    std::optional<expected_results> expected;
    if (chosen.check_folder) {
        std::error_code ignored;
        if (fs::equivalent(*chosen.check_folder, setup.results_folder, ignored))
            return refuse("--check wants another folder than the results folder \"" + setup.results_folder +
                          "\"");
        auto read = read_expected(*chosen.check_folder);
        if (auto *problem = std::get_if<std::string>(&read)) return refuse(*problem);
        expected = std::get<expected_results>(read);
    }
    for (const input &one : inputs)
        if (overwritten_by_results(one, setup.results_folder))
            return refuse("the input \"" + one.path + "\" would be overwritten by the results in \"" +
                          setup.results_folder + "\"; choose another folder with -o");
    std::error_code made;
    fs::create_directories(setup.results_folder, made);
    if (made || !fs::is_directory(setup.results_folder) || !sys::can_write_in(setup.results_folder))
        return refuse("cannot write the results in \"" + setup.results_folder + "\"" +
                      (made ? ": " + made.message() : ""));
    setup.scratch_parent = scratch_parent();
    std::string probe = sys::make_private_folder(setup.scratch_parent, fault);
    if (probe.empty()) return refuse("cannot make scratch folders in " + setup.scratch_parent + ": " + fault);
    sys::remove_folder(probe);
    setup.timeout_seconds = chosen.timeout_seconds;
    setup.old_results = folder_names(setup.results_folder);

    sys::catch_stop_signals();
    batch_progress progress;
    unsigned jobs = chosen.jobs != 0 ? chosen.jobs : sys::usable_cores();
    run_all(setup, inputs, jobs, !chosen.quiet && sys::is_terminal(2), progress);

    std::vector<report_row> rows;
    for (size_t i = 0; i < inputs.size(); ++i)
        if (progress.records[i]) rows.push_back({&inputs[i].path, &*progress.records[i]});
    std::string report_name = chosen.json ? json_report_name : csv_report_name;
    std::string other_name = chosen.json ? csv_report_name : json_report_name;
    if (!sys::replace_file(setup.results_folder + "/" + report_name,
                           chosen.json ? json_report(rows) : csv_report(rows), fault) &&
        progress.fault.empty())
        progress.fault = "cannot write " + setup.results_folder + "/" + report_name + ": " + fault;
    // A report of an earlier batch in the other form would be read as this one's.
    if (setup.old_results.count(other_name) != 0) sys::remove_file(setup.results_folder + "/" + other_name);

    std::string counts =
        std::to_string(rows.size()) + " of " + runs(inputs.size()) + " finished: " + outcome_counts(rows);
    if (sys::stop_signal() != 0) {
        std::fprintf(stderr, "batch_run: interrupted: %s\n", counts.c_str());
        return exit_interrupted;
    }
    if (!progress.fault.empty()) {
        std::fprintf(stderr, "batch_run: %s\nbatch_run: stopped: %s\n", progress.fault.c_str(),
                     counts.c_str());
        return exit_refused;
    }
    counts = runs(rows.size()) + ": " + outcome_counts(rows);
    if (!expected) {
        std::fprintf(stderr, "batch_run: %s\n", counts.c_str());
        return 0;
    }
    size_t differing = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        std::vector<std::string> found =
            differences(inputs[i], *progress.records[i], *setup.task, setup.results_folder, *expected);
        for (const std::string &line : found) std::printf("%s\n", line.c_str());
        differing += found.empty() ? 0 : 1;
    }
    std::fflush(stdout);
    if (differing == 0) {
        std::fprintf(stderr, "batch_run: %s; all match %s\n", counts.c_str(), expected->folder.c_str());
        return 0;
    }
    std::fprintf(stderr, "batch_run: %s; %zu %s from %s\n", counts.c_str(), differing,
                 differing == 1 ? "input differs" : "inputs differ", expected->folder.c_str());
    return exit_differs;
}

} // namespace

int main(int argc, char **argv) {
    return batch_run(argc, argv);
}
