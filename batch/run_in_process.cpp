// A run of one of the six programs built with batch_run, inside the worker:
// the input read into memory (hashed as it is read, as the copy into a
// scratch folder hashes it), the program run on it by the library of the
// programs, and what it left placed in the results folder as the run of a
// separate process leaves it there.
#include "batch/run.h"
#include "batch/sha256.h"

namespace batch {

namespace {

// A larger input runs as a separate process, as does one that is no regular
// file or cannot be read here: the worker holds no more than this, and such
// a run meets its refusal in the words it always had.
constexpr long long most_held = 1 << 20;

// "" or why the results could not be written.
std::string place_results(const run_setup &setup, const input &one, const child_end &child,
                          const std::optional<std::string> &output, run_record &record) {
    std::string fault;
    std::string output_name = one.result_stem + ".out";
    std::string output_path = setup.results_folder + "/" + output_name;
    if (!output) {
        if (setup.old_results.count(output_name) != 0) sys().remove_file(output_path);
    } else if (sys().replace_file(output_path, *output, fault)) {
        record.output_name = output_name;
    }
    // The library held both streams whole: none went into a file.
    if (fault.empty()) place_stream(setup, one.result_stem + ".stdout", child.out, -1, fault);
    if (fault.empty()) place_stream(setup, one.result_stem + ".stderr", child.err, -1, fault);
    return fault.empty() ? "" : "cannot write its results in " + setup.results_folder + ": " + fault;
}

} // namespace

std::optional<run_end> run_held_in_memory(const run_setup &setup, const input &one) {
    long long size = sys().file_size(one.path);
    if (size < 0 || size > most_held) return std::nullopt;
    std::string bytes, fault;
    bytes.reserve(static_cast<size_t>(size));
    sha256 hash;
    auto seen = [&](std::string_view piece) {
        hash.add(piece);
        bytes.append(piece);
    };
    if (!sys().read_file(one.path, seen, fault)) return std::nullopt;
    std::optional<std::string> output;
    // Past its time the run ends the process it runs in, which its worker watches.
    if (setup.timeout_seconds > 0) sys().limit_process_time(setup.timeout_seconds);
    child_end child = sys().run_in_process(setup.task->program, bytes, output);
    if (setup.timeout_seconds > 0) sys().limit_process_time(0);
    if (child.how == child_end::not_started) return failed_run(run_record::not_started, child.fault);
    run_end end;
    record_child(child, end.record);
    end.record.sha256 = hash.hex_digest();
    std::string placing = place_results(setup, one, child, output, end.record);
    if (!placing.empty()) {
        end.record.outcome = run_record::batch_failed;
        end.record.fault = placing;
    }
    return end;
}

} // namespace batch
