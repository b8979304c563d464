// The program frame: end sequence, run-time error report, stack check,
// whole-number division and the user break, each in a child process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <limits>
#include <string>
#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "tests/support/child_process.h"
#include "tests/support/program_run.h"
#include "textio/textio.h"

namespace {

using namespace textio;
using test_support::is_error_report;
using test_support::run_function;

// What the children below read, set by the test before each run.
struct edge_case {
    uint16_t outer, inner;
    int status;
};
struct later_stop {
    void (*pending)();
    integer code;
    const char *line;
};
edge_case current_edge;
void (*current_body)() = nullptr;
const later_stop *current_stop = nullptr;
const bool carried = test_support::carry_into_child(&current_edge, sizeof current_edge) &&
                     test_support::carry_into_child(&current_body, sizeof current_body) &&
                     test_support::carry_into_child(&current_stop, sizeof current_stop);

TEST(Frame, StopWritesOutStandardOutputAndReportsNothing) {
    auto result = run_function([] {
        start_program();
        write_text(std_output, short_string("to stdout"), 0);
        end_line(std_output);
        open_write(std_output, short_string("answer.txt"));
        write_number(std_output, 42, 0);
        end_line(std_output);
        stop(0); // left open: the end sequence writes it out and closes it
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.file("answer.txt"), "42\r\n");
}

TEST(Frame, ReportFollowsWhatStandardOutputHeld) {
    auto result = run_function([] {
        start_program();
        write_text(std_output, short_string("partial"), 0);
        open_read(std_input, short_string("missing.in"));
        check_io();
        stop(0);
    });
    EXPECT_EQ(result.status, 2);
    ASSERT_EQ(result.out.substr(0, 7), "partial");
    EXPECT_TRUE(is_error_report(result.out.substr(7), 2)) << result.out;
    EXPECT_EQ(result.out.size(), 7u + 33u);
    EXPECT_EQ(result.err, "frame_test: missing.in: " + test_support::missing_file_words() +
                              "; the program reads it from the folder where it runs, under exactly this name "
                              "(run-time error 2)\n");
}

TEST(Frame, ReportGoesToTheProcessEvenWhenStandardOutputIsAFile) {
    auto result = run_function([] {
        start_program();
        open_write(std_output, short_string("out.txt"));
        write_text(std_output, short_string("held"), 0);
        stop_with_error(207);
    });
    EXPECT_EQ(result.status, 207);
    EXPECT_TRUE(is_error_report(result.out, 207)) << result.out;
    EXPECT_EQ(result.file("out.txt"), "held");
    EXPECT_EQ(result.err, "frame_test: invalid floating-point operation (run-time error 207)\n");
}

TEST(Frame, OwnOutputChannelsAreNotWrittenOutAtTheEnd) {
    auto result = run_function([] {
        start_program();
        static text_channel own;
        open_write(own, short_string("own.txt"));
        write_text(own, short_string(std::string(200, 'x')), 0);
        stop_with_error(201);
    });
    EXPECT_EQ(result.status, 201);
    EXPECT_EQ(result.file("own.txt")->size(), 128u) << "only the whole block reached the file";
}

TEST(Frame, MalformedNumbersNameTheirFile) {
    auto result = run_function(
        [] {
            start_program();
            open_read(std_input, short_string("data.in"));
            check_io();
            read_number(std_input);
            end_read(std_input);
            check_io();
            stop(0);
        },
        {{"data.in", "12abc"}});
    EXPECT_EQ(result.status, 106);
    EXPECT_TRUE(is_error_report(result.out, 106));
    EXPECT_EQ(result.err, "frame_test: data.in:1:1: \"12abc\" is not a whole number (run-time error 106)\n");
}

// Failures that no check asked for: an input file that is missing, and a
// number that is not one.
void leave_open_failure_pending() {
    open_read(std_input, short_string("missing.in"));
}
void leave_number_failure_pending() {
    open_read(std_input, short_string("data.in"));
    check_io();
    read_number(std_input);
}

// A run that ends well with a failure pending that no check asked for ends
// with 0: the end sequence clears it, so it leaves no report and no line.
TEST(Frame, StopClearsAFailureThatNoCheckAskedFor) {
    for (void (*pending)() : {leave_open_failure_pending, leave_number_failure_pending}) {
        current_body = pending;
        auto result = run_function(
            [] {
                start_program();
                current_body();
                stop(0);
            },
            {{"data.in", "12abc"}});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
    }
}

// A run stopped with another number than the failure pending says that
// number's cause, and nothing of the earlier failure's file or words.
TEST(Frame, AnotherErrorAfterAPendingFailureGivesItsOwnCause) {
    static const later_stop cases[] = {
        {leave_open_failure_pending, 207,
         "frame_test: invalid floating-point operation (run-time error 207)\n"},
        {leave_open_failure_pending, 5, "frame_test: access denied (run-time error 5)\n"},
        {leave_number_failure_pending, 201,
         "frame_test: input outside the program's limits (run-time error 201)\n"},
    };
    for (const later_stop &c : cases) {
        current_stop = &c;
        auto result = run_function(
            [] {
                start_program();
                current_stop->pending();
                stop_with_error(current_stop->code);
            },
            {{"data.in", "12abc"}});
        EXPECT_EQ(result.status, c.code);
        EXPECT_TRUE(is_error_report(result.out, c.code)) << result.out;
        EXPECT_EQ(result.err, c.line);
    }
}

void deep(int levels) {
    const stack_frame frame{1000};
    if (levels > 0) deep(levels - 1);
}

TEST(Frame, StackCheck) {
    // 15 frames of 1000 bytes fit with 512 to spare; 16 do not.
    EXPECT_EQ(run_function([] {
                  start_program();
                  deep(14);
                  stop(0);
              }).status,
              0);
    auto overflow = run_function([] {
        start_program();
        deep(15);
        stop(0);
    });
    EXPECT_EQ(overflow.status, 202);
    EXPECT_TRUE(is_error_report(overflow.out, 202)) << overflow.out;
    EXPECT_EQ(run_function([] {
                  start_program();
                  check_stack(65535 - 511);
                  stop(0);
              }).status,
              202);
    // Frames are given back: the same depth again and again fits.
    EXPECT_EQ(run_function([] {
                  start_program();
                  for (int i = 0; i < 100; ++i) deep(14);
                  stop(0);
              }).status,
              0);
}

void frame_of(uint16_t size) {
    const stack_frame frame{size};
}

// A frame fits while it plus 512 bytes is less than what the 16384-byte
// stack has free, and the frames of routines that returned are free again.
TEST(Frame, StackCheckAtItsExactEdge) {
    const edge_case cases[] = {
        {0, 16384 - 512 - 1, 0},
        {0, 16384 - 512, 202},
        {1000, 16384 - 1000 - 512 - 1, 0},
        {1000, 16384 - 1000 - 512, 202},
    };
    for (const auto &c : cases) {
        current_edge = c;
        auto result = run_function([] {
            start_program();
            {
                const stack_frame outer{current_edge.outer};
                frame_of(current_edge.inner);
            }
            frame_of(16384 - 512 - 1);
            stop(0);
        });
        EXPECT_EQ(result.status, c.status) << c.outer << " then " << c.inner;
        EXPECT_TRUE(c.status == 0 ? result.out.empty() : is_error_report(result.out, c.status)) << result.out;
    }
}

TEST(Frame, WholeNumberDivisionTraps) {
    EXPECT_EQ(int_div(-7, 2), -3);
    EXPECT_EQ(int_mod(-7, 2), -1);
    EXPECT_EQ(int_div(std::numeric_limits<longint>::min(), 1), std::numeric_limits<longint>::min());
    for (auto body : {+[] { int_div(5, 0); }, +[] { int_mod(5, 0); },
                      +[] { int_div(std::numeric_limits<longint>::min(), -1); },
                      +[] { int_mod(std::numeric_limits<longint>::min(), -1); }}) {
        current_body = body;
        auto result = run_function([] {
            start_program();
            current_body();
            stop(0);
        });
        EXPECT_EQ(result.status, 200);
        EXPECT_TRUE(is_error_report(result.out, 200)) << result.out;
    }
}

// The POSIX machinery below (a raised signal, file descriptors, a pipe, a
// file-size limit, /dev/full) has no counterpart on Windows, where the Windows
// table of the platform tests holds what differs.
#ifndef _WIN32
TEST(Frame, UserBreakEndsWith255AndNoReport) {
    auto result = run_function([] {
        start_program();
        open_write(std_output, short_string("broken.txt"));
        write_text(std_output, short_string("written out"), 0);
        raise(SIGINT);
        stop(0);
    });
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.file("broken.txt"), "written out");
}

bool is_one_line(const std::string &text) {
    return !text.empty() && text.back() == '\n' && std::count(text.begin(), text.end(), '\n') == 1;
}

TEST(FrameFaults, ARunEndingWellReportsAFailedWriteOutOfStandardOutput) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    static bool ends_well;
    for (bool well : {true, false}) {
        ends_well = well;
        auto result = run_function([] {
            start_program();
            open_write(std_output, short_string("/dev/full"));
            // A device is written at each line end: this waits for the end sequence.
            write_text(std_output, short_string("held"), 0);
            if (ends_well) stop(0);
            stop_with_error(207);
        });
        int code = well ? 101 : 207; // a status already decided stays
        EXPECT_EQ(result.status, code);
        EXPECT_TRUE(is_error_report(result.out, code)) << result.out;
        EXPECT_TRUE(is_one_line(result.err)) << result.err;
    }
}

TEST(FrameFaults, AProcessWithoutStandardHandlesGivesNoneToAFile) {
    static int missing;
    for (int handles : {0b010, 0b111}) {
        missing = handles;
        auto result = run_function([] {
            for (int fd = 0; fd <= 2; ++fd)
                if ((missing >> fd & 1) != 0) close(fd);
            start_program();
            open_write(std_output, short_string("answer.txt"));
            if (std_output.handle <= 2) _exit(99);
            write_text(std_output, short_string("answer"), 0);
            end_line(std_output);
            stop_with_error(207); // its report goes nowhere, not into the file
        });
        EXPECT_EQ(result.status, 207) << handles;
        EXPECT_EQ(result.file("answer.txt"), "answer\r\n") << handles;
    }
}

// Where the null device exists, it takes the place of a closed standard
// output, so what the program writes there goes nowhere and the run ends well.
TEST(FrameFaults, AClosedStandardOutputIsWrittenToTheNullDevice) {
    if (access("/dev/null", W_OK) != 0) GTEST_SKIP() << "no /dev/null";
    auto result = run_function([] {
        close(1);
        start_program();
        write_text(std_output, short_string("lost"), 0);
        end_line(std_output);
        check_io();
        stop(0);
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
}

TEST(FrameFaults, APipeWithoutReaderOnStandardOutputKillsNoRun) {
    static bool error_run;
    for (bool error : {true, false}) {
        error_run = error;
        auto result = run_function([] {
            int ends[2];
            if (pipe(ends) != 0 || dup2(ends[1], 1) != 1) _exit(98);
            close(ends[0]);
            close(ends[1]);
            start_program();
            write_text(std_output, short_string("lost"), 0);
            if (error_run) stop_with_error(207);
            stop(0); // the write-out is refused: a broken pipe is no listed error
        });
        int code = error ? 207 : 162;
        EXPECT_EQ(result.status, code) << "not a death by signal";
        EXPECT_TRUE(is_one_line(result.err)) << result.err;
    }
}

TEST(FrameFaults, AFileSizeLimitIsAFullDisk) {
    auto result = run_function([] {
        rlimit limit{};
        if (getrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(98);
        limit.rlim_cur = 300;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(98);
        start_program();
        static text_channel out;
        open_write(out, short_string("big.txt"));
        check_io();
        write_text(out, short_string(std::string(255, 'x')), 0);
        write_text(out, short_string(std::string(255, 'y')), 0);
        end_line(out);
        check_io();
        stop(0);
    });
    EXPECT_EQ(result.status, 101) << "not a death by signal";
    EXPECT_TRUE(is_error_report(result.out, 101)) << result.out;
    EXPECT_EQ(result.file("big.txt")->size(), 300u);
    EXPECT_NE(result.err.find(std::strerror(EFBIG)), std::string::npos)
        << "the system's own words: " << result.err;
}

#endif

} // namespace
