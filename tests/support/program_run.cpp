#include "tests/support/program_run.h"
#include "tests/support/child_wait.h"
#include "tests/support/input_record.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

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
    if (!folder.empty()) remove_folder(folder);
}

void remove_folder(const std::string &folder) {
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

scratch_folder::scratch_folder(const std::string &file_name, const std::string &contents)
    : path_(make_folder()) {
    write_file(path_ + "/" + file_name, contents);
}

scratch_folder::~scratch_folder() {
    remove_folder(path_);
}

namespace {

// The child's exit status (-1 when it died on a signal); a child still running
// at the time limit is killed, and the test fails.
int exit_status(const child_watch &watch, pid_t child) {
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
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

} // namespace

int run_process(const std::string &path, const std::string &folder, const std::vector<std::string> &arguments,
                const std::string &out_path, const std::string &err_path) {
    std::vector<std::string> command;
#ifdef PROGRAM_EMULATOR
    command = {PROGRAM_EMULATOR};
#endif
    command.push_back(path);
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    const child_watch watch;
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setsigmask(&attributes, &watch.before());
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return 127;
    return exit_status(watch, child);
}

namespace {

// Takes the output streams that a run left in its folder, and removes them.
void collect_streams(run_result &result) {
    const std::string out_path = result.folder + "/.stdout", err_path = result.folder + "/.stderr";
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
    result.status = exit_status(watch, child);
    collect_streams(result);
    return result;
}

void (*function_body)() = nullptr;

} // namespace

// The streams go to files outside the folder's listing.
run_result run_in(const std::string &program, const std::string &folder) {
    run_result result;
    result.folder = folder;
    const std::string out_path = folder + "/.stdout", err_path = folder + "/.stderr";
    result.status = run_process(program_path(program), folder, {}, out_path, err_path);
    collect_streams(result);
    return result;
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
    run_result each;
    each.folder = make_folder();
    write_file(each.folder + "/folders", list);
    // The emulator's option comes before the program: EMULATOR --each folders PROGRAM.
    each.status = run_process("--each", each.folder, {"folders", program_path(program)},
                              each.folder + "/.stdout", each.folder + "/.stderr");
    collect_streams(each);
    if (each.status != 0)
        throw std::runtime_error("the emulator ended with status " + std::to_string(each.status) + ": " +
                                 each.err);
    for (auto &run : runs) {
        collect_streams(run);
        const std::string status_path = run.folder + "/.status";
        const std::string status = read_file(status_path);
        fs::remove(status_path);
        run.status = status.empty() ? -1 : std::stoi(status);
    }
#else
    for (const auto &files : inputs) runs.push_back(run_program(program, files));
#endif
    return runs;
}

} // namespace test_support
