#include "batch/run.h"

#include "batch/sha256.h"
#include "batch/system.h"

namespace batch {

namespace {

// Copies the input under the task's fixed name, taking its digest on the way.
bool copy_input(const std::string &from, const std::string &to, std::string &digest) {
    sha256 hash;
    bool copied = sys::copy_file(from, to, [&](std::string_view bytes) { hash.add(bytes); });
    digest = hash.hex_digest();
    return copied;
}

std::string first_line(const std::string &text) {
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// A stream's result file when the run wrote to it; an old one from an
// earlier batch goes, so that the folder shows this run alone.
bool place_stream(const run_setup &setup, const std::string &name, const std::string &bytes,
                  std::string &fault) {
    std::string path = setup.results_folder + "/" + name;
    if (!bytes.empty()) return sys::replace_file(path, bytes, fault);
    if (setup.old_results.count(name) != 0) sys::remove_file(path);
    return true;
}

} // namespace

run_end run_input(const run_setup &setup, const input &one) {
    run_end end;
    std::string fault;
    std::string scratch = sys::make_private_folder(setup.scratch_parent, fault);
    if (scratch.empty()) {
        end.how = run_end::refused;
        end.fault = "cannot make a scratch folder in " + setup.scratch_parent + ": " + fault;
        return end;
    }
    run_record &record = end.record;
    if (!copy_input(one.path, scratch + "/" + std::string(setup.task->input), record.sha256)) {
        sys::remove_folder(scratch);
        end.how = run_end::refused;
        end.fault = "cannot copy the input \"" + one.path + "\" into a scratch folder";
        return end;
    }
    sys::child_end child = sys::run_child(setup.program, scratch, setup.timeout_seconds);
    if (child.how == sys::child_end::stopped || child.how == sys::child_end::not_started) {
        sys::remove_folder(scratch);
        end.how = child.how == sys::child_end::stopped ? run_end::stopped : run_end::refused;
        end.fault = "cannot run " + setup.program + ": " + child.fault;
        return end;
    }
    switch (child.how) {
    case sys::child_end::exited:
        record.outcome = child.code == 0 ? run_record::ok : run_record::failed;
        break;
    case sys::child_end::signalled:
        record.outcome = run_record::crashed;
        break;
    default:
        record.outcome = run_record::timed_out;
        break;
    }
    record.code = child.code;
    record.wall_ms = child.wall_ms;
    record.report_line = first_line(child.out);
    record.first_error_line = first_line(child.err);

    // A run ended for its time left an output file that is not its answer.
    std::string output_name = one.result_stem + ".out";
    std::string output_path = setup.results_folder + "/" + output_name;
    bool placed = record.outcome != run_record::timed_out &&
                  sys::move_file(scratch + "/" + std::string(setup.task->output), output_path, fault);
    if (placed) {
        record.output_name = output_name;
    } else if (fault.empty() && setup.old_results.count(output_name) != 0) {
        sys::remove_file(output_path);
    }
    if (fault.empty()) place_stream(setup, one.result_stem + ".stdout", child.out, fault);
    if (fault.empty()) place_stream(setup, one.result_stem + ".stderr", child.err, fault);
    sys::remove_file(scratch + "/" + std::string(setup.task->input));
    sys::remove_folder(scratch);
    if (!fault.empty()) {
        end.how = run_end::refused;
        end.fault =
            "cannot write the results of \"" + one.path + "\" in " + setup.results_folder + ": " + fault;
    }
    return end;
}

} // namespace batch
