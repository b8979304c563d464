// The programs started without some of their standard handles where the null
// device cannot be had: a mount namespace whose /dev is an empty file system,
// or holds a regular file under the null device's name.
// No file of the run may take a standard handle, so no report or line for a
// person lands in a file. Needs unshare and mount rights (root); skipped
// without them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/support/program_run.h"

namespace {

using test_support::run_result;

// Every cell 6 but the top-left block 1 3 / 4 5: kesmo_front's first stage
// finds three cells, so it creates kesmo.out three times.
std::string grid() {
    std::string text;
    for (int r = 1; r <= 41; ++r) {
        std::string row(45, '6');
        if (r == 1) row.replace(0, 2, "13");
        if (r == 2) row.replace(0, 2, "45");
        text += row + "\r\n";
    }
    return text;
}

std::string command; // what the child runs through the shell
void run_command() {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
    _exit(127);
}

// Runs `shell` (in which PROGRAM names the program) in a fresh folder holding
// `files`, ended after 20 seconds at the latest.
run_result run_shell(const std::string &program, const std::string &shell,
                     const std::map<std::string, std::string> &files) {
    std::string text = shell;
    for (size_t at; (at = text.find("PROGRAM")) != std::string::npos;)
        text.replace(at, 7, test_support::program_path(program));
    command = "exec timeout -s KILL 20 " + text;
    return test_support::run_function(run_command, files);
}

// The namespace, with PROGRAM run inside it by `inside`.
std::string without_null_device(const std::string &inside) {
    return "unshare -m --propagation private sh -c 'mount -t tmpfs -o size=64k tmpfs /dev && " + inside + "'";
}

class StandardHandles : public testing::Test {
  protected:
    void SetUp() override {
        if (run_shell("vorta_ring", without_null_device("test ! -e /dev/null"), {}).status != 0)
            GTEST_SKIP() << "no mount namespace with an empty /dev here";
        if (run_shell("vorta_ring", "PROGRAM", {{"vorta.in", "3 4"}}).status != 0)
            GTEST_SKIP() << "the programs cannot be started directly here";
    }
};

// Closed standard output and error, and a second creation of kesmo.out that
// the creation mask refuses: before, the input and the output file took
// handles 1 and 2, and the line on standard error went into kesmo.out.
TEST_F(StandardHandles, NoReportLandsInAFile) {
    const run_result run = run_shell(
        "kesmo_front", without_null_device("umask 0222 && exec PROGRAM >&- 2>&-"), {{"kesmo.in", grid()}});
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(run.file("kesmo.out"), "3\r\n");
}

// With the other handles closed a tidy run answers as always; the report of
// a failing one still reaches the open standard output, and the file is not
// touched.
TEST_F(StandardHandles, RunsEndAsTheyAlwaysDo) {
    const struct {
        const char *program;
        const char *input_name;
        std::string input;
        const char *redirections;
        int status;
        const char *output_name;
        std::string written;
    } cases[] = {
        {"train_step", "train.in", "10\r\n2\r\n5 4\r\n5 2\r\n", "<&- >&- 2>&-", 0, "train.out",
         "     2.500\r\n"},
        {"train_segments", "train.in", "10\r\n2\r\n5 4\r\n5 2\r\n", "<&- 2>&-", 0, "train.out",
         " 7.50000000000000E+0000\r\n"},
        {"vorta_ring", "vorta.in", "3 4", "<&- >&-", 0, "vorta.out", "1 1\r\n0 1\r\n1 0\r\n"},
        {"vorta_search", "vorta.in", "3 4", "<&- >&- 2>&-", 0, "vorta.out", "1 0\r\n1 0\r\n0 1\r\n"},
        {"kesmo_flood", "kesmo.in", grid(), "<&- >&- 2>&-", 0, "kesmo.out", "3\r\n"},
        {"kesmo_front", "kesmo.in", grid(), "<&- >&- 2>&-", 0, "kesmo.out", "5\r\n"},
        {"vorta_ring", "vorta.in", "3 1x2", "<&- 2>&-", 106, "vorta.out", "stale"},
    };
    for (const auto &c : cases) {
        const std::string what = std::string(c.program) + " " + c.redirections;
        const run_result run =
            run_shell(c.program, without_null_device(std::string("exec PROGRAM ") + c.redirections),
                      {{c.input_name, c.input}, {c.output_name, "stale"}});
        EXPECT_EQ(run.status, c.status) << what;
        EXPECT_EQ(run.file(c.output_name), c.written) << what;
        if (c.status != 0) {
            EXPECT_TRUE(test_support::is_error_report(run.out, c.status)) << what << ": " << run.out;
        }
    }
}

// Where not even a pipe can stand in (no handle is left to make one), the run
// does not start: status 4, the report on the open standard output, and the
// output file as it was.
TEST_F(StandardHandles, NoStandInRefusesTheRun) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtime needs handles of its own under a limit of 3";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizers' runtime needs handles of its own under a limit of 3";
#endif
#endif
    const run_result run =
        run_shell("vorta_ring", without_null_device("exec 2>&- && ulimit -n 3 && exec PROGRAM"),
                  {{"vorta.in", "3 4"}, {"vorta.out", "stale"}});
    EXPECT_EQ(run.status, 4);
    EXPECT_TRUE(test_support::is_error_report(run.out, 4)) << run.out;
    EXPECT_EQ(run.file("vorta.out"), "stale");
}

// The program of the library that reads standard input and writes standard output.
const std::string stream_program = std::string(FAULTY_PROGRAM_FOLDER) + "/standard_stream_program";

// With no null device, a closed standard input is a stream with nothing in
// it: the number reads as 0, and the run says the input is empty.
TEST_F(StandardHandles, AClosedStandardInputReadsAsAnEmptyFile) {
    const run_result run = run_shell(stream_program, without_null_device("exec PROGRAM <&-"), {});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "0\r\n");
    EXPECT_NE(run.err.find("standard input: the file is empty"), std::string::npos) << run.err;
}

// A regular file under the null device's name is no null device: no byte
// of the run's report or line lands in it.
TEST_F(StandardHandles, AFileNamedAsTheNullDeviceGetsNoByte) {
    const run_result run = run_shell(
        stream_program,
        "unshare -m --propagation private sh -c 'mount -t tmpfs -o size=64k tmpfs /dev && : > /dev/null && "
        "(exec PROGRAM >&- 2>&-) < in.txt; echo status $?; wc -c < /dev/null'",
        {{"in.txt", "1x2"}});
    EXPECT_EQ(run.out, "status 106\n0\n") << run.err;
}

} // namespace
