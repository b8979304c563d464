#include "batch/workers.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <new>

#include "batch/host.h"
#include "batch/progress.h"
#include "batch/report.h"
#include "batch/run_message.h"

namespace batch {

namespace {

// What the workers share: the next input to take.
struct work_queue {
    std::atomic<size_t> next{0};
};

struct work_context {
    const run_setup *setup;
    const input_list *inputs;
    work_queue *queue;
};

constexpr size_t none_in_flight = SIZE_MAX;

// A runner: the child of a worker that runs the inputs inside its own process.
struct runner_context {
    const work_context *work;
    int channel; // the worker's, to the main process
    std::atomic<size_t> *in_flight;
};

// Sends a finished run to the main process; false when no more runs are to be taken.
bool send_run(int channel, size_t index, const run_end &end) {
    if (end.how == run_end::stopped) return false;
    if (!sys().write_whole(channel, encode_run(index, end))) return false;
    if (end.how == run_end::refused) {
        sys().request_stop();
        return false;
    }
    return true;
}

// Takes the next input until none is left or a stop is asked for. A runner
// (`in_flight` given) runs them inside its process and shows which it runs.
void take_inputs(int channel, const work_context &work, std::atomic<size_t> *in_flight) {
    while (!sys().stop_requested()) {
        size_t i = work.queue->next++;
        if (i >= work.inputs->size()) break;
        if (in_flight != nullptr) in_flight->store(i);
        run_end end = run_input(*work.setup, (*work.inputs)[i], in_flight != nullptr);
        if (in_flight != nullptr) in_flight->store(none_in_flight);
        if (!send_run(channel, i, end)) break;
    }
}

void run_inputs_here(int, void *context) {
    const runner_context &runner = *static_cast<const runner_context *>(context);
    take_inputs(runner.channel, *runner.work, runner.in_flight);
}

// Runs inside a process end with it when the program crashes or runs out of
// time, so a worker keeps them in a runner of its own. When the runner ends
// during a run, that input is run again here as a separate process, which
// gives its record as a separate process always has (a program that crashes
// or hangs does so there too), and a new runner takes the next inputs.
void guard_runners(int channel, const work_context &work) {
    void *memory = sys().shared_memory(sizeof(std::atomic<size_t>));
    if (memory == nullptr) return take_inputs(channel, work, nullptr);
    runner_context runner{&work, channel, new (memory) std::atomic<size_t>(none_in_flight)};
    for (;;) {
        lifeline line = sys().open_lifeline();
        worker started = line.read < 0 ? worker() : sys().start_worker(run_inputs_here, &runner);
        if (started.pid < 0) {
            for (int end : {line.read, line.write})
                if (end >= 0) sys().close_channel(end);
            return take_inputs(channel, work, nullptr);
        }
        // A runner sees a stop between its runs, which take microseconds; one
        // still running a second after a stop is ended, as a program is.
        for (int stopped_polls = 0; !sys().wait_for_workers(line, 100);)
            if (sys().stop_requested() && ++stopped_polls == 10) sys().end_worker(started.pid);
        sys().close_channel(line.read);
        sys().close_channel(started.channel);
        bool ended_well = sys().reap_worker(started.pid);
        size_t lost = runner.in_flight->exchange(none_in_flight);
        if (ended_well || lost == none_in_flight || sys().stop_requested()) return;
        if (!send_run(channel, lost, run_input(*work.setup, (*work.inputs)[lost], false))) return;
    }
}

// A worker process sends each finished run to the main process.
void work(int channel, void *context) {
    const work_context &work = *static_cast<const work_context *>(context);
    if (work.setup->in_process)
        guard_runners(channel, work);
    else
        take_inputs(channel, work, nullptr);
}

void note_fault(batch_progress &progress, const std::string &fault) {
    if (progress.fault.empty()) progress.fault = fault;
}

// Takes the whole messages a worker has sent; false when one is malformed,
// after which nothing more of that worker is trusted.
bool take_records(std::string &pending, size_t input_count, batch_progress &progress,
                  const std::function<void(size_t, const run_record &)> &finished) {
    size_t index = 0;
    run_end end;
    for (decoded got; (got = decode_run(pending, index, end)) != decoded::incomplete; end = run_end()) {
        if (got == decoded::malformed || index >= input_count || progress.records.has(index)) {
            note_fault(progress, "a worker process sent a malformed record");
            return false;
        }
        if (end.how == run_end::refused) {
            note_fault(progress, end.fault);
            continue;
        }
        progress_counts &counts = progress.counts;
        ++(end.record.outcome == run_record::ok ? counts.answers
           : gave_answer(end.record)            ? counts.error_reports
                                                : counts.no_answer);
        ++counts.done;
        finished(index, end.record);
        progress.records.set(index, end.record);
    }
    return true;
}

// Fits the terminal's width, so that each line is drawn over the last.
void draw_progress(const batch_progress &progress, std::chrono::steady_clock::time_point start) {
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    unsigned width = sys().terminal_width(2);
    std::string bar = progress_line(progress.counts, elapsed, width != 0 ? width : 80);
    std::fprintf(stderr, "\r%s\x1b[K", bar.c_str());
    std::fflush(stderr);
}

// Fewer workers than asked for when the system gives no more processes (or
// handles); none is a fault, which `fault` then names.
std::vector<worker> start_workers(size_t wanted, work_context &context, std::string &fault) {
    std::vector<worker> workers;
    for (size_t i = 0; i < wanted; ++i) {
        worker started = sys().start_worker(work, &context);
        if (started.pid < 0) {
            fault = started.fault;
            break;
        }
        workers.push_back(started);
    }
    return workers;
}

// Reads every worker's channel until the last worker has ended. The
// finished runs are taken every 100 ms, so that the workers' runs wake this
// process no more than ten times a second, and once the last worker has ended.
void gather(std::vector<worker> &workers, lifeline &line, size_t total, bool show_progress,
            batch_progress &progress, std::vector<std::string> &pending,
            const std::function<void(size_t, const run_record &)> &finished) {
    auto start = std::chrono::steady_clock::now();
    for (bool ended = false; !ended;) {
        ended = sys().wait_for_workers(line, 100);
        for (size_t w = 0; w < workers.size(); ++w) {
            if (workers[w].channel < 0) continue;
            bool open = sys().read_available(workers[w].channel, pending[w]);
            if (!take_records(pending[w], total, progress, finished)) {
                pending[w].clear();
                open = false;
            }
            if (!open) {
                sys().close_channel(workers[w].channel);
                workers[w].channel = -1;
            }
        }
        if (show_progress) draw_progress(progress, start);
    }
}

} // namespace

void run_all(const run_setup &setup, const input_list &inputs, unsigned jobs, bool show_progress,
             batch_progress &progress, const std::function<void(size_t, const run_record &)> &finished) {
    progress.records = record_list(inputs.size());
    progress.counts.total = inputs.size();
    // Runs inside the workers need a host that holds the programs: one that
    // does not has no runner to end nor a time limit for them.
    if (setup.in_process && !sys().holds_programs())
        return note_fault(progress, "this batch_run holds no programs to run inside its workers");
    void *memory = sys().shared_memory(sizeof(work_queue));
    if (memory == nullptr) return note_fault(progress, "cannot share memory with the worker processes");
    work_context context{&setup, &inputs, new (memory) work_queue};
    lifeline line = sys().open_lifeline();
    if (line.read < 0) return note_fault(progress, "cannot start a worker process: " + line.fault);
    std::string fault;
    std::vector<worker> workers = start_workers(std::min<size_t>(jobs, inputs.size()), context, fault);
    if (workers.empty()) note_fault(progress, "cannot start a worker process: " + fault);
    std::vector<std::string> pending(workers.size());
    if (!workers.empty()) gather(workers, line, inputs.size(), show_progress, progress, pending, finished);
    sys().close_channel(line.read);
    if (line.write >= 0) sys().close_channel(line.write);
    for (size_t w = 0; w < workers.size(); ++w) {
        if (workers[w].channel >= 0) sys().close_channel(workers[w].channel);
        bool ended_well = sys().reap_worker(workers[w].pid);
        if (!ended_well || !pending[w].empty())
            note_fault(progress, "a worker process ended before its runs were done");
    }
    // A run no worker recorded, with no stop asked for, was lost.
    if (sys().stop_signal() == 0 && progress.fault.empty())
        for (size_t i = 0; i < progress.records.size(); ++i)
            if (!progress.records.has(i)) {
                note_fault(progress, "the record of a run was lost");
                break;
            }
    if (show_progress) std::fputs("\r\x1b[K", stderr);
}

} // namespace batch
