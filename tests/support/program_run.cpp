#include "tests/support/program_run.h"
#include "tests/support/child_wait.h"
#include "tests/support/input_record.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace test_support {

namespace fs = std::filesystem;

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string &path, const std::string &contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

std::optional<std::string> run_result::file(const std::string &name) const {
    fs::path path = fs::path(folder) / name;
    if (!fs::exists(path)) return std::nullopt;
    return read_file(path.string());
}

run_result::run_result(run_result &&other) noexcept
    : status(other.status), out(std::move(other.out)), err(std::move(other.err)),
      folder(std::move(other.folder)) {
    other.folder.clear();
}

run_result::~run_result() {
    if (folder.empty()) return;
    std::error_code ignored;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(folder, ignored);
}

std::string program_path(const std::string &program) {
    return std::string(PROGRAM_DIR) + "/" + program + PROGRAM_SUFFIX;
}

std::string make_folder() {
    std::string pattern = (fs::temp_directory_path() / "textio-run-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

namespace {

// Takes the output streams that a run left in its folder, and removes them.
void collect_streams(run_result &result) {
    std::string out_path = result.folder + "/.stdout", err_path = result.folder + "/.stderr";
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    fs::remove(out_path);
    fs::remove(err_path);
}

// Runs `body` in a child whose streams go to files outside the folder's
// listing and whose working folder is `folder`.
run_result run_child(const std::string &folder, void (*body)(const std::string &), const std::string &arg) {
    run_result result;
    result.folder = folder;
    std::string out_path = folder + "/.stdout", err_path = folder + "/.stderr";
    std::fflush(nullptr);
    const child_watch watch;
    pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        watch.restore_in_child();
        int null_in = open("/dev/null", O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // A child whose streams are not in place would mix its output with the test's.
        if (null_in < 0 || out < 0 || err < 0 || dup2(null_in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(127);
        close(null_in);
        close(out);
        close(err);
        if (chdir(folder.c_str()) != 0) _exit(127);
        body(arg);
        _exit(0);
    }
    int wait_status = 0;
    switch (watch.wait(child, wait_status)) {
    case child_watch::end::by_itself:
        break;
    case child_watch::end::killed_at_limit:
        throw std::runtime_error("the child ran for " + std::to_string(child_time_limit.count()) +
                                 " s without ending and was killed");
    case child_watch::end::not_a_child:
        throw std::runtime_error("waitpid failed");
    }
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    collect_streams(result);
    return result;
}

void (*function_body)() = nullptr;

// Starts the program at `path` with no arguments; in a build for another
// machine, through that machine's emulator.
[[noreturn]] void exec_program(const std::string &path) {
#ifdef PROGRAM_EMULATOR
    std::vector<const char *> command = {PROGRAM_EMULATOR};
    command.push_back(path.c_str());
    command.push_back(nullptr);
    execvp(command[0], const_cast<char *const *>(command.data()));
#else
    execl(path.c_str(), path.c_str(), static_cast<char *>(nullptr));
#endif
    _exit(127);
}

#ifdef PROGRAM_EMULATOR_RUNS_EACH
// Starts the emulator once to run the program at `path` in each folder named
// in the file "folders" of the current folder.
[[noreturn]] void exec_each(const std::string &path) {
    std::vector<const char *> command = {PROGRAM_EMULATOR};
    for (const char *arg : {"--each", "folders", path.c_str()}) command.push_back(arg);
    command.push_back(nullptr);
    execvp(command[0], const_cast<char *const *>(command.data()));
    _exit(127);
}
#endif

} // namespace

run_result run_in(const std::string &program, const std::string &folder) {
    return run_child(folder, exec_program, program_path(program));
}

run_result run_function(void (*body)(), const std::map<std::string, std::string> &files) {
    std::string folder = make_folder();
    for (const auto &[name, contents] : files) write_file(folder + "/" + name, contents);
    function_body = body;
    return run_child(
        folder, [](const std::string &) { function_body(); }, "");
}

run_result run_program(const std::string &program, const std::map<std::string, std::string> &files,
                       void (*prepare)(const std::string &folder)) {
    // A prepared folder holds more than its files, so only plain inputs are kept.
    if (prepare == nullptr) record_input(program, files);
    std::string folder = make_folder();
    for (const auto &[name, contents] : files) write_file(folder + "/" + name, contents);
    if (prepare != nullptr) prepare(folder);
    return run_in(program, folder);
}

std::vector<run_result> run_programs(const std::string &program,
                                     const std::vector<std::map<std::string, std::string>> &inputs) {
    std::vector<run_result> runs;
    runs.reserve(inputs.size());
#ifdef PROGRAM_EMULATOR_RUNS_EACH
    std::string list;
    for (const auto &files : inputs) {
        record_input(program, files);
        run_result &run = runs.emplace_back();
        run.folder = make_folder();
        for (const auto &[name, contents] : files) write_file(run.folder + "/" + name, contents);
        list += run.folder + "\n";
    }
    std::string folder = make_folder();
    write_file(folder + "/folders", list);
    run_result each = run_child(folder, exec_each, program_path(program));
    if (each.status != 0)
        throw std::runtime_error("the emulator ended with status " + std::to_string(each.status) + ": " +
                                 each.err);
    for (auto &run : runs) {
        collect_streams(run);
        std::string status_path = run.folder + "/.status";
        std::string status = read_file(status_path);
        fs::remove(status_path);
        run.status = status.empty() ? -1 : std::stoi(status);
    }
#else
    for (const auto &files : inputs) runs.push_back(run_program(program, files));
#endif
    return runs;
}

bool is_error_report(const std::string &out, int code) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03d", code % 256);
    std::string shape = std::string("Runtime error ") + digits + " at HHHH:HHHH.\r\n";
    if (out.size() != shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        bool hex = (out[i] >= '0' && out[i] <= '9') || (out[i] >= 'A' && out[i] <= 'F');
        if (shape[i] == 'H' ? !hex : out[i] != shape[i]) return false;
    }
    return true;
}

} // namespace test_support
