/*
 * Runs a program or a function in a folder and gathers its status, its two output streams and the
 * files it left. run_program makes and fills a folder, then goes through run_in and
 * run_with_streams to run_process; run_function takes the same path with run_body_process. The
 * run_result owns the folder and removes it when destroyed, so files must be read while the result
 * lives. run_programs does this for many inputs, either one by one or through a single start of an
 * emulator.
 */
#include "tests/support/program_run.h"
#include "tests/support/child_process.h"
#include "tests/support/input_record.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace test_support {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text, without an error.
std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string &path, const std::string &contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    // The explicit flush brings a late write error out here; the stream's destructor would swallow
    // it.
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// Tells a missing file (none) from an empty one (empty text), which read_file alone does not.
std::optional<std::string> run_result::file(const std::string &name) const {
    fs::path path = fs::path(folder) / name;
    if (!fs::exists(path)) return std::nullopt;
    return read_file(path.string());
}

run_result::run_result(run_result &&other) noexcept
    : status(other.status), out(std::move(other.out)), err(std::move(other.err)),
      folder(std::move(other.folder)) {
    // A moved-from string may keep its text, and then the destructor of other would remove the
    // folder that now belongs to this result.
    other.folder.clear();
}

run_result::~run_result() {
    if (!folder.empty()) remove_folder(folder);
}

void remove_folder(const std::string &folder) {
    std::error_code ignored;
    // A run may have taken rights away from the folder, and without them it can be neither listed
    // nor emptied.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
    // The iterator enters a subfolder only on its next step, after the body has given the rights
    // back, so nested locked folders are reached as well.
    for (const auto &entry : fs::recursive_directory_iterator(folder, ignored))
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(folder, ignored);
}

std::string program_path(const std::string &program) {
    return std::string(PROGRAM_DIR) + "/" + program + PROGRAM_SUFFIX;
}

scratch_folder::scratch_folder(const std::string &file_name, const std::string &contents)
    : path_(make_folder()) {
    write_file(path_ + "/" + file_name, contents);
}

scratch_folder::~scratch_folder() {
    remove_folder(path_);
}

namespace {

// Takes the output streams that a run left in its folder, and removes them.
void collect_streams(run_result &result) {
    const std::string out_path = result.folder + "/.stdout", err_path = result.folder + "/.stderr";
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    // Removed once read, so that a later listing of the folder shows only what belongs to the run.
    fs::remove(out_path);
    fs::remove(err_path);
}

// The streams go to files outside the folder's listing.
template <class Start> run_result run_with_streams(const std::string &folder, Start start) {
    run_result result;
    // Set before the start, so that the folder is removed even if start throws, as it does at the
    // time limit.
    result.folder = folder;
    result.status = start(folder + "/.stdout", folder + "/.stderr");
    collect_streams(result);
    return result;
}

} // namespace

// The result takes over the folder given here and deletes it in the end, so the caller must not
// remove it or use it beyond the result's life.
run_result run_in(const std::string &program, const std::string &folder,
                  const std::vector<std::string> &arguments) {
    return run_with_streams(folder, [&](const std::string &out_path, const std::string &err_path) {
        return run_process(program_path(program), folder, arguments, out_path, err_path);
    });
}

run_result run_function(void (*body)(), const std::map<std::string, std::string> &files) {
    std::string folder = make_folder();
    for (const auto &[name, contents] : files) write_file(folder + "/" + name, contents);
    return run_with_streams(folder, [&](const std::string &out_path, const std::string &err_path) {
        return run_body_process(body, folder, out_path, err_path);
    });
}

run_result run_program(const std::string &program, const std::map<std::string, std::string> &files,
                       void (*prepare)(const std::string &folder)) {
    // A prepared folder holds more than its files, so only plain inputs are kept.
    if (prepare == nullptr) record_input(program, files);
    std::string folder = make_folder();
    for (const auto &[name, contents] : files) write_file(folder + "/" + name, contents);
    // Called after the files are written, so it can alter them or their rights before the program
    // starts.
    if (prepare != nullptr) prepare(folder);
    return run_in(program, folder);
}

std::vector<run_result> run_programs(const std::string &program,
                                     const std::vector<std::map<std::string, std::string>> &inputs) {
    std::vector<run_result> runs;
    runs.reserve(inputs.size());
#ifdef PROGRAM_EMULATOR_RUNS_EACH
    // One folder path per line, in the order of the inputs; a single emulator start then serves
    // them all.
    std::string list;
    for (const auto &files : inputs) {
        record_input(program, files);
        run_result &run = runs.emplace_back();
        run.folder = make_folder();
        for (const auto &[name, contents] : files) write_file(run.folder + "/" + name, contents);
        list += run.folder + "\n";
    }
    std::string folder = make_folder();
    // Named without a path in the arguments below, as the emulator is started in this folder.
    write_file(folder + "/folders", list);
    // The emulator's option comes before the program: EMULATOR --each folders PROGRAM.
    run_result each = run_with_streams(folder, [&](const std::string &out_path, const std::string &err_path) {
        // run_process puts the emulator in front of its path argument, so the option stands where
        // the program's path otherwise would.
        return run_process("--each", folder, {"folders", program_path(program)}, out_path, err_path);
    });
    // This is the emulator's own status; those of the single runs are read from their folders
    // below.
    if (each.status != 0)
        throw std::runtime_error("the emulator ended with status " + std::to_string(each.status) + ": " +
                                 each.err);
    for (auto &run : runs) {
        collect_streams(run);
        const std::string status_path = run.folder + "/.status";
        const std::string status = read_file(status_path);
        fs::remove(status_path);
        // A missing or empty status file counts as -1, the value that a child ended by a signal
        // has elsewhere.
        run.status = status.empty() ? -1 : std::stoi(status);
    }
#else
    // Results come in the order of the inputs, so runs[i] belongs to inputs[i].
    for (const auto &files : inputs) runs.push_back(run_program(program, files));
#endif
    return runs;
}

} // namespace test_support
