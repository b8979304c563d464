/*
 * Carries one input from its path to a filled run record and files in the results folder.
 * run_input first offers the input to the in-memory run when asked; otherwise it copies it into a
 * scratch folder, runs the program there, records how that ended, places what was left and removes
 * the scratch folder. The helpers outside the unnamed namespace serve the in-memory run too.
 * Throughout, an empty fault text means that nothing has gone wrong so far.
 */
#include "batch/run.h"

#include "batch/host.h"
#include "batch/sha256.h"

namespace batch {

// With no newline, find gives npos and substr keeps the whole text; "ok\r\nmore" gives "ok", and
// an empty text stays empty.
std::string first_line(const std::string &text) {
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// A stream's result file when the run wrote to it; an old one from an
// earlier batch goes, so that the folder shows this run alone.
bool place_stream(const run_setup &setup, const std::string &name, const std::string &bytes, int spill,
                  std::string &fault) {
    std::string path = setup.results_folder + "/" + name;
    if (spill >= 0) return sys().replace_file_with(path, spill, fault);
    if (!bytes.empty()) return sys().replace_file(path, bytes, fault);
    // An empty stream leaves no file, and that counts as success.
    if (setup.old_results.count(name) != 0) sys().remove_file(path);
    return true;
}

// `how` stays done: the failure belongs to this run's record and does not end the batch.
run_end failed_run(run_record::outcome_kind outcome, const std::string &fault) {
    run_end end;
    end.record.outcome = outcome;
    end.record.fault = fault;
    return end;
}

void record_child(const child_end &child, run_record &record) {
    switch (child.how) {
    case child_end::exited:
        record.outcome = child.code == 0 ? run_record::ok : run_record::failed;
        break;
    case child_end::signalled:
        record.outcome = run_record::crashed;
        break;
    default:
        // run_input returns before this call for a child that was stopped or not started, so
        // neither is recorded as a time-out from there.
        record.outcome = run_record::timed_out;
        break;
    }
    record.code = child.code;
    record.wall_ms = child.wall_ms;
    record.report_line = first_line(child.out);
    record.first_error_line = first_line(child.err);
    record.stdout_cut = child.out_cut;
}

namespace {

// A negative descriptor means that the stream never went into a file. Call this only after
// place_results, which still reads from the descriptors.
void close_spills(const child_end &child) {
    for (int spill : {child.out_spill, child.err_spill})
        if (spill >= 0) sys().close_channel(spill);
}

// Moves what the run left into the results folder; "" or why it could not.
std::string place_results(const run_setup &setup, const input &one, const scratch_folder &scratch,
                          const child_end &child, run_record &record) {
    std::string fault;
    // A run ended for its time left an output file that is not its answer.
    std::string output_name = one.result_stem + ".out";
    std::string output_path = setup.results_folder + "/" + output_name;
    // For a timed-out run the && skips move_out, so `fault` stays empty and the branch below can
    // remove an earlier batch's .out file.
    bool placed = record.outcome != run_record::timed_out &&
                  sys().move_out(scratch, std::string(setup.task->output), output_path, fault);
    if (placed) {
        record.output_name = output_name;
    } else if (fault.empty() && setup.old_results.count(output_name) != 0) {
        sys().remove_file(output_path);
    }
    // The first fault is the one reported, and each later step is skipped once there is one.
    if (fault.empty()) fault = child.spill_fault;
    if (fault.empty()) place_stream(setup, one.result_stem + ".stdout", child.out, child.out_spill, fault);
    if (fault.empty()) place_stream(setup, one.result_stem + ".stderr", child.err, child.err_spill, fault);
    return fault.empty() ? "" : "cannot write its results in " + setup.results_folder + ": " + fault;
}

} // namespace

run_end run_input(const run_setup &setup, const input &one, bool in_process) {
    // No value means the input could not be held, for example at 1,048,577 bytes, one past the
    // limit; it then runs as a separate process below.
    if (in_process)
        if (std::optional<run_end> end = run_held_in_memory(setup, one)) return std::move(*end);
    std::string fault;
    scratch_folder scratch = sys().make_scratch(setup.scratch_parent, fault);
    if (scratch.path.empty())
        return failed_run(run_record::batch_failed,
                          "cannot make a scratch folder in " + setup.scratch_parent + ": " + fault);
    std::string input_name(setup.task->input);
    sha256 hash;
    // Hashing during the copy ties the digest to the bytes the program is given, even if the
    // original changes later.
    bool copied = sys().copy_into(
        scratch, input_name, one.path, [&](std::string_view bytes) { hash.add(bytes); }, fault);
    if (!copied) {
        sys().remove_scratch(scratch, input_name);
        return failed_run(run_record::batch_failed, "cannot copy the input into a scratch folder: " + fault);
    }
    child_end child = sys().run_child(setup.program, scratch, setup.timeout_seconds);
    run_end end;
    // Without an answer nothing is placed, so result files already in the folder stay untouched.
    if (child.how == child_end::stopped || child.how == child_end::not_started) {
        close_spills(child);
        sys().remove_scratch(scratch, input_name);
        if (child.how == child_end::stopped) end.how = run_end::stopped;
        end.record.outcome = run_record::not_started;
        end.record.fault = child.fault;
        end.record.sha256 = hash.hex_digest();
        return end;
    }
    run_record &record = end.record;
    // This must precede place_results, which looks at the outcome to decide whether the output
    // file counts.
    record_child(child, record);
    record.sha256 = hash.hex_digest();
    std::string placing = place_results(setup, one, scratch, child, record);
    close_spills(child);
    // The output file is moved out of the scratch folder first; removing the folder earlier would
    // lose it.
    sys().remove_scratch(scratch, input_name);
    if (!placing.empty()) {
        // Only the outcome and fault are replaced; the exit code, time and first lines still tell
        // how the program ended.
        record.outcome = run_record::batch_failed;
        record.fault = placing;
    }
    return end;
}

} // namespace batch
