// train_segments end to end: the pass's rules, 16-bit numbers, header lines,
// layouts of train.in, and the runs that stop.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/program_run.h"

namespace {

using test_support::is_error_report;
using test_support::run_program;

TEST(TrainSegments, Answers) {
    struct {
        const char *input;
        const char *written;
    } cases[] = {
        {"10\r\n1\r\n5 4\r\n", " 2.50000000000000E+0000\r\n"},
        // slower than the pair before: adds
        {"10\r\n2\r\n5 4\r\n5 2\r\n", " 7.50000000000000E+0000\r\n"},
        // faster, or as fast: adds nothing
        {"10\r\n2\r\n5 2\r\n5 4\r\n", " 5.00000000000000E+0000\r\n"},
        {"10\r\n2\r\n2 5\r\n4 5\r\n", " 2.00000000000000E+0000\r\n"},
        // a stop adds its duration; the pair after it adds (10 - 2 * 3) / 2
        {"10\r\n2\r\n3 0\r\n5 2\r\n", " 5.00000000000000E+0000\r\n"},
        // 3 * 4 is not below 10
        {"10\r\n2\r\n4 0\r\n1 3\r\n", " 4.00000000000000E+0000\r\n"},
        {"10\r\n4\r\n1 2\r\n1 0\r\n1 0\r\n1 1\r\n", " 1.60000000000000E+0001\r\n"},
        // a first speed above 1000 is not slower than nothing
        {"10\r\n1\r\n5 1001\r\n", " 0.00000000000000E+0000\r\n"},
        {"10\r\n1\r\n5 1000\r\n", " 1.00000000000051E-0002\r\n"}, // six bytes of 0.01
        // the six-byte value of 10 / 3, not the extended one
        {"10\r\n1\r\n5 3\r\n", " 3.33333333333212E+0000\r\n"},
        // negative speeds: 10 / -4, and 10 / -1 after a stop
        {"10\r\n1\r\n5 -4\r\n", "-2.50000000000000E+0000\r\n"},
        {"10\r\n2\r\n0 0\r\n9 -1\r\n", "-1.00000000000000E+0001\r\n"},
        // 256 * 256 wraps to 0 in 16 bits
        {"100\r\n2\r\n256 0\r\n1 256\r\n", " 2.56390625000000E+0002\r\n"},
        // numbers keep their low 16 bits: 65546 is 10, 65537 is 1, 65535 is -1
        {"65546\r\n65537\r\n5 4\r\n", " 2.50000000000000E+0000\r\n"},
        {"10\r\n1\r\n65535 0\r\n", "-1.00000000000000E+0000\r\n"},
        // no pairs
        {"10\r\n0\r\n5 4\r\n", " 0.00000000000000E+0000\r\n"},
        {"10\r\n-5\r\n5 4\r\n", " 0.00000000000000E+0000\r\n"},
        // the file ends early: the missing pairs are stops of duration 0
        {"10\r\n32767\r\n", " 0.00000000000000E+0000\r\n"},
        {"10\r\n3\r\n5 0\r\n", " 5.00000000000000E+0000\r\n"},
        // numbers after the last pair are never read
        {"10\r\n1\r\n5 4\r\n1.5\r\n", " 2.50000000000000E+0000\r\n"},
    };
    for (const auto &c : cases) {
        auto run = run_program("train_segments", {{"train.in", c.input}});
        EXPECT_EQ(run.status, 0) << c.input << "\n" << run.out;
        EXPECT_EQ(run.file("train.out"), c.written) << c.input;
    }
}

// The header takes one number from each of its two lines and skips the rest
// of them; the pairs are a stream of tokens.
TEST(TrainSegments, Layouts) {
    const char *two_and_a_half = " 2.50000000000000E+0000\r\n";
    const char *zero = " 0.00000000000000E+0000\r\n";
    struct {
        const char *input;
        const char *written;
    } cases[] = {
        {"10 junk\r\n1 more junk\r\n5 4", two_and_a_half},
        {"10\r\n1\r\n5\r\n4\r\n", two_and_a_half}, // one number per line
        {"10\r1\r5 4\r", two_and_a_half},          // CR only
        {"10\r\n1\r\n5\t4", two_and_a_half},
        // distance and count on one line: 5 is the count, all five pairs read as (0, 0)
        {"10 1\r\n5 4\r\n", zero},
        {"10 1 5 4", zero},     // all on one line: nothing after the distance
        {"10\n1\n5 4\n", zero}, // LF only: no line end, so the header skips it all
    };
    for (const auto &c : cases) {
        auto run = run_program("train_segments", {{"train.in", c.input}});
        EXPECT_EQ(run.status, 0) << c.input;
        EXPECT_EQ(run.file("train.out"), c.written) << c.input;
    }
}

TEST(TrainSegments, Stops) {
    struct {
        const char *input;
        int code;
    } cases[] = {
        {"1e3\r\n1\r\n5 4\r\n", 106},
        {"10\r\n1\r\n5 x\r\n", 106},
        {"10\r\n2\r\n5 4\r\n$\r\n", 106},
    };
    for (const auto &c : cases) {
        auto run = run_program("train_segments", {{"train.in", c.input}, {"train.out", "old\r\n"}});
        EXPECT_EQ(run.status, c.code) << c.input;
        EXPECT_TRUE(is_error_report(run.out, c.code)) << c.input << "\n" << run.out;
        EXPECT_FALSE(run.err.empty()) << c.input;
        EXPECT_EQ(run.file("train.out"), "old\r\n") << c.input;
    }
    auto missing = run_program("train_segments", {});
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(is_error_report(missing.out, 2)) << missing.out;
    EXPECT_FALSE(missing.file("train.out").has_value());
}

} // namespace
