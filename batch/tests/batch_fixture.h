// What batch_run's end-to-end tests share: a fixture that runs batch_run in
// a folder of its own with a private TMPDIR, and readers of its report.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "tests/support/child_wait.h"
#include "tests/support/program_run.h"

extern char **environ;

namespace batch_test {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

constexpr int batch_seconds = 30; // the longest a batch_run may take before the test fails

using report_rows = std::vector<std::map<std::string, std::string>>;

// The report's rows by column name; fields quoted as CSV quotes them.
inline report_rows read_report(const std::string &path) {
    std::string text = read_file(path);
    // Starts with one record of one empty field, so that back().back() is there to append to
    // before any character is read.
    std::vector<std::vector<std::string>> records(1, std::vector<std::string>(1));
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A doubled quote inside quotes has to be tested before a closing one: "say ""hi"", ok",2
        // gives the two fields say "hi", ok and 2.
        if (quoted && c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
            records.back().back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == ',') {
            records.back().emplace_back();
        } else if (!quoted && c == '\n') {
            records.emplace_back(1);
        } else {
            records.back().back() += c;
        }
    }
    // The newline that ends the last row has opened one more record, dropped here; a last row
    // without its newline would be dropped instead. For an empty text nothing is left, and no rows
    // come back.
    records.pop_back();
    report_rows rows;
    // Record 0 holds the column names. A row with fewer fields lacks the later keys, so `at` on
    // them throws.
    for (size_t r = 1; r < records.size(); ++r) {
        std::map<std::string, std::string> row;
        for (size_t i = 0; i < records[0].size() && i < records[r].size(); ++i)
            row[records[0][i]] = records[r][i];
        rows.push_back(row);
    }
    return rows;
}

// Every file under `folder` by its relative path, with its bytes.
inline std::map<std::string, std::string> tree(const std::string &folder) {
    // Folders themselves are left out, so an empty one makes no difference. The paths are
    // relative, so the trees of two folders can be compared directly.
    std::map<std::string, std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = read_file(entry.path().string());
    return files;
}

inline std::string first_line(const std::string &text) {
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

inline std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    // A final newline adds no empty line, while an empty line between others is kept: "a\n\nb\n"
    // gives "a", "" and "b".
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The journal with the wall times left out, which no two batches share.
inline std::string without_wall_times(const std::string &journal) {
    std::string kept;
    for (const std::string &line : lines_of(journal)) {
        std::vector<std::string> fields(1);
        for (char c : line) {
            if (c == '\t')
                fields.emplace_back();
            else
                fields.back() += c;
        }
        // The field is emptied but its tab stays, so the other fields keep their places. Only
        // lines whose first field is "done" and that have at least nine fields are touched.
        if (fields[0] == "done" && fields.size() > 8) fields[8].clear();
        for (size_t i = 0; i < fields.size(); ++i) kept += (i == 0 ? "" : "\t") + fields[i];
        kept += "\n";
    }
    return kept;
}

struct batch_result {
    int status = -1;
    std::string out, err;
};

// Each test works in a folder of its own, which is batch_run's current
// folder; its runs make their scratch folders in a private TMPDIR there.
class BatchRun : public ::testing::Test {
  protected:
    void SetUp() override {
        work = test_support::make_folder();
        fs::create_directories(work + "/tmp");
        // The child's output goes to files here, outside tmp, which TearDown requires to be empty.
        fs::create_directories(work + "/streams");
    }
    void TearDown() override {
        // No run leaves its scratch folder behind.
        EXPECT_TRUE(fs::is_empty(work + "/tmp"));
        fs::remove_all(work);
    }

    void put(const std::string &name, const std::string &contents) {
        fs::create_directories(fs::path(at(name)).parent_path());
        write_file(at(name), contents);
    }
    std::string at(const std::string &name) const { return work + "/" + name; }

    pid_t start(std::vector<std::string> arguments, const std::string &input = "/dev/null",
                int error_fd = -1) {
        std::vector<std::string> environment;
        // Two entries of one name would leave it open which one the child reads, so an inherited
        // TMPDIR is left out before the private one is added.
        for (char **entry = environ; *entry != nullptr; ++entry)
            if (std::string(*entry).rfind("TMPDIR=", 0) != 0) environment.push_back(*entry);
        environment.push_back("TMPDIR=" + work + "/tmp");
        environment.push_back("BATCH_TEST_MARKER=kept");
        // An entry replaces whatever has the same name before its "=": "TMPDIR=/x" removes the
        // private TMPDIR set above, and of two entries with one name the later stays.
        for (const std::string &entry : extra_environment) {
            std::erase_if(environment, [&](const std::string &old) {
                return old.substr(0, old.find('=')) == entry.substr(0, entry.find('='));
            });
            environment.push_back(entry);
        }
        std::vector<char *> envp, argv;
        // envp and argv point into the strings of `environment`, `command` and `arguments`, so
        // none of these may change from here until the spawn.
        for (std::string &entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string batch_path =
            batch_program.empty() ? test_support::program_path("batch_run") : batch_program;
        std::vector<std::string> command = launcher;
        command.push_back(batch_path);
        // posix_spawn does not search PATH, so a launcher's first word must be a path.
        std::string program = command.front();
        for (std::string &word : command) argv.push_back(word.data());
        for (std::string &argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child carries these actions out in the order they are added. `input` is opened
        // before the change of folder, so a relative one is taken from the test's own current
        // folder and not from `work`.
        posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, (work + "/streams/out").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (error_fd >= 0)
            posix_spawn_file_actions_adddup2(&actions, error_fd, 2);
        else
            posix_spawn_file_actions_addopen(&actions, 2, (work + "/streams/err").c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes,
                                 POSIX_SPAWN_SETSIGMASK | (own_group ? POSIX_SPAWN_SETPGROUP : 0));
        posix_spawnattr_setsigmask(&attributes, &watch.before());
        // This has an effect only under POSIX_SPAWN_SETPGROUP; without own_group the child stays
        // in the test's group. The 0 makes the child's pid the id of its new group.
        posix_spawnattr_setpgroup(&attributes, 0);
        pid_t child = -1;
        // Ignored here for the start alone (a shell does not pass SIGCHLD
        // ignored on): the test's own children end long after.
        std::vector<struct sigaction> before(ignored_signals.size());
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        for (size_t i = 0; i < ignored_signals.size(); ++i)
            sigaction(ignored_signals[i], &ignore, &before[i]);
        EXPECT_EQ(posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), envp.data()), 0);
        for (size_t i = 0; i < ignored_signals.size(); ++i)
            sigaction(ignored_signals[i], &before[i], nullptr);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        return child;
    }

    batch_result finish(pid_t child) {
        batch_result result;
        int status = 0;
        if (watch.wait(child, status, std::chrono::seconds(batch_seconds)) !=
            test_support::child_watch::end::by_itself) {
            // The failure is recorded but the test goes on, with status -1 and empty output in the
            // result.
            ADD_FAILURE() << "batch_run did not end within " << batch_seconds << " s";
            return result;
        }
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // Read only after the end, so that the output is complete. Each start empties and reuses
        // the same file, so two runs at once would mix their output.
        result.out = read_file(work + "/streams/out");
        result.err = read_file(work + "/streams/err");
        return result;
    }

    batch_result batch(std::vector<std::string> arguments, const std::string &input = "/dev/null") {
        return finish(start(std::move(arguments), input));
    }

    // Every input of `inputs` ran in `results` as the program gives it when
    // run by hand in a folder holding that input alone.
    void expect_as_by_hand(const std::string &program, const std::string &task, const std::string &inputs,
                           const std::string &results) {
        report_rows rows = read_report(at(results) + "/report.csv");
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(at(inputs))) names.push_back(entry.path().filename());
        // A folder is listed in no fixed order, and the comparison by index below needs the names
        // in the order of the report's rows.
        std::sort(names.begin(), names.end());
        // ASSERT_EQ leaves this method at once, before rows[i] could pass the end.
        ASSERT_EQ(rows.size(), names.size());
        for (size_t i = 0; i < names.size(); ++i) {
            // The input "case1.in" has the stem "case1", so its files are case1.out, case1.stdout
            // and case1.stderr. Two inputs with one stem would be checked against the same files.
            std::string stem = fs::path(names[i]).stem();
            std::string input = read_file(at(inputs) + "/" + names[i]);
            std::string folder = test_support::make_folder();
            write_file(folder + "/" + task + ".in", input);
            test_support::run_result by_hand = test_support::run_in(program, folder);
            SCOPED_TRACE(program + " on " + names[i]);
            std::string base = at(results) + "/" + stem;
            std::optional<std::string> answer = by_hand.file(task + ".out");
            // A program that left no output file must have none in the results either; an empty
            // file still counts as one.
            EXPECT_EQ(fs::exists(base + ".out"), answer.has_value());
            if (answer) {
                EXPECT_EQ(read_file(base + ".out"), *answer);
            }
            // A stream's file is there only when something was printed. For a silent run the next
            // check needs read_file to give "" for a missing file.
            EXPECT_EQ(fs::exists(base + ".stdout"), !by_hand.out.empty());
            EXPECT_EQ(read_file(base + ".stdout"), by_hand.out);
            EXPECT_EQ(fs::exists(base + ".stderr"), !by_hand.err.empty());
            EXPECT_EQ(read_file(base + ".stderr"), by_hand.err);
            const auto &row = rows[i];
            EXPECT_EQ(row.at("input"), inputs + "/" + names[i]);
            EXPECT_EQ(row.at("status"), std::to_string(by_hand.status));
            EXPECT_EQ(row.at("outcome"),
                      by_hand.status == 0 ? "ok" : "run-time error " + std::to_string(by_hand.status));
            EXPECT_EQ(row.at("report"), first_line(by_hand.out));
            EXPECT_EQ(row.at("stderr"), first_line(by_hand.err));
            EXPECT_EQ(row.at("output"), answer ? stem + ".out" : "");
            // Only the length is checked: a SHA-256 digest is 32 bytes, which makes 64 hexadecimal
            // digits.
            EXPECT_EQ(row.at("sha256").size(), 64u);
        }
    }

    std::string work;
    const test_support::child_watch watch;
    // How batch_run is started: through these words first (a shell that
    // sets signals or limits, then execs it), with these variables, in a
    // process group of its own.
    std::vector<std::string> launcher;
    std::vector<std::string> extra_environment;
    bool own_group = false;
    std::vector<int> ignored_signals; // ignored when batch_run starts
    std::string batch_program;        // another copy of batch_run
};

} // namespace batch_test
