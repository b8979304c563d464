// batch_run end to end: results and report as runs by hand give them, the
// check against expected results, refusals, time-outs, crashes, interrupts,
// and what each run's private folder holds.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "batch/tests/batch_fixture.h"
#include "tests/support/terminal.h"

namespace {

using namespace batch_test;

// Builds 41 rows of 45 digits: a two-digit start (13, 45, then 66 for the other 39 rows) and 43
// sixes. The caller picks the line end, so the same grid comes to 41 * 47 = 1927 bytes with CRLF
// and 41 * 46 = 1886 with LF.
std::string kesmo_grid(const std::string &line_end) {
    std::string grid;
    for (int row = 0; row < 41; ++row)
        grid += (row == 0 ? "13" : row == 1 ? "45" : "66") + std::string(43, '6') + line_end;
    return grid;
}

// Gives each program an input folder and a results folder of its own, then leaves the comparison
// to expect_as_by_hand. The batch is expected to exit 0 although some inputs are malformed: a
// program that reports an error has still answered.
TEST_F(BatchRun, EveryTaskAsRunByHand) {
    struct {
        const char *program, *task;
        std::vector<std::string> inputs; // good, untidy, failing...
    } cases[] = {
        {"train_step",
         "train",
         {"10\r\n2\r\n5 4\r\n5 2\r\n", "10\n2\n5 4\n5 2\n", "1x2\r\n", "100\r\n1\r\n1 1\r\n"}},
        {"train_segments",
         "train",
         {"10\r\n2\r\n5 4\r\n5 2\r\n", "10\n2\n5 4\n5 2\n", "10\r\n$\r\n", "65546\r\n0\r\n"}},
        {"vorta_ring", "vorta", {"3 4\r\n", "3\n4", "3 x\r\n", "2000 5000\r\n"}},
        {"vorta_search", "vorta", {"3 4\r\n", "  3\t4\n", "", "1 32768\r\n"}},
        {"kesmo_flood", "kesmo", {kesmo_grid("\r\n"), kesmo_grid("\n"), "123\r\n"}},
        {"kesmo_front", "kesmo", {kesmo_grid("\r\n"), "\xEF\xBB\xBF" + kesmo_grid("\r\n"), "1 3\n45\r\n"}},
    };
    for (const auto &c : cases) {
        std::string inputs = std::string("in_") + c.program;
        for (size_t i = 0; i < c.inputs.size(); ++i)
            put(inputs + "/" + std::to_string(i) + ".in", c.inputs[i]);
        // The names carry the program, so one program's results can't be taken for another's when
        // the comparison reads them back.
        batch_result run = batch({c.program, inputs, "-o", std::string("R_") + c.program});
        EXPECT_EQ(run.status, 0) << run.err;
        // Differences found by --check are what goes to standard output; without that option it
        // stays empty.
        EXPECT_EQ(run.out, "");
        expect_as_by_hand(c.program, c.task, inputs, std::string("R_") + c.program);
    }
}

// The six built with batch_run run inside its workers unless asked
// otherwise; either way every file of the results folder is the same, the
// report and the journal but for their wall times.
TEST_F(BatchRun, RunsInsideTheWorkersLeaveWhatSeparateProcessesLeave) {
    // Used twice below, whole and cut at 700 bytes. A row is 47 bytes with its CRLF, so the cut
    // keeps 14 rows (658 bytes) and 42 digits of the fifteenth, with no line end.
    const std::string kesmo = kesmo_grid("\r\n");
    // Each of the six programs gets this whole set, so it meets inputs meant for the other tasks
    // as well as its own. The error paths are thereby compared between the two ways of running,
    // not just the answers.
    const std::vector<std::string> inputs = {"10\r\n2\r\n5 4\r\n5 2\r\n",
                                             "10\n1\n5 4",
                                             "1x2\r\n",
                                             "",
                                             "3 4\r\n",
                                             "2000 5000\r\n",
                                             "\xFF\x00\r\n",
                                             kesmo,
                                             kesmo.substr(0, 700),
                                             "1 32768\r\n"};
    for (size_t i = 0; i < inputs.size(); ++i) put("in/" + std::to_string(i) + ".in", inputs[i]);
    // Takes the rows by value, so the column is erased from a copy. Wall times differ from run to
    // run and would make equal reports look different.
    auto without_wall_ms = [](report_rows rows) {
        for (auto &row : rows) row.erase("wall_ms");
        return rows;
    };
    // The folders \"inside\" and \"apart\" serve all six programs in turn without being cleared
    // here, so each batch also has to replace what the previous program's batch left.
    for (const char *program :
         {"train_step", "train_segments", "vorta_ring", "vorta_search", "kesmo_flood", "kesmo_front"}) {
        SCOPED_TRACE(program);
        ASSERT_EQ(batch({program, "in", "-j", "2", "-o", "inside"}).status, 0);
        ASSERT_EQ(batch({program, "in", "-j", "2", "-o", "apart", "--separate-processes"}).status, 0);
        EXPECT_EQ(without_wall_ms(read_report(at("inside/report.csv"))),
                  without_wall_ms(read_report(at("apart/report.csv"))));
        EXPECT_EQ(without_wall_times(read_file(at("inside/.batch_run"))),
                  without_wall_times(read_file(at("apart/.batch_run"))));
        // The names of both folders go into one list. Once sorted, a file present in both stands
        // as two equal neighbours, so the list can be walked in pairs.
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(at("apart")))
            names.push_back(entry.path().filename());
        for (const auto &entry : fs::directory_iterator(at("inside")))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        // An odd count means a file without a partner, and the loop below would then read names[i
        // + 1] past the end. An even count alone doesn't prove that the folders agree, so the
        // names of each pair are compared too.
        ASSERT_EQ(names.size() % 2, 0u);
        for (size_t i = 0; i < names.size(); i += 2) {
            ASSERT_EQ(names[i], names[i + 1]) << "in one folder only";
            // These two hold wall times and were compared above with the times taken out; byte for
            // byte they would differ.
            if (names[i] == "report.csv" || names[i] == ".batch_run") continue;
            EXPECT_EQ(read_file(at("inside/" + names[i])), read_file(at("apart/" + names[i]))) << names[i];
        }
    }
}

TEST_F(BatchRun, ReportsTheDigestOfEachInput) {
    // The two short test messages of the SHA-256 standard, one and two blocks long.
    put("in/one.in", "abc");
    // This text is 56 bytes. SHA-256 adds at least one padding byte and an 8-byte length, which
    // makes 65 and no longer fits one 64-byte block.
    put("in/two.in", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq");
    // Without -o the results go to the folder \"results\", which is where the report is read from.
    ASSERT_EQ(batch({"train_step", "in", "-q"}).status, 0);
    report_rows rows = read_report(at("results/report.csv"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["sha256"], "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(rows[1]["sha256"], "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// Good, LF-only, malformed and past the schedule, as a user's test set has them.
TEST_F(BatchRun, ThreeHundredTrainInputsRegeneratedThenChecked) {
    // A fixed seed gives the same 300 inputs on each run of the test, so a failure can be
    // repeated.
    uint32_t seed = 12345;
    // Yields a number from 0 to below - 1. The seed wraps modulo 2^32, which unsigned arithmetic
    // defines; the low 8 bits are dropped because in a generator of this kind they repeat after
    // short cycles.
    auto next = [&](uint32_t below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % below;
    };
    for (int i = 0; i < 300; ++i) {
        int segments = 1 + static_cast<int>(next(5));
        int distance = static_cast<int>(next(200));
        // Every fourth input gets a distance of 100000 or more. The largest schedule that can be
        // drawn is five segments of 29 and 17, and 5 * 29 * 17 = 2465, so such a distance always
        // lies past its end.
        std::string text = std::to_string(i % 4 == 3 ? distance + 100000 : distance) + "\r\n" +
                           std::to_string(segments) + "\r\n";
        // The first number of a pair runs from 0 to 29 and the second from -2 to 17, so zero and
        // negative values occur among the segments.
        for (int s = 0; s < segments; ++s)
            text += std::to_string(next(30)) + " " + std::to_string(static_cast<int>(next(20)) - 2) + "\r\n";
        // The remainder of i by 4 settles the kind: 0 stays as drawn, 1 loses its carriage
        // returns, 2 gets a stray x in the middle, 3 had its distance raised above. That makes 75
        // inputs of each kind.
        if (i % 4 == 1) std::erase(text, '\r');
        if (i % 4 == 2) text.insert(text.begin() + static_cast<std::ptrdiff_t>(text.size() / 2), 'x');
        std::string number = std::to_string(i);
        // Pads the number to three digits, so 7 becomes 007.in and the order of names is the order
        // of numbers. The min keeps the unsigned subtraction from wrapping if a number ever had
        // more than three digits.
        put("in/" + std::string(3 - std::min<size_t>(3, number.size()), '0') + number + ".in", text);
    }
    batch_result made = batch({"train_step", "in", "-o", "R"});
    ASSERT_EQ(made.status, 0) << made.err;
    expect_as_by_hand("train_step", "train", "in", "R");

    // The second batch writes to R2 and compares with R, so the expected results aren't touched by
    // the run that is checked against them.
    batch_result checked = batch({"train_step", "in", "-o", "R2", "--check", "R"});
    EXPECT_EQ(checked.status, 0) << checked.out;
    EXPECT_EQ(checked.out, "");
    // The closing summary goes to standard error, apart from the list of differences on standard
    // output. A script can therefore read the differences alone.
    EXPECT_NE(checked.err.find("; all match R\n"), std::string::npos) << checked.err;

    // One byte of one expected answer changed: the check names the file, the byte and the line.
    std::string answer = read_file(at("R/000.out"));
    std::string changed = answer;
    // Index, counted from 0, of the first digit after the decimal point. In \"     2.500\" the
    // point is at 6 and this is 7; the message counts bytes from 1 and would say 8.
    size_t byte = answer.find('.') + 1;
    // A 9 turns into 0 and another digit goes up by one, so the byte stays a digit and is sure to
    // differ.
    changed[byte] = changed[byte] == '9' ? '0' : static_cast<char>(changed[byte] + 1);
    // The change is made on the expected side. In the message below, \"expected\" is therefore the
    // altered line and \"got\" the answer that the program really gives.
    write_file(at("R/000.out"), changed);
    checked = batch({"train_step", "in", "-o", "R2", "--check", "R"});
    // Status 1 stands for a batch that ran but differs from the expected results, as against 2 for
    // a refusal and 3 for runs without an answer in the tests below.
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.out, "in/000.in: train.out differs at byte " + std::to_string(byte + 1) +
                               " (line 1): expected \"" + first_line(changed) + "\", got \"" +
                               first_line(answer) + "\"\n");
    EXPECT_NE(checked.err.find("; 1 input differs from R\n"), std::string::npos) << checked.err;
}

// batch_run.exe wrote this folder under Windows from the same inputs
// (batch_run.exe vorta_ring inputs\vorta -o windows\vorta_ring in the set's
// folder); its report names the inputs with \ between folders.
TEST_F(BatchRun, AResultsFolderWrittenOnWindowsChecksHere) {
    std::string set = std::string(SOURCE_DIR) + "/batch/tests/windows/set";
    report_rows windows = read_report(set + "/windows/vorta_ring/report.csv");
    ASSERT_EQ(windows.size(), 4u);
    EXPECT_EQ(windows[0]["input"], "inputs\\vorta\\crlf.in");
    // The inputs are named here by another path than in the old report, with / where that has \\.
    // The check must still pair them up, or each would be listed as not in the report.
    batch_result checked =
        batch({"vorta_ring", set + "/inputs/vorta", "-o", "R", "--check", set + "/windows/vorta_ring"});
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    EXPECT_EQ(checked.out, "");
}

// Starts from two matching reports of the same inputs, one in each format, then changes one input
// and adds another. d.in stays as it was throughout and so must not appear in the differences
// against R or J.
TEST_F(BatchRun, CheckNamesEveryDifference) {
    put("in/a.in", "10\r\n2\r\n5 4\r\n5 2\r\n");
    put("in/d.in", "100\r\n1\r\n1 1\r\n");
    ASSERT_EQ(batch({"train_step", "in", "-o", "R"}).status, 0);
    ASSERT_EQ(batch({"train_step", "in", "-o", "J", "--json"}).status, 0);
    // The same inputs match, whichever form the earlier report took.
    EXPECT_EQ(batch({"train_step", "in", "-o", "R2", "--check", "J"}).status, 0);

    // a.in now fails where it gave an answer before, and e.in is new to the earlier reports.
    put("in/a.in", "1x2\r\n");
    put("in/e.in", "10\r\n1\r\n100 1\r\n");
    batch_result checked = batch({"train_step", "in", "-o", "R2", "--check", "R"});
    EXPECT_EQ(checked.status, 1);
    // The program's own message is read back from the new results, so the expected text below
    // doesn't depend on its wording.
    std::string report = first_line(read_file(at("R2/a.stdout")));
    // One input can give several lines: first its status, then its output file, then its streams.
    // The first batch left no standard output for a.in, so the difference is at byte 1, where the
    // old text had already ended.
    EXPECT_EQ(checked.out, "in/a.in: status 106, expected 0\n"
                           "in/a.in: train.out missing\n"
                           "in/a.in: stdout differs at byte 1 (line 1): expected end of file, got \"" +
                               report +
                               "\"\n"
                               "in/e.in: not in the report of R\n");
    // Turns the closing \"R\" of the last line into \"J\" and keeps its line break. Everything
    // else must come out the same whichever form of report is checked against.
    checked.out.replace(checked.out.rfind("R\n"), 1, "J");
    EXPECT_EQ(batch({"train_step", "in", "-o", "R3", "--check", "J"}).out, checked.out);

    // A folder of expected answers alone: the output files are compared, and nothing else.
    put("expected/a.out", "     2.500\r\n");
    put("expected/d.out", "     1.000\r\n");
    put("expected/e.out", "    10.001\r\n");
    // There is no report in this folder, so no line speaks of a status or a stream. e.in matches
    // its 10.001 and gives no line; a.in and d.in end without an answer and lack the expected
    // file.
    checked = batch({"train_step", "in", "-o", "R4", "--check", "expected"});
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.out, "in/a.in: train.out missing\nin/d.in: train.out missing\n");
    fs::remove(at("expected/e.out"));
    // With e.out gone, an answer that was written has nothing to match, and that counts as a
    // difference too. Only e.in is run, and the expected a.out and d.out of inputs left out of the
    // batch bring no complaint.
    checked = batch({"train_step", "in/e.in", "-o", "R4", "--check", "expected"});
    EXPECT_EQ(checked.out, "in/e.in: train.out written, expected none\n");
}

// Each case must exit with 2, print one line that names the mistake, and leave no \"results\"
// folder behind.
TEST_F(BatchRun, RefusesMistakesBeforeRunningAnything) {
    put("in/a.in", "1\r\n1\r\n5 1\r\n");
    // Shares the stem \"a\" with in/a.in, so that both would write a.out when run together.
    put("other/a.txt", "1\r\n1\r\n5 1\r\n");
    put("empty/.hidden", "");
    // Serves as an input that lies inside the results folder of its own batch.
    put("old/b.out", "     1.000\r\n");
    // The line is given without the \"batch_run: \" in front and without the hint at --help, both
    // of which the loop adds.
    struct {
        std::vector<std::string> arguments;
        const char *line;
    } cases[] = {
        {{"train_step", "in", "--bogus"}, "unknown option --bogus"},
        {{"train_step", "in", "-x"}, "unknown option -x"},
        {{"train_step", "in", "-j"}, "-j wants an argument"},
        {{"train_step", "in", "--json=yes"}, "--json takes no argument"},
        {{"train_step", "in", "-j", "0"},
         "-j wants a whole number of parallel runs from 1 to 4096, not \"0\""},
        {{"train_step", "in", "--timeout", "-1"},
         "--timeout wants seconds from 0 (no limit) to 10000000, such as 60 or 2.5, not \"-1\""},
        {{"train_step"}, "no INPUT given"},
        {{}, "no PROGRAM given"},
        {{"train_stop", "in"},
         "unknown program \"train_stop\": PROGRAM is one of train_step, train_segments, "
         "vorta_ring, vorta_search, kesmo_flood, kesmo_front, or a path to one"},
        {{"in/a.in", "in"},
         "cannot tell the task of \"in/a.in\": its name is none of train_step, train_segments, "
         "vorta_ring, vorta_search, kesmo_flood, kesmo_front"},
        {{"train_step", "missing.in"}, "no such input: \"missing.in\""},
        {{"train_step", "in", "other", "--match", "*"},
         "the inputs \"in/a.in\" and \"other/a.txt\" would both write a.out; rename one or run them in "
         "separate batches"},
        {{"train_step", "empty"},
         "no input files: none named train.in or ending in .in (hidden ones left out) in \"empty\""},
        {{"train_step", "in", "--check", "nowhere"}, "no such folder to check against: \"nowhere\""},
        {{"train_step", "in", "--from", "no-list"}, "cannot read the list \"no-list\""},
        {{"train_step", "old/b.out", "-o", "old"},
         "the input \"old/b.out\" would be overwritten by the results in \"old\"; choose another folder with "
         "-o"},
    };
    for (const auto &c : cases) {
        batch_result run = batch(c.arguments);
        std::string expected = std::string("batch_run: ") + c.line;
        // Mistakes in the command line itself end with a hint at --help; those about files,
        // folders or programs don't. The words searched for tell the two kinds apart, so a new
        // case must be worded with this in mind.
        if (expected.find("given") != std::string::npos || expected.find("option") != std::string::npos ||
            expected.find(" wants ") != std::string::npos || expected.find(" takes ") != std::string::npos)
            expected += " (batch_run --help lists the options)";
        EXPECT_EQ(run.status, 2) << c.line;
        EXPECT_EQ(run.err, expected + "\n");
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(fs::exists(at("results"))) << c.line;
    }
    // The results folder is no folder to check against.
    EXPECT_EQ(batch({"train_step", "in", "--check", "results"}).status, 2);
}

TEST_F(BatchRun, EndsRunsPastTheirTimeAndRecordsCrashes) {
    put("in/a.in", "sleep 30");
    put("in/b.in", "segv");
    put("in/c.in", "leftover");
    put("in/d.in", "plain");
    batch_result run = batch({FAKE_PROGRAM, "in", "--timeout", "1", "-j", "4"});
    // Status 3 tells that at least one run ended without an answer, even though the others were
    // recorded.
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err,
              "batch_run: no answer from in/a.in (time-out), in/b.in (crashed by signal 11)\n"
              "batch_run: 4 runs: 2 answers, 2 without an answer (1 time-out, 1 crashed by signal 11)\n");
    // Rows follow the order of the inputs, not that of finishing: a.in is ended last, at its time
    // limit, or close to it, and still comes first.
    report_rows rows = read_report(at("results/report.csv"));
    ASSERT_EQ(rows.size(), 4u);
    const char *outcomes[] = {"time-out", "crashed by signal 11", "ok", "ok"};
    // A run that was ended or crashed has no exit status, and its field stays empty so that it
    // can't be read as 0.
    const char *statuses[] = {"", "", "0", "0"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[i]["outcome"], outcomes[i]);
        EXPECT_EQ(rows[i]["status"], statuses[i]);
    }
    EXPECT_FALSE(fs::exists(at("results/a.out")));
    EXPECT_EQ(read_file(at("results/c.out")), "leftover");
    EXPECT_EQ(read_file(at("results/d.stdout")), "ran plain\n");
}

TEST_F(BatchRun, EachRunHasAPrivateFolderAndTheInputStaysAsItWas) {
    put("in/s.in", "surroundings");
    put("in/k.in", "clobber");
    // Taken before the batch, so that an input rewritten with the very same bytes would still show
    // by its time.
    auto written = fs::last_write_time(at("in/k.in"));
    ASSERT_EQ(batch({FAKE_PROGRAM, "in"}).status, 0);
    // 448 is octal 700 in decimal (7 * 64): the run's folder is open to its owner alone.
    EXPECT_EQ(read_file(at("results/s.out")), "train.in\nmode 448\nstdin empty\nmarker kept\n");
    EXPECT_EQ(read_file(at("results/k.out")), "clobber");
    EXPECT_EQ(read_file(at("in/k.in")), "clobber");
    EXPECT_EQ(fs::last_write_time(at("in/k.in")), written);
}

TEST_F(BatchRun, InterruptKeepsWholeResultsOfFinishedRunsOnly) {
    // SIGHUP as SIGINT: a closed terminal ends the batch as Ctrl-C does.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        // Both folders are cleared for each signal. Results left from the round before would
        // satisfy the wait below at once, and the signal would come before the quick runs had
        // finished.
        fs::remove_all(at("in"));
        fs::remove_all(at("results"));
        for (const char *name : {"q1", "q2", "q3"}) put(std::string("in/") + name + ".in", "plain");
        for (const char *name : {"s1", "s2", "s3"}) put(std::string("in/") + name + ".in", "sleep 30");
        // Six at a time, so the three sleepers can't keep a quick run waiting for a free place.
        pid_t child = start({FAKE_PROGRAM, "in", "-j", "6"});
        // The deadline turns a batch that never writes its results into a failed test instead of
        // an endless wait.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(batch_seconds);
        while (!(fs::exists(at("results/q1.stdout")) && fs::exists(at("results/q2.stdout")) &&
                 fs::exists(at("results/q3.stdout"))) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The quick runs are recorded once their last result is in place.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // The signal goes to the batch_run process alone, not to a group, so ending the sleeping
        // programs is left to batch_run.
        kill(child, signal);
        batch_result run = finish(child);
        // The status is 128 + 2, the shell's number for SIGINT, for all three signals; SIGTERM
        // doesn't give 143.
        EXPECT_EQ(run.status, 130);
        EXPECT_EQ(run.err, "batch_run: interrupted: 3 of 6 runs finished: 3 answers\n");
        std::vector<std::string> left;
        for (const auto &entry : fs::directory_iterator(at("results")))
            left.push_back(entry.path().filename());
        std::sort(left.begin(), left.end());
        // The full list is compared, so neither a file of an unfinished run nor a partly written
        // one may remain beside the three whole results.
        EXPECT_EQ(left, (std::vector<std::string>{".batch_run", "q1.out", "q1.stdout", "q2.out", "q2.stdout",
                                                  "q3.out", "q3.stdout", "report.csv"}));
        report_rows rows = read_report(at("results/report.csv"));
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[2]["input"], "in/q3.in");
        // The private folders of the interrupted runs must be gone as well as those of the
        // finished ones.
        EXPECT_TRUE(fs::is_empty(at("tmp")));
    }
}

TEST_F(BatchRun, TakesInputsFromFoldersListsAndAnyOrderOfOptions) {
    put("in/b.in", "plain");
    put("in/a.in", "plain");
    put("in/.c.in", "plain");
    put("in/x.txt", "plain");
    put("-o.in", "plain");
    // Returns the input column in the order of the report, so the comparisons below check the
    // order as well as the choice of inputs.
    auto inputs_of = [&](const std::string &results) {
        std::vector<std::string> inputs;
        for (auto &row : read_report(at(results + "/report.csv"))) inputs.push_back(row["input"]);
        return inputs;
    };
    ASSERT_EQ(batch({"-q", "--match", "*.in", "-o", "R", FAKE_PROGRAM, "in", "-j", "2"}).status, 0);
    // b.in was created first, yet a.in leads: inputs found in a folder are sorted by name. The
    // hidden .c.in is left out although the pattern *.in would fit it.
    EXPECT_EQ(inputs_of("R"), (std::vector<std::string>{"in/a.in", "in/b.in"}));
    ASSERT_EQ(batch({FAKE_PROGRAM, "in", "--output=R1", "--match", "*"}).status, 0);
    EXPECT_EQ(inputs_of("R1"), (std::vector<std::string>{"in/a.in", "in/b.in", "in/x.txt"}));

    // Mixes a CRLF line, an empty line and an LF line; two inputs must come of it.
    put("list", "in/x.txt\r\n\r\nin/.c.in\n");
    ASSERT_EQ(batch({FAKE_PROGRAM, "--from", "-", "-o", "R2"}, at("list")).status, 0);
    // Inputs from a list keep the list's order, where sorting would put .c.in first. A hidden file
    // is taken when it is named outright.
    EXPECT_EQ(inputs_of("R2"), (std::vector<std::string>{"in/x.txt", "in/.c.in"}));
    EXPECT_EQ(read_file(at("R2/.c.out")), "plain");

    // After \"--\" a word that starts with a dash is an input. Without it, \"-o.in\" would look
    // like the option -o.
    ASSERT_EQ(batch({FAKE_PROGRAM, "-o", "R3", "--", "-o.in"}).status, 0);
    EXPECT_EQ(inputs_of("R3"), (std::vector<std::string>{"-o.in"}));
}

// Each batch uses the same \"results\" folder. The input changes from answering to failing and
// back, so each kind of file is once a leftover that the next batch must remove.
TEST_F(BatchRun, ReplacesTheResultsOfAnEarlierBatch) {
    put("in/a.in", "10\r\n1\r\n100 1\r\n");
    ASSERT_EQ(batch({"train_step", "in", "--json"}).status, 0);
    put("in/a.in", "1x2\r\n");
    ASSERT_EQ(batch({"train_step", "in"}).status, 0);
    // The failing run left no answer, so the old one is gone with the old report.
    EXPECT_FALSE(fs::exists(at("results/a.out")));
    // The second batch writes a CSV report, and the JSON one of the first must not stay beside it
    // to describe older results.
    EXPECT_FALSE(fs::exists(at("results/report.jsonl")));
    EXPECT_TRUE(fs::exists(at("results/a.stdout")));
    put("in/a.in", "10\r\n1\r\n100 1\r\n");
    ASSERT_EQ(batch({"train_step", "in"}).status, 0);
    // This time the program wrote nothing on its streams. An empty stream leaves no file, so the
    // one from the failing run must have been removed.
    EXPECT_FALSE(fs::exists(at("results/a.stdout")));
    EXPECT_FALSE(fs::exists(at("results/a.stderr")));
}

TEST_F(BatchRun, WritesJsonLines) {
    // A quote, a control character and a byte that is no UTF-8 in the name.
    put("in/a\"b\x01\xff.in", "10\r\n1\r\n100 1\r\n");
    ASSERT_EQ(batch({"train_step", "in", "--json"}).status, 0);
    std::vector<std::string> lines = lines_of(read_file(at("results/report.jsonl")));
    ASSERT_EQ(lines.size(), 1u);
    // The digest and the time as placeholders, the rest byte for byte.
    std::string line = lines[0];
    // Both keys, with their punctuation, happen to be ten characters long, so adding 10 gives the
    // first character of each value.
    size_t digest = line.find("\"sha256\":\"") + 10, time = line.find("\"wall_ms\":") + 10;
    ASSERT_LT(time, line.size());
    // No character outside the set means that all 64 are lower-case hexadecimal digits.
    EXPECT_EQ(line.substr(digest, 64).find_first_not_of("0123456789abcdef"), std::string::npos) << line;
    size_t time_end = line.find(',', time);
    EXPECT_EQ(line.substr(time, time_end - time).find_first_not_of("0123456789."), std::string::npos) << line;
    // The time stands later in the line and is replaced first. Putting \"D\" for the 64 digits
    // first would shift what follows by 63 places and make the time's position wrong.
    line.replace(time, time_end - time, "T").replace(digest, 64, "D");
    EXPECT_EQ(line,
              R"({"input":"in/a\"b\u0001\ufffd.in","sha256":"D","status":0,"report":"","stderr":"",)"
              R"("output":"a\"b\u0001\ufffd.out","wall_ms":T,"outcome":"ok","name":"a\"b\u0001\ufffd.in",)"
              R"("name_encoded":"a\"b%01%FF.in","stdout_cut":false,"check":null})");
}

TEST_F(BatchRun, ProgressBarOnlyOnATerminal) {
    test_support::terminal terminal;
    if (!terminal.open(true)) GTEST_SKIP() << "no pseudo-terminal on this host";
    // A run of a second leaves time for the bar to be drawn while the count is still 0 of 1.
    put("in/a.in", "sleep 1");
    batch_result run = finish(start({FAKE_PROGRAM, "in"}, "/dev/null", terminal.slave));
    EXPECT_EQ(run.status, 0);
    std::string drawn = terminal.receive(1 << 20, 1);
    // The carriage return goes back to the start of the line and the closing escape sequence
    // clears the rest of it, so a shorter bar leaves nothing of a longer one.
    EXPECT_NE(drawn.find("\r[....................]  0/1  0 answers  0 error reports  0 no answer\x1b[K"),
              std::string::npos)
        << drawn;
    EXPECT_NE(drawn.find("\r\x1b[Kbatch_run: 1 run: 1 answer\n"), std::string::npos) << drawn;

    put("in/a.in", "plain");
    run = finish(start({FAKE_PROGRAM, "in", "-q"}, "/dev/null", terminal.slave));
    // The whole text is compared here, not searched, so that with -q a single stray drawing
    // character would fail the test. The summary is still printed.
    EXPECT_EQ(terminal.receive(1 << 20, 1), "batch_run: 1 run: 1 answer\n");
}

TEST_F(BatchRun, HelpAndVersion) {
    batch_result help = batch({"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind from position 0 can match at the very start alone, which makes it a test for a prefix.
    EXPECT_EQ(help.out.rfind("Usage: batch_run PROGRAM [OPTION]... INPUT...\n", 0), 0u);
    batch_result version = batch({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("batch_run (textio) ") + BATCH_RUN_VERSION + "\n");
}

// True once `pid` has ended (a zombie has ended too), waiting a little for it.
bool ends_soon(pid_t pid) {
    // At most 500 looks 10 ms apart, so about 5 seconds.
    for (int i = 0; i < 500; ++i) {
        std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        // The command name stands in parentheses and may itself hold spaces or a \")\". The last
        // one in the text is thus the end of the name, and the state letter follows it after a
        // space.
        size_t state = stat.rfind(')');
        // An empty text is taken as a process that is gone altogether; state Z is one that has
        // ended and waits for its parent to collect it.
        if (stat.empty() || (state != std::string::npos && stat.compare(state, 3, ") Z") == 0)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A shell that sets up what batch_run inherits, then becomes it.
std::vector<std::string> shell_then(const std::string &setup) {
    // The \"sh\" at the end becomes $0, so the words added after it are exactly \"$@\". exec keeps
    // the process id, so a signal sent to the started child reaches batch_run and not a shell
    // around it.
    return {"/bin/sh", "-c", setup + "; exec \"$@\"", "sh"};
}

// An ignored signal and a closed stream are both inherited through exec. Each case starts the same
// three runs under one such condition and expects the same outcomes.
TEST_F(BatchRun, RecordsEveryRunAsItEndedWhateverTheParent) {
    put("in/a.in", "plain");
    put("in/b.in", "segv");
    put("in/c.in", "sleep 1");
    struct {
        const char *parent;
        std::string setup;
        std::vector<int> ignored;
    } cases[] = {
        {"ignores SIGCHLD (as a Python parent does)", "", {SIGCHLD}},
        {"ignores SIGHUP and SIGINT (nohup, a background job)", "trap '' HUP INT", {}},
        {"closed standard input and output", "exec <&- >&-", {}},
        {"closed standard input, output and error", "exec <&- >&- 2>&-", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.parent);
        fs::remove_all(at("results"));
        // A shell sets SIGCHLD back; the test passes it on itself.
        launcher = c.setup.empty() ? std::vector<std::string>{} : shell_then(c.setup);
        ignored_signals = c.ignored;
        batch_result run = batch({FAKE_PROGRAM, "in", "-j", "3"});
        // Rules out a refusal; the crashing run keeps the status from being 0, and the rows below
        // tell how each run ended.
        EXPECT_NE(run.status, 2) << run.err;
        report_rows rows = read_report(at("results/report.csv"));
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0]["outcome"], "ok");
        // While SIGCHLD is ignored, the system throws away the exit statuses of children. The
        // signal number can be recorded only if batch_run does not go on with the setting it
        // inherited.
        EXPECT_EQ(rows[1]["outcome"], "crashed by signal 11");
        EXPECT_EQ(rows[2]["outcome"], "ok");
        // With the standard streams closed, the next files opened would get the numbers 0 to 2.
        // Whole results show that no run's output went astray through such a number.
        EXPECT_EQ(read_file(at("results/a.stdout")), "ran plain\n");
        EXPECT_EQ(read_file(at("results/c.out")), "sleep 1");
    }
}

TEST_F(BatchRun, SignalsIgnoredAtStartStayIgnored) {
    put("in/a.in", "sleep 2");
    launcher = shell_then("trap '' HUP INT");
    pid_t child = start({FAKE_PROGRAM, "in"});
    // Gives batch_run time to set up its signal handling while the run of 2 s is still going, so
    // both signals arrive in the middle of the batch.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(child, SIGHUP);
    kill(child, SIGINT);
    batch_result run = finish(child);
    // Status 0 and an answer, where the same signals, if not ignored at the start, would give 130
    // and an interrupted batch.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "batch_run: 1 run: 1 answer\n");
}

// The pid that the stand-in program said after `word` on standard output.
pid_t said_pid(const std::string &stdout_text, const std::string &word) {
    // Returns 0 when the word is missing. Callers must check for a positive number first, as 0
    // names no process. The number starts one space after the word: for \"left 1234\" the text
    // from index 5 is read.
    size_t at = stdout_text.find(word + " ");
    return at == std::string::npos ? 0 : std::stoi(stdout_text.substr(at + word.size() + 1));
}

// Processes a run leaves behind end with it, without a wait for the time
// limit or for them, inside its group or out of it (the batch's own worker
// takes them in), when the program ends and at its time-out.
TEST_F(BatchRun, EndsWhatARunLeftWhenTheProgramEnds) {
    put("in/a.in", "leftover");
    put("in/b.in", "escape");
    put("in/c.in", "hang_leaving");
    // Once with a limit far off and once with none, so the leftovers can't have been ended by the
    // time limit.
    for (const char *timeout : {"30", "0"}) {
        SCOPED_TRACE(std::string("--timeout ") + timeout);
        fs::remove_all(at("results"));
        auto begin = std::chrono::steady_clock::now();
        std::vector<std::string> words = {FAKE_PROGRAM, "in/a.in", "in/b.in", "--timeout",
                                          timeout,      "-j",      "2"};
        batch_result run = batch(words);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "batch_run: 2 runs: 2 answers\n");
        // Far below both the leftovers' 60 s and the time limit.
        EXPECT_LT(seconds, 15);
        // The programs printed these ids themselves: one process stayed in the run's group, the
        // other left it.
        pid_t left = said_pid(read_file(at("results/a.stdout")), "left");
        pid_t escaped = said_pid(read_file(at("results/b.stdout")), "escaped");
        ASSERT_GT(left, 0);
        ASSERT_GT(escaped, 0);
        EXPECT_TRUE(ends_soon(left));
        EXPECT_TRUE(ends_soon(escaped));
    }
    auto begin = std::chrono::steady_clock::now();
    // Here the program itself never ends in time, so its leftover has to go together with it when
    // the limit is reached.
    batch_result run = batch({FAKE_PROGRAM, "in/c.in", "--timeout", "0.5", "-o", "T"});
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(), 15);
    EXPECT_EQ(read_report(at("T/report.csv"))[0]["outcome"], "time-out");
    pid_t left = said_pid(read_file(at("T/c.stdout")), "left");
    ASSERT_GT(left, 0);
    EXPECT_TRUE(ends_soon(left));
}

TEST_F(BatchRun, ARunEndedForItsTimeLeavesNoOutputAndNoLimitIsNoLimit) {
    put("in/a.in", "hang");
    put("in/b.in", "sleep 2");
    batch_result run = batch({FAKE_PROGRAM, "in/a.in", "--timeout", "0.5"});
    report_rows rows = read_report(at("results/report.csv"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["outcome"], "time-out");
    // The report names no output file for such a run, in keeping with the folder, where none may
    // exist.
    EXPECT_EQ(rows[0]["output"], "");
    EXPECT_FALSE(fs::exists(at("results/a.out")));
    // --timeout 0 sets no limit: a run of 2 s ends as it ends.
    run = batch({FAKE_PROGRAM, "in/b.in", "--timeout", "0", "-o", "R"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_report(at("R/report.csv"))[0]["outcome"], "ok");
}

// Ctrl-Z stops batch_run, not the programs (each is in a group of its own):
// one that ended meanwhile is recorded as ended, even once past its limit.
TEST_F(BatchRun, ARunThatEndedWhileTheBatchWasStoppedIsRecordedAsEnded) {
    // The run needs 1 s and has a limit of 2 s. The batch is stopped from about 0.3 s to 3.3 s, so
    // when it goes on the program has long ended within its time, but the clock is past the limit.
    put("in/a.in", "sleep_ms 1000");
    // Must be set before start. The signals below go to the whole group of the child, and without
    // a group of its own the kill with a negative id would not find it.
    own_group = true;
    pid_t child = start({FAKE_PROGRAM, "in", "--timeout", "2"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(-child, SIGTSTP);
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    kill(-child, SIGCONT);
    batch_result run = finish(child);
    EXPECT_EQ(run.status, 0) << run.err;
    report_rows rows = read_report(at("results/report.csv"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["outcome"], "ok");
    EXPECT_EQ(read_file(at("results/a.out")), "sleep_ms 1000");
}

// The results come from the folder the program ran in, wherever it moved it,
// and what a link put in its place points to is left alone.
TEST_F(BatchRun, AProgramThatReplacesItsFolderWithALinkMovesNothingElse) {
    // Files with the names that a run's own folder uses, so a batch that followed the link would
    // take or remove these.
    put("victim/train.out", "victim's");
    put("victim/train.in", "victim's input");
    fs::create_directories(at("moved"));
    // The input is an order with two paths: where the link is to point and where the program moves
    // its folder.
    put("in/a.in", "relink " + at("victim") + " " + at("moved/folder"));
    batch_result run = batch({FAKE_PROGRAM, "in"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(at("results/a.out")), "relinked");
    EXPECT_EQ(read_file(at("victim/train.out")), "victim's");
    EXPECT_EQ(read_file(at("victim/train.in")), "victim's input");
    // The folder it moved is emptied (the link in TMPDIR goes, TearDown sees).
    EXPECT_TRUE(fs::is_empty(at("moved/folder")));
}

// Few file handles: the batch runs, or refuses with a line naming the
// cause, or records the runs it could not do as its own failures; never an
// abort.
TEST_F(BatchRun, FewFileHandlesNeverAbort) {
    put("in/a.in", "plain");
    put("in/b.in", "plain");
    // The limit counts the three standard streams too, so 4 leaves room for a single further file.
    for (int handles : {4, 5, 8, 12, 20}) {
        SCOPED_TRACE(handles);
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizers' own checks need handles of their own (a pipe to
        // probe memory, /proc for the leak check at exit) and fail before
        // batch_run can.
        if (handles < 6) continue;
        extra_environment = {"ASAN_OPTIONS=detect_leaks=0"};
#endif
        fs::remove_all(at("results"));
        // prlimit sets the limit and then becomes the command that follows, so the limit holds for
        // batch_run and what it starts but not for the test.
        launcher = {"/usr/bin/prlimit", "--nofile=" + std::to_string(handles), "--"};
        batch_result run = batch({FAKE_PROGRAM, "in", "-j", "2"});
        ASSERT_TRUE(run.status == 0 || run.status == 2 || run.status == 3) << run.status << run.err;
        // A message from an abort or a library would lack this prefix and be caught here.
        for (const std::string &line : lines_of(run.err)) EXPECT_EQ(line.rfind("batch_run: ", 0), 0u) << line;
        // A refusal must give the system's own text for too many open files. It leaves no report
        // to read, so the rest of the round is skipped.
        if (run.status == 2) {
            EXPECT_NE(run.err.find(std::strerror(EMFILE)), std::string::npos) << run.err;
            continue;
        }
        report_rows rows = read_report(at("results/report.csv"));
        ASSERT_EQ(rows.size(), 2u);
        for (auto &row : rows) {
            // A run that the batch could not do is accepted as its own failure, but nothing may be
            // blamed on the program: any other outcome must be \"ok\".
            if (row["outcome"] != "batch_run failure") {
                EXPECT_EQ(row["outcome"], "ok");
            }
        }
    }
}

// A file-size limit: a program past it ends by SIGXFSZ as it would alone; a
// result past it is batch_run's failure on that run, recorded as such.
TEST_F(BatchRun, AFileSizeLimitEndsOnlyWhatPassesIt) {
    put("in/a.in", "big_output 5000");
    put("in/b.in", "big 5000");
    put("in/c.in", "plain");
    // The shell counts this limit in blocks of 512 or 1024 bytes, so it is 2048 or 4096 bytes. The
    // 5000 of the first two inputs are past it either way.
    launcher = shell_then("ulimit -f 4");
    batch_result run = batch({FAKE_PROGRAM, "in", "-j", "1"});
    EXPECT_EQ(run.status, 3) << run.err;
    report_rows rows = read_report(at("results/report.csv"));
    ASSERT_EQ(rows.size(), 3u) << run.err;
    EXPECT_EQ(rows[0]["outcome"], "crashed by signal " + std::to_string(SIGXFSZ));
    // Compared by its start, as the outcome may go on to name the cause.
    EXPECT_EQ(rows[1]["outcome"].rfind("batch_run failure", 0), 0u) << rows[1]["outcome"];
    EXPECT_FALSE(fs::exists(at("results/b.stdout")));
    EXPECT_EQ(rows[2]["outcome"], "ok");
    EXPECT_EQ(read_file(at("results/c.stdout")), "ran plain\n");
}

// SIGKILL at any moment: the workers end their runs and remove their
// folders, the lock goes, and what is left is whole results that a new
// batch on the same folder (here with --resume) takes up.
TEST_F(BatchRun, AfterSigkillNothingIsLeftRunningAndTheFolderIsFree) {
    for (const char *name : {"q1", "q2"}) put(std::string("in/") + name + ".in", "plain");
    for (const char *name : {"s1", "s2"}) put(std::string("in/") + name + ".in", "sleep 30");
    pid_t child = start({FAKE_PROGRAM, "in", "-j", "4"});
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(batch_seconds);
    while (!(fs::exists(at("results/q1.stdout")) && fs::exists(at("results/q2.stdout"))) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The result files can appear a moment before their runs are recorded. --resume below should
    // find both quick runs recorded as finished.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // SIGKILL can't be caught, so the batch's main process gets no chance to clean up; what
    // follows is left to its workers.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // The sleeping runs are ended and their scratch folders removed.
    for (int i = 0; i < 500 && !fs::is_empty(at("tmp")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::is_empty(at("tmp")));
    for (const auto &entry : fs::directory_iterator(at("results")))
        EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos) << entry.path();
    // The inputs that slept are rewritten, so the resumed batch ends at once and their new results
    // can be told from old ones.
    put("in/s1.in", "plain");
    put("in/s2.in", "plain");
    batch_result again = batch({FAKE_PROGRAM, "in", "-j", "4", "--resume"});
    EXPECT_EQ(again.status, 0) << again.err;
    // The report must cover the whole batch: the two runs finished before the kill and the two
    // done now.
    EXPECT_EQ(read_report(at("results/report.csv")).size(), 4u);
    EXPECT_EQ(read_file(at("results/s2.stdout")), "ran plain\n");
}

// PROGRAM on PATH, where an empty entry is the current folder; batch_run
// alone in its folder, so that nothing is found beside it.
TEST_F(BatchRun, AnEmptyPathEntryIsTheCurrentFolder) {
    fs::create_directories(at("alone"));
    fs::copy_file(test_support::program_path("batch_run"), at("alone/batch_run"));
    fs::create_symlink(FAKE_PROGRAM, at("train_step"));
    put("in/a.in", "plain");
    batch_program = at("alone/batch_run");
    // An entry is empty between two colons, before a leading one or after a trailing one; each
    // form is tried.
    for (const char *path : {"/nowhere::/nothing", ":/nowhere", "/nowhere:"}) {
        SCOPED_TRACE(path);
        fs::remove_all(at("results"));
        extra_environment = {std::string("PATH=") + path};
        batch_result run = batch({"train_step", "in"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(read_file(at("results/a.stdout")), "ran plain\n");
    }
    // The same folder without an empty entry: the link is still there but must not be found, which
    // shows that the runs above did find it through PATH.
    extra_environment = {"PATH=/nowhere"};
    EXPECT_EQ(batch({"train_step", "in"}).status, 2);
}

} // namespace
