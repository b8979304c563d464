// batch_run on test sets as they are laid out, outcomes without an answer,
// a results folder that holds one batch (and --resume), the results for
// machines (the check's verdicts, JUnit), and the reports and names that
// must read back exactly as they were written.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "batch/tests/batch_fixture.h"
#include "tests/support/terminal.h"

namespace {

using namespace batch_test;

std::vector<std::string> column(const report_rows &rows, const std::string &name) {
    std::vector<std::string> values;
    for (const auto &row : rows) values.push_back(row.at(name));
    return values;
}

unsigned long long inode_of(const std::string &path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

template <typename condition> bool wait_until(condition holds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(batch_seconds);
    while (!holds()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool wait_for_files(const std::vector<std::string> &paths) {
    return wait_until([&] {
        return std::all_of(paths.begin(), paths.end(), [](const std::string &p) { return fs::exists(p); });
    });
}

// Runs the test build's python3 on a script; "" when the build found none.
std::string python(const std::string &work, const std::string &script, const std::string &argument) {
    if (std::string(PYTHON3).empty()) return "";
    write_file(work + "/script.py", script);
    int status =
        test_support::run_process(PYTHON3, work, {work + "/script.py", argument}, work + "/streams/py");
    EXPECT_EQ(status, 0) << read_file(work + "/streams/py");
    return read_file(work + "/streams/py");
}

// The fake program writes its input as its answer, so a set's answers are
// its inputs' bytes; each set holds a hidden folder and a link to a folder,
// neither of which is entered.
TEST_F(BatchRun, TestSetsAsTheyAreLaidOutRegenerateAndCheckAgainstThemselves) {
    struct {
        const char *layout;
        std::vector<std::string> inputs;  // in the set, in the order the batch takes them
        std::vector<std::string> results; // their answers in the results folder
    } sets[] = {
        {"folder per case", {"01/train.in", "02/train.in"}, {"01/train.out", "02/train.out"}},
        {"pairs", {"B.in", "a.in"}, {"B.out", "a.out"}},
        {"nested",
         {"group1/03.in", "group2/03.in", "group2/x/04.in"},
         {"group1/03.out", "group2/03.out", "group2/x/04.out"}},
    };
    put("elsewhere/05.in", "not in the set");
    for (const auto &set : sets) {
        SCOPED_TRACE(set.layout);
        std::string name = std::string("set_") + set.layout[0];
        for (const std::string &input : set.inputs) {
            put(name + "/" + input, "answer of " + input);
            put(name + "/" + input.substr(0, input.rfind('.')) + ".out", "answer of " + input);
        }
        put(name + "/.hidden/06.in", "hidden");
        fs::create_directory_symlink(at("elsewhere"), at(name + "/linked"));

        batch_result made = batch({FAKE_PROGRAM, name, "-o", "R_" + name});
        ASSERT_EQ(made.status, 0) << made.err;
        std::vector<std::string> paths;
        for (const std::string &input : set.inputs) paths.push_back(name + "/" + input);
        report_rows rows = read_report(at("R_" + name + "/report.csv"));
        EXPECT_EQ(column(rows, "input"), paths);
        EXPECT_EQ(column(rows, "name"), set.inputs);
        std::map<std::string, std::string> results = tree(at("R_" + name));
        for (size_t i = 0; i < set.results.size(); ++i) {
            EXPECT_EQ(results[set.results[i]], "answer of " + set.inputs[i]) << set.results[i];
            results.erase(set.results[i]);
            results.erase(set.results[i].substr(0, set.results[i].size() - 4) + ".stdout");
        }
        results.erase("report.csv");
        results.erase(".batch_run");
        EXPECT_TRUE(results.empty()) << results.begin()->first;

        batch_result checked = batch({FAKE_PROGRAM, name, "-o", "C_" + name, "--check", name});
        EXPECT_EQ(checked.status, 0) << checked.out;
        EXPECT_EQ(checked.out, "");
        EXPECT_NE(checked.err.find("; all match " + name + "\n"), std::string::npos) << checked.err;

        put(name + "/" + set.results[1], "changed");
        checked = batch({FAKE_PROGRAM, name, "-o", "C_" + name, "--check", name});
        EXPECT_EQ(checked.status, 1);
        EXPECT_EQ(checked.out,
                  paths[1] +
                      ": train.out differs at byte 1 (line 1): expected \"changed\", got \"answer of " +
                      set.inputs[1] + "\"\n");
    }
}

TEST_F(BatchRun, WhichFilesOfAFolderAreInputsAndTheNamesTheirResultsTake) {
    put("in/a.in", "a");
    put("in/train.in", "t");
    put("in/x.txt", "x");
    put("in/.h.in", "hidden");
    put("in/sub/b.in", "b");
    put("other/a.in", "a");
    struct {
        std::vector<std::string> arguments;
        std::vector<std::string> inputs; // as the report names them, or the refusal
        std::vector<std::string> names;
    } cases[] = {
        {{"in"}, {"in/a.in", "in/sub/b.in", "in/train.in"}, {"a.in", "sub/b.in", "train.in"}},
        {{"in/", "--match", "*.txt"}, {"in/x.txt"}, {"x.txt"}},
        // The same file by three spellings runs once; a file named directly keeps its base name.
        {{"in/sub/b.in", "in/sub/../sub/b.in", "in/sub"}, {"in/sub/b.in"}, {"b.in"}},
        {{"in", "other"},
         {"the inputs \"in/a.in\" and \"other/a.in\" would both write a.out; rename one or run them in "
          "separate "
          "batches"},
         {}},
        {{"in", "other", "--match", "*.dat"},
         {"no input files: none matching \"*.dat\" (hidden ones left out) in \"in\" or \"other\""},
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.inputs[0]);
        fs::remove_all(at("results"));
        std::vector<std::string> arguments{FAKE_PROGRAM};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        batch_result run = batch(arguments);
        if (c.names.empty()) {
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.err, "batch_run: " + c.inputs[0] + "\n");
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.err;
        report_rows rows = read_report(at("results/report.csv"));
        EXPECT_EQ(column(rows, "input"), c.inputs);
        EXPECT_EQ(column(rows, "name"), c.names);
    }
}

TEST_F(BatchRun, AnswersUnderAnotherExtension) {
    put("set/07.in", "seven");
    put("set/07.ans", "seven");
    EXPECT_EQ(batch({FAKE_PROGRAM, "set", "--check", "set", "--answer-ext", ".ans"}).status, 0);
    batch_result checked = batch({FAKE_PROGRAM, "set", "--check", "set"});
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.out, "set/07.in: train.out written, expected none\n");
    EXPECT_EQ(
        batch({FAKE_PROGRAM, "set", "--answer-ext", "ans"}).err,
        "batch_run: --answer-ext wants an extension such as .ans, not \"ans\" (batch_run --help lists the "
        "options)\n");
}

// A run-time error report is what the program gives: an answer, counted
// by its number, and a match for the same report.
TEST_F(BatchRun, ErrorReportsAreAnswersCountedByNumber) {
    put("in/a.in", "10\r\n2\r\n5 4\r\n5 2\r\n");
    put("in/b.in", "1x2\r\n");
    put("in/c.in", "100\r\n1\r\n1 1\r\n");
    put("in/d.in", "1x3\r\n");
    batch_result made = batch({"train_step", "in", "-o", "R"});
    EXPECT_EQ(made.status, 0);
    EXPECT_EQ(made.err,
              "batch_run: 4 runs: 1 answer, 3 error reports (2 run-time error 106, 1 run-time error 201)\n");
    batch_result checked = batch({"train_step", "in", "-o", "C", "--check", "R"});
    EXPECT_EQ(checked.status, 0) << checked.out;
    EXPECT_EQ(column(read_report(at("C/report.csv")), "check"),
              (std::vector<std::string>{"match", "match", "match", "match"}));
}

// A run ended for its time gives no answer: the batch says so by its exit
// status, and the check never takes it for a match, whichever side it is on.
TEST_F(BatchRun, ARunWithoutAnAnswerIsNeverAMatch) {
    put("set/01.in", "one");
    put("set/01.out", "one");
    put("set/02.in", "sleep 30");
    put("set/02.out", "sleep 30");
    batch_result made = batch({FAKE_PROGRAM, "set", "-o", "R", "--timeout", "0.5"});
    EXPECT_EQ(made.status, 3);
    EXPECT_EQ(made.err, "batch_run: no answer from set/02.in (time-out)\n"
                        "batch_run: 2 runs: 1 answer, 1 without an answer (1 time-out)\n");
    batch_result checked = batch({FAKE_PROGRAM, "set", "-o", "C", "--timeout", "0.5", "--check", "set"});
    EXPECT_EQ(checked.status, 3);
    EXPECT_EQ(checked.out, "set/02.in: no answer (time-out)\n");
    EXPECT_NE(checked.err.find("; 1 input differs from set\n"), std::string::npos) << checked.err;

    // The earlier batch's time-out is no answer to hold a fresh one against.
    put("set/02.in", "two");
    checked = batch({FAKE_PROGRAM, "set", "-o", "C", "--check", "R"});
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.out, "set/02.in: no answer in R (time-out)\n");
}

// However many runs gave no answer, the summary names ten and counts the rest.
TEST_F(BatchRun, TheSummaryNamesTenRunsWithoutAnAnswer) {
    std::string named;
    for (int i = 0; i < 12; ++i) {
        std::string name = "in/" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".in";
        put(name, "sleep 30");
        if (i < 10) named += (i == 0 ? "" : ", ") + name + " (time-out)";
    }
    batch_result run = batch({FAKE_PROGRAM, "in", "--timeout", "0.2", "-j", "12"});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(first_line(run.err), "batch_run: no answer from " + named + " and 2 more (see the report)");
}

// The verdict of each input in the report and in the JUnit file: a match,
// a difference, an input the expected results do not have, and a run the
// expected results have no answer of.
TEST_F(BatchRun, VerdictsInTheReportAndTheJUnitFile) {
    for (const char *name : {"a", "b", "d"}) put(std::string("in/") + name + ".in", name);
    put("in/c.in", "sleep 30");
    ASSERT_EQ(batch({FAKE_PROGRAM, "in", "-o", "R", "--timeout", "0.5"}).status, 3);
    put("R/b.out", "changed");
    put("in/c.in", "c");
    put("in/e&<\".in", "e");
    batch_result checked = batch({FAKE_PROGRAM, "in", "-o", "C", "--check", "R", "--junit", "junit.xml"});
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.out, "in/b.in: train.out differs at byte 1 (line 1): expected \"changed\", got \"b\"\n"
                           "in/c.in: no answer in R (time-out)\n"
                           "in/e&<\".in: not in the report of R\n");
    report_rows rows = read_report(at("C/report.csv"));
    EXPECT_EQ(column(rows, "check"),
              (std::vector<std::string>{"match", "differs", "no answer", "match", "missing"}));

    std::string junit = read_file(at("junit.xml"));
    EXPECT_EQ(junit.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u) << junit;
    std::string parsed = python(work, R"(import sys, xml.etree.ElementTree as tree
suite = tree.parse(sys.argv[1]).getroot().find('testsuite')
print(suite.get('tests'), suite.get('failures'), suite.get('errors'))
for case in suite.findall('testcase'):
    print(case.get('name'), [(part.tag, part.get('message')) for part in case])
)",
                                at("junit.xml"));
    if (parsed.empty()) GTEST_SKIP() << "no python3 to parse the JUnit file with";
    EXPECT_EQ(parsed,
              "5 2 1\n"
              "a.in []\n"
              "b.in [('failure', 'in/b.in: train.out differs at byte 1 (line 1): expected \"changed\", got "
              "\"b\"')]\n"
              "c.in [('error', 'in/c.in: no answer in R (time-out)')]\n"
              "d.in []\n"
              "e&<\".in [('failure', 'in/e&<\".in: not in the report of R')]\n");
}

TEST_F(BatchRun, AResultsFolderHoldsOneBatch) {
    put("in/a.in", "a");
    put("in/sub/b.in", "b");
    ASSERT_EQ(batch({FAKE_PROGRAM, "in", "-o", "R"}).status, 0);
    // Results of inputs not in this batch go, with the folders that held them.
    ASSERT_EQ(batch({FAKE_PROGRAM, "in/a.in", "-o", "R", "--json"}).status, 0);
    std::vector<std::string> left;
    for (const auto &[name, bytes] : tree(at("R"))) left.push_back(name);
    EXPECT_EQ(left, (std::vector<std::string>{".batch_run", "a.out", "a.stdout", "report.jsonl"}));

    // A folder batch_run did not write is left as it is, unless told to write there.
    put("mine/notes.txt", "mine");
    batch_result refused = batch({FAKE_PROGRAM, "in", "-o", "mine"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err,
              "batch_run: the results folder \"mine\" holds files that batch_run did not write; choose "
              "another folder with -o, or write there with --adopt\n");
    EXPECT_EQ(tree(at("mine")).size(), 1u);
    ASSERT_EQ(batch({FAKE_PROGRAM, "in", "-o", "mine", "--adopt"}).status, 0);
    EXPECT_EQ(read_file(at("mine/notes.txt")), "mine");
    EXPECT_EQ(read_file(at("mine/sub/b.out")), "b");
}

TEST_F(BatchRun, AnEarlierBatchsResultsGoEvenWhenTheNewOneStops) {
    put("in/q.in", "q");
    put("in/s.in", "s");
    ASSERT_EQ(batch({FAKE_PROGRAM, "in", "-j", "2"}).status, 0);
    put("in/q.in", "q2");
    put("in/s.in", "sleep 30");
    pid_t child = start({FAKE_PROGRAM, "in", "-j", "2"});
    ASSERT_TRUE(wait_until([&] { return read_file(at("results/q.stdout")) == "ran q2\n"; }));
    // The earlier report went before the first result was replaced, and s's earlier answer with it.
    EXPECT_FALSE(fs::exists(at("results/report.csv")));
    EXPECT_FALSE(fs::exists(at("results/s.out")));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // A second batch on the same folder is refused at once.
    batch_result second = batch({FAKE_PROGRAM, "in/q.in"});
    EXPECT_EQ(second.status, 2);
    EXPECT_EQ(second.err.rfind("batch_run: the results folder \"results\" is in use: ", 0), 0u) << second.err;
    kill(child, SIGINT);
    EXPECT_EQ(finish(child).status, 130);
    EXPECT_FALSE(fs::exists(at("results/s.out")));
    EXPECT_EQ(column(read_report(at("results/report.csv")), "input"), std::vector<std::string>{"in/q.in"});
}

// After a stop, --resume runs only the inputs without a complete result of
// the same bytes, and the folder ends as one batch without a stop leaves it.
TEST_F(BatchRun, ResumeEndsAsAnUninterruptedBatch) {
    for (int signal : {SIGINT, SIGKILL}) {
        SCOPED_TRACE(signal);
        for (const char *folder : {"in", "R", "U"}) fs::remove_all(at(folder));
        for (const char *name : {"q1", "q2", "q3"}) put(std::string("in/g/") + name + ".in", name);
        put("in/s.in", "sleep 2");
        pid_t child = start({FAKE_PROGRAM, "in", "-o", "R", "-j", "4"});
        ASSERT_TRUE(wait_for_files({at("R/g/q1.stdout"), at("R/g/q2.stdout"), at("R/g/q3.stdout")}));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(child, signal);
        finish(child);
        if (signal == SIGKILL) {
            // The run that was going on ends by itself, its scratch folder left behind.
            std::this_thread::sleep_for(std::chrono::seconds(3));
            for (const auto &entry : fs::directory_iterator(at("tmp"))) fs::remove_all(entry.path());
        }
        unsigned long long kept = inode_of(at("R/g/q1.out"));
        fs::remove(at("R/g/q2.stdout"));
        put("in/g/q3.in", "q3 changed");
        put("in/s.in", "s");
        batch_result resumed = batch({FAKE_PROGRAM, "in", "-o", "R", "--resume"});
        ASSERT_EQ(resumed.status, 0) << resumed.err;
        EXPECT_EQ(inode_of(at("R/g/q1.out")), kept);
        ASSERT_EQ(batch({FAKE_PROGRAM, "in", "-o", "U"}).status, 0);
        std::map<std::string, std::string> resumed_tree = tree(at("R")), whole_tree = tree(at("U"));
        for (auto *files : {&resumed_tree, &whole_tree}) files->erase("report.csv");
        // The journal differs in the wall times alone.
        for (auto *files : {&resumed_tree, &whole_tree})
            (*files)[".batch_run"] = without_wall_times((*files)[".batch_run"]);
        EXPECT_EQ(resumed_tree, whole_tree);
        report_rows resumed_rows = read_report(at("R/report.csv")),
                    whole_rows = read_report(at("U/report.csv"));
        for (auto *rows : {&resumed_rows, &whole_rows})
            for (auto &row : *rows) row.erase("wall_ms");
        EXPECT_EQ(resumed_rows, whole_rows);
    }
}

// Reports as a spreadsheet saves them, cut short, a field short, and a
// JSON status of null: each is read as it is, or refused naming the row.
TEST_F(BatchRun, CheckReadsReportsAsTheyAreSavedAndRefusesBrokenOnes) {
    put("in/a.in", "a");
    put("in/b.in", "b");
    ASSERT_EQ(batch({FAKE_PROGRAM, "in", "-o", "R"}).status, 0);
    ASSERT_EQ(batch({FAKE_PROGRAM, "in", "-o", "J", "--json"}).status, 0);
    std::string csv = read_file(at("R/report.csv")), json = read_file(at("J/report.jsonl"));
    auto crlf = [](std::string text) {
        for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
            text.insert(at, "\r");
        return text;
    };
    std::string null_status = json;
    null_status.replace(null_status.find("\"status\":0"), 10, "\"status\":null");
    null_status.replace(null_status.find("\"outcome\":\"ok\""), 14, "\"outcome\":\"time-out\"");
    struct {
        const char *what, *file;
        std::string report;
        int status;
        std::string out, err;
    } cases[] = {
        {"CR LF", "report.csv", crlf(csv), 0, "", ""},
        // The columns are found by name; the last one read ends in the CR of a CR LF.
        {"CR LF, status last", "report.csv", "input,outcome,status\r\nin/a.in,ok,0\r\nin/b.in,ok,0\r\n", 0,
         "", ""},
        {"cut short", "report.csv", csv.substr(0, csv.size() - 8), 2, "",
         "batch_run: E/report.csv: row 3 (line 3) is cut short\n"},
        {"a field short", "report.csv",
         csv.substr(0, csv.find('\n', csv.find('\n') + 1) - 1) +
             csv.substr(csv.find('\n', csv.find('\n') + 1)),
         2, "", "batch_run: E/report.csv: row 2 (line 2) has 10 fields, the header 11\n"},
        {"status null", "report.jsonl", null_status, 1, "in/a.in: no answer in E (time-out)\n", ""},
        {"JSON cut short", "report.jsonl", json.substr(0, json.size() - 5), 2, "",
         "batch_run: E/report.jsonl: its last line is cut short\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(at("E"));
        fs::copy(at(std::string(c.file) == "report.csv" ? "R" : "J"), at("E"));
        put(std::string("E/") + c.file, c.report);
        batch_result checked = batch({FAKE_PROGRAM, "in", "-o", "C", "--check", "E"});
        EXPECT_EQ(checked.status, c.status) << checked.err;
        EXPECT_EQ(checked.out, c.out);
        if (!c.err.empty()) {
            EXPECT_EQ(checked.err, c.err);
        }
    }
}

TEST_F(BatchRun, DifferencesShowTheLineThatDiffers) {
    std::string long_a(90, 'a');
    struct {
        const char *what;
        std::string expected, got, line;
    } cases[] = {
        {"line 2, cut at 80 bytes", "same\n" + long_a + "X\n", "same\n" + long_a + "Y\n",
         "differs at byte 96 (line 2): expected \"" + long_a.substr(0, 80) + "\"..., got \"" +
             long_a.substr(0, 80) + "\"..."},
        {"line 3 after CR LF", "l1\r\nl2\r\nabc\r\n", "l1\r\nl2\r\nabd\r\n",
         "differs at byte 11 (line 3): expected \"abc\", got \"abd\""},
        {"same length", "1.25\r\n", "1.52\r\n",
         "differs at byte 3 (line 1): expected \"1.25\", got \"1.52\""},
        {"got shorter", "l1\nl2\n", "l1\n", "differs at byte 4 (line 2): expected \"l2\", got end of file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        put("in/x.in", c.got);
        put("E/x.out", c.expected);
        batch_result checked = batch({FAKE_PROGRAM, "in", "-o", "C", "--check", "E"});
        EXPECT_EQ(checked.status, 1);
        EXPECT_EQ(checked.out, "in/x.in: train.out " + c.line + "\n");
    }

    // Standard output of the same length and other bytes differs; the closing line counts inputs.
    put("in/x.in", "plain");
    ASSERT_EQ(batch({FAKE_PROGRAM, "in", "-o", "R"}).status, 0);
    put("R/x.stdout", "ran plaim\n");
    put("R/x.out", "plaim");
    batch_result checked = batch({FAKE_PROGRAM, "in", "-o", "C", "--check", "R"});
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.out,
              "in/x.in: train.out differs at byte 5 (line 1): expected \"plaim\", got \"plain\"\n"
              "in/x.in: stdout differs at byte 9 (line 1): expected \"ran plaim\", got \"ran plain\"\n");
    EXPECT_EQ(checked.err, "batch_run: 1 run: 1 answer; 1 input differs from R\n");
}

TEST_F(BatchRun, AStandardOutputCutShortNeverMatches) {
    put("in/f.in", "big 17825792"); // 17 MiB, past the 16 MiB a run keeps
    ASSERT_EQ(batch({FAKE_PROGRAM, "in", "-o", "R"}).status, 0);
    EXPECT_EQ(column(read_report(at("R/report.csv")), "stdout_cut"), std::vector<std::string>{"true"});
    batch_result checked = batch({FAKE_PROGRAM, "in", "-o", "C", "--check", "R"});
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.out, "in/f.in: stdout cut at what a run keeps, not compared\n");
}

// Names with every byte a report must carry: each reads back as written,
// the JSON as valid UTF-8 with every control byte escaped, and a check
// against either report finds every input again.
TEST_F(BatchRun, ReportsHoldEveryNameAsWritten) {
    struct {
        std::string name, json;
    } names[] = {
        {"cr\ralone", R"(cr\u000dalone)"},
        {"comma,quote\"", R"(comma,quote\")"},
        {"line\nend", R"(line\u000aend)"},
        {"control\x01\x1f\x7f", R"(control\u0001\u001f\u007f)"},
        {"overlong\xc0\xaf", R"(overlong\ufffd\ufffd)"},
        {"overlong3\xe0\x80\xaf", R"(overlong3\ufffd\ufffd\ufffd)"},
        {"surrogate\xed\xa0\x80", R"(surrogate\ufffd\ufffd\ufffd)"},
        {"past\xf4\x90\x80\x80", R"(past\ufffd\ufffd\ufffd\ufffd)"},
        {"cut\xe2\x82", R"(cut\ufffd\ufffd)"},
        {"text\xc3\xa9\xf0\x9f\x98\x80", "text\xc3\xa9\xf0\x9f\x98\x80"},
    };
    std::vector<std::string> paths;
    for (const auto &n : names) {
        put("in/" + n.name + ".in", "plain");
        paths.push_back("in/" + n.name + ".in");
    }
    std::sort(paths.begin(), paths.end());
    ASSERT_EQ(batch({FAKE_PROGRAM, "in", "-o", "R"}).status, 0);
    std::string csv = read_file(at("R/report.csv"));
    EXPECT_NE(csv.find("\n\"in/cr\ralone.in\","), std::string::npos) << csv;
    EXPECT_EQ(column(read_report(at("R/report.csv")), "input"), paths);
    ASSERT_EQ(batch({FAKE_PROGRAM, "in", "-o", "J", "--json"}).status, 0);
    std::vector<std::string> lines = lines_of(read_file(at("J/report.jsonl")));
    ASSERT_EQ(lines.size(), paths.size());
    for (const std::string &line : lines) {
        for (char c : line) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << line;
        // Valid UTF-8, by a decoder of its own: the shortest form, no surrogate, nothing past U+10FFFF.
        for (size_t i = 0; i < line.size();) {
            unsigned char lead = static_cast<unsigned char>(line[i]);
            size_t length = lead < 0x80         ? 1
                            : (lead >> 5) == 6  ? 2
                            : (lead >> 4) == 14 ? 3
                            : (lead >> 3) == 30 ? 4
                                                : 0;
            ASSERT_NE(length, 0u) << line;
            ASSERT_LE(i + length, line.size()) << line;
            unsigned long code = length == 1 ? lead : lead & (0x7f >> length);
            for (size_t k = 1; k < length; ++k) {
                ASSERT_EQ(static_cast<unsigned char>(line[i + k]) >> 6, 2u) << line;
                code = code << 6 | (static_cast<unsigned char>(line[i + k]) & 0x3f);
            }
            static const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
            EXPECT_GE(code, least[length]) << line;
            EXPECT_FALSE(code >= 0xd800 && code <= 0xdfff) << line;
            EXPECT_LE(code, 0x10ffffu) << line;
            i += length;
        }
    }
    for (const auto &n : names) {
        std::string wanted = "{\"input\":\"in/" + n.json + ".in\",";
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string &l) {
            return l.rfind(wanted, 0) == 0;
        })) << wanted;
    }
    std::string parsed = python(work,
                                "import json, sys\nfor line in open(sys.argv[1], encoding='utf-8'):\n"
                                "    print(json.loads(line)['check'])\n",
                                at("J/report.jsonl"));
    if (!parsed.empty()) {
        EXPECT_EQ(lines_of(parsed).size(), paths.size());
    }
    for (const char *report : {"R", "J"}) {
        batch_result checked = batch({FAKE_PROGRAM, "in", "-o", "C", "--check", report});
        EXPECT_EQ(checked.status, 0) << report << "\n" << checked.out;
    }
}

TEST_F(BatchRun, NamesAndPathsThatNeedCare) {
    // A name that begins with its only dot keeps it whole.
    put("list", ".profile\nin/.x.in\n");
    put(".profile", "p");
    put("in/.x.in", "x");
    ASSERT_EQ(batch({FAKE_PROGRAM, "--from", "list"}).status, 0);
    EXPECT_EQ(read_file(at("results/.profile.out")), "p");
    EXPECT_EQ(read_file(at("results/.x.out")), "x");

    // A name as long as a result may take works; one byte more is refused before anything runs.
    std::string longest(255 - std::string(".stdout").size(), 'n');
    put("long/" + longest + ".in", "long");
    put("longer/" + longest + "n.in", "long");
    ASSERT_EQ(batch({FAKE_PROGRAM, "long", "-o", "L"}).status, 0);
    EXPECT_EQ(read_file(at("L/" + longest + ".out")), "long");

    fs::create_directories(at("results/sub"));
    fs::create_directory_symlink(at("results"), at("alias"));
    put("E/report.csv/x", "a folder where the report should be");
    put("F/a.out", "");
    fs::remove(at("F/a.out"));
    fs::create_directories(at("F/a.out"));
    put("a.out", "a bare name");
    put("nul", std::string("in/a.in\nin/b\0.in\n", 17));
    put("in/a.in", "a");
    std::string other = "--check wants another folder than the results folder \"results\"";
    struct {
        std::vector<std::string> arguments;
        std::string line;
    } refused[] = {
        {{"longer"},
         "the results of \"longer/" + longest +
             "n.in\" would take a name longer than the 255 bytes a "
             "name may have in \"results\""},
        {{"--from", "nul"}, "line 2 of the list \"nul\" holds a NUL byte"},
        {{"a.out", "-o", "."},
         "the input \"a.out\" would be overwritten by the results in \".\"; choose another "
         "folder with -o"},
        {{"in", "--check", "results"}, other},
        {{"in", "--check", "./results/"}, other},
        {{"in", "--check", "results/sub/.."}, other},
        {{"in", "--check", "nowhere/../results"}, other},
        {{"in", "--check", at("results")}, other},
        {{"in", "--check", "alias"}, other},
        {{"in", "-o", "./results/", "--check", "results"},
         "--check wants another folder than the results folder \"./results/\""},
        {{"in", "--check", "E"}, "cannot read E/report.csv: not a regular file"},
    };
    auto before = tree(at("results"));
    for (const auto &c : refused) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> arguments{FAKE_PROGRAM};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        batch_result run = batch(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "batch_run: " + c.line + "\n");
        EXPECT_EQ(tree(at("results")), before);
    }
    // An expected answer that cannot be read leaves the check undone.
    batch_result unread = batch({FAKE_PROGRAM, "in", "-o", "C", "--check", "F"});
    EXPECT_EQ(unread.status, 2);
    EXPECT_EQ(unread.err,
              "batch_run: cannot read F/a.out: not a regular file\nbatch_run: stopped: 1 of 1 run "
              "finished: 1 answer\n");

    // A report that names an output file its folder lacks, or names none
    // where the folder holds one, describes another folder: no check.
    ASSERT_EQ(batch({FAKE_PROGRAM, "in/a.in", "-o", "G"}).status, 0);
    std::string report = read_file(at("G/report.csv"));
    fs::remove(at("G/a.out"));
    batch_result lacking = batch({FAKE_PROGRAM, "in/a.in", "-o", "C", "--check", "G"});
    EXPECT_EQ(lacking.status, 2);
    EXPECT_EQ(lacking.err.substr(0, lacking.err.find('\n')),
              "batch_run: cannot check against G: its report names G/a.out, which is missing");
    put("G/a.out", "a");
    write_file(at("G/report.csv"), report.replace(report.find(",a.out,"), 7, ",,"));
    batch_result holding = batch({FAKE_PROGRAM, "in/a.in", "-o", "C", "--check", "G"});
    EXPECT_EQ(holding.status, 2);
    EXPECT_EQ(holding.err.substr(0, holding.err.find('\n')),
              "batch_run: cannot check against G: its report names no output file, but G/a.out is there");
}

// Each line is drawn over the last, so it must never wrap: at most the
// terminal's width less one, the rate and the time left dropped first.
TEST_F(BatchRun, TheProgressLineFitsTheTerminal) {
    put("in/a.in", "plain");
    put("in/b.in", "sleep 2");
    for (unsigned short width : {200, 40, 12}) {
        SCOPED_TRACE(width);
        test_support::terminal terminal;
        if (!terminal.open(true)) GTEST_SKIP() << "no pseudo-terminal on this host";
        winsize size{24, width, 0, 0};
        ASSERT_EQ(ioctl(terminal.master, TIOCSWINSZ, &size), 0);
        batch_result run =
            finish(start({FAKE_PROGRAM, "in", "--timeout", "0.5"}, "/dev/null", terminal.slave));
        EXPECT_EQ(run.status, 3);
        std::string drawn = terminal.receive(1 << 20, 1);
        std::vector<std::string> frames;
        for (size_t at = drawn.find('\r'); at != std::string::npos; at = drawn.find('\r', at + 1)) {
            size_t end = drawn.find("\x1b[K", at);
            if (end != std::string::npos && end > at + 1)
                frames.push_back(drawn.substr(at + 1, end - at - 1));
        }
        ASSERT_FALSE(frames.empty()) << drawn;
        for (const std::string &frame : frames) EXPECT_LT(frame.size(), width) << frame;
        if (width == 200) {
            EXPECT_EQ(frames.back().rfind(
                          "[####################]  2/2  1 answer  0 error reports  1 no answer  ", 0),
                      0u)
                << frames.back();
        }
        if (width == 40) {
            // The bar shortened to keep the counts.
            EXPECT_EQ(frames.back(), "[#####]  2/2  1 answer  0 error reports");
        }
    }
}

} // namespace
