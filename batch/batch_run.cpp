// batch_run PROGRAM [options] INPUT...: runs one of the six programs once for
// every input, each run in a private folder of its own, N at a time; moves
// what each run leaves into the results folder, writes the report and, with
// --check, holds the results against expected ones.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <optional>

#include "batch/check.h"
#include "batch/inputs.h"
#include "batch/options.h"
#include "batch/progress.h"
#include "batch/report.h"
#include "batch/run.h"
#include "batch/run_message.h"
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
    size_t done = 0, failures = 0;
    std::string fault; // the first reason batch_run could not go on
};

// What the workers share: the next input to take.
struct work_queue {
    std::atomic<size_t> next{0};
};

struct work_context {
    const run_setup *setup;
    const std::vector<input> *inputs;
    work_queue *queue;
};

// A worker process takes the next input until none is left or a stop is
// asked for, and sends each finished run to the main process.
void work(int channel, void *context) {
    const work_context &work = *static_cast<const work_context *>(context);
    while (!sys::stop_requested()) {
        size_t i = work.queue->next++;
        if (i >= work.inputs->size()) break;
        run_end end = run_input(*work.setup, (*work.inputs)[i]);
        if (end.how == run_end::stopped) break;
        if (!sys::write_whole(channel, encode_run(i, end))) break;
        if (end.how == run_end::refused) {
            sys::request_stop();
            break;
        }
    }
}

// Runs every input, `jobs` at a time, each worker a process of its own (a
// process that starts programs from many threads at once makes every start
// wait on the others), and draws the progress bar meanwhile.
void run_all(const run_setup &setup, const std::vector<input> &inputs, unsigned jobs, bool show_progress,
             batch_progress &progress) {
    progress.records.resize(inputs.size());
    void *memory = sys::shared_memory(sizeof(work_queue));
    if (memory == nullptr) {
        progress.fault = "cannot share memory with the worker processes";
        return;
    }
    work_queue *queue = new (memory) work_queue;
    work_context context{&setup, &inputs, queue};
    sys::lifeline line = sys::open_lifeline();
    std::vector<sys::worker> workers;
    size_t wanted = std::min<size_t>(jobs, inputs.size());
    for (size_t i = 0; i < wanted; ++i) {
        // Fewer workers than asked for when the system gives no more processes.
        sys::worker started = sys::start_worker(work, &context);
        if (started.pid < 0) break;
        workers.push_back(started);
    }
    if (workers.empty() || line.read < 0) progress.fault = "cannot start a worker process";

    std::vector<std::string> pending(workers.size());
    auto start = std::chrono::steady_clock::now();
    // The finished runs are taken every 100 ms, so that the workers' runs
    // wake this process no more than ten times a second, and once the last
    // worker has ended.
    for (bool ended = workers.empty() || line.read < 0; !ended;) {
        ended = sys::wait_for_workers(line, 100);
        for (size_t w = 0; w < workers.size(); ++w) {
            if (workers[w].channel < 0) continue;
            if (!sys::read_available(workers[w].channel, pending[w])) {
                sys::close_channel(workers[w].channel);
                workers[w].channel = -1;
            }
            size_t index = 0;
            run_end end;
            while (decode_run(pending[w], index, end)) {
                if (end.how == run_end::refused) {
                    if (progress.fault.empty()) progress.fault = end.fault;
                } else if (index < inputs.size()) {
                    progress.failures += end.record.outcome != run_record::ok ? 1 : 0;
                    ++progress.done;
                    progress.records[index] = std::move(end.record);
                }
                end = run_end();
            }
        }
        if (!show_progress) continue;
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::string bar = progress_line(progress.done, inputs.size(), progress.failures, elapsed);
        std::fprintf(stderr, "\r%s\x1b[K", bar.c_str());
        std::fflush(stderr);
    }
    sys::close_channel(line.read);
    for (size_t w = 0; w < workers.size(); ++w) {
        bool ended_well = sys::reap_worker(workers[w].pid);
        if ((!ended_well || !pending[w].empty()) && progress.fault.empty())
            progress.fault = "a worker process ended before its runs were done";
    }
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
