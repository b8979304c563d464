// train_step end to end: answers, layouts of train.in, and the runs that stop.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/program_run.h"

namespace {

using test_support::is_error_report;
using test_support::run_program;

std::string answer_of(const std::string &input) {
    auto run = run_program("train_step", {{"train.in", input}});
    EXPECT_EQ(run.status, 0) << input << "\n" << run.out;
    EXPECT_EQ(run.out, "");
    return run.file("train.out").value_or("(no train.out)");
}

TEST(TrainStep, Answers) {
    struct {
        const char *input;
        const char *written;
    } cases[] = {
        // covered after 10,000 steps is 9.99999999470..., so one step more
        {"10\r\n1\r\n100 1\r\n", "    10.001\r\n"},
        // after 1,000 steps the clock is 1.00000000014733..., past 1
        {"1\r\n1\r\n10 1\r\n", "     1.000\r\n"},
        // step 1,000 ends just past the first segment and already moves
        {"3\r\n2\r\n1 0\r\n10 1\r\n", "     3.999\r\n"},
        // the loop runs once whatever the distance
        {"0\r\n1\r\n5 0\r\n", "     0.001\r\n"},
        {"-7\r\n1\r\n5 3\r\n", "     0.001\r\n"},
        // the input ends early: the missing speed reads as 0
        {"0\r\n1\r\n5", "     0.001\r\n"},
        // numbers after the last pair are never read
        {"10\r\n1\r\n100 1\r\nnot a number\r\n", "    10.001\r\n"},
        // two billion time units: the clock steps by 2^-9 there and meets the distance exactly
        {"2000000000\r\n1\r\n2147483647 1\r\n", "2000000000.000\r\n"},
    };
    for (const auto &c : cases) EXPECT_EQ(answer_of(c.input), c.written) << c.input;
}

// Inputs that must give the same answer as a tidy equivalent.
TEST(TrainStep, SameAnswer) {
    struct {
        const char *input;
        const char *same_as;
    } cases[] = {
        // layouts: the numbers are one stream
        {"10 1 100 1", "10\r\n1\r\n100 1\r\n"},
        {"10\r\n1\r\n100\r\n1\r\n", "10\r\n1\r\n100 1\r\n"},
        {"10\r1\r100 1\r", "10\r\n1\r\n100 1\r\n"},
        {"10\n1\n100 1\n", "10\r\n1\r\n100 1\r\n"},
        {"\t10\t1  100\t 1", "10\r\n1\r\n100 1\r\n"},
        // a first segment of duration 0 never supplies the speed
        {"3\r\n2\r\n0 5\r\n10 1\r\n", "3\r\n1\r\n10 1\r\n"},
        // an entry whose running sum is behind the clock is passed over
        {"5\r\n2\r\n-3 9\r\n10 1\r\n", "5\r\n1\r\n7 1\r\n"},
        // the running sum wraps in 32 bits: 2, -2147483647, 0, then 100
        {"20\r\n4\r\n2 1\r\n2147483647 9\r\n2147483647 9\r\n100 1\r\n", "20\r\n1\r\n100 1\r\n"},
        // 1000 segments fill the table
        {nullptr, "10\r\n1\r\n100 1\r\n"},
    };
    for (const auto &c : cases) {
        std::string input;
        if (c.input != nullptr) {
            input = c.input;
        } else {
            input = "10\r\n1000\r\n";
            for (int i = 0; i < 1000; ++i) input += "1 1\r\n";
        }
        EXPECT_EQ(answer_of(input), answer_of(c.same_as)) << input.substr(0, 60);
    }
}

// Runs that stop leave train.out as it was: 201 when the schedule has more
// than 1000 segments or the clock passes its end, 106 for a malformed number.
TEST(TrainStep, Stops) {
    struct {
        const char *input;
        int code;
    } cases[] = {
        {"10\r\n1001\r\nx\r\n", 201}, // refused before any pair is read
        {"10\r\n2147483647\r\n", 201},
        {"10\r\n0\r\n", 201},
        {"10\r\n-3\r\n5 1\r\n", 201},
        {"", 201},                     // everything reads as 0: no segment at all
        {"10\r\n1\r\n100 0\r\n", 201}, // never moves
        {"10\r\n1\r\n100", 201},       // the missing speed is 0
        {"1000\r\n1\r\n5 1\r\n", 201}, // the schedule's whole distance is short
        {"1\r\n1\r\n1 1\r\n", 201},    // reached only at a step ending past the schedule
        {"10\r\n1\r\n10 1\r\n", 201},
        {"10\r\n1\r\n100 -1\r\n", 201},
        {"1e3\r\n1\r\n10 1\r\n", 106},
        {"10\r\n1\r\n100 1.5\r\n", 106},
        {"10\r\n1\r\n100 2147483648\r\n", 106},
    };
    for (const auto &c : cases) {
        auto run = run_program("train_step", {{"train.in", c.input}, {"train.out", "old\r\n"}});
        EXPECT_EQ(run.status, c.code) << c.input;
        EXPECT_TRUE(is_error_report(run.out, c.code)) << c.input << "\n" << run.out;
        EXPECT_FALSE(run.err.empty()) << c.input;
        EXPECT_EQ(run.file("train.out"), "old\r\n") << c.input;
    }
}

TEST(TrainStep, MissingInput) {
    auto run = run_program("train_step", {});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(is_error_report(run.out, 2)) << run.out;
    EXPECT_FALSE(run.file("train.out").has_value());
}

} // namespace
