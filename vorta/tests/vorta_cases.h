// Table-driven end-to-end checks shared by the tests of both vorta programs.
#pragma once

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace vorta_test {

// "a b / c d" -> "a b\r\nc d\r\n": the answers as they are written down.
inline std::string lines(const std::string &slashed) {
    std::string text;
    std::istringstream parts(slashed);
    std::string part;
    while (std::getline(parts, part, '/')) {
        const auto first = part.find_first_not_of(' ');
        const auto last = part.find_last_not_of(' ');
        text += part.substr(first, last - first + 1) + "\r\n";
    }
    return text;
}

inline std::string repeated(const std::string &line, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += line + "\r\n";
    return text;
}

// A stale "vorta.out" stands in the folder before each run: an answer must
// replace it, a failure must leave it as it was.
const std::string stale_output = "old\r\n";

struct answer_case {
    std::string input;
    std::string expected;
};

inline void expect_answers(const std::string &program, const std::vector<answer_case> &cases) {
    for (const auto &c : cases) {
        const auto run =
            test_support::run_program(program, {{"vorta.in", c.input}, {"vorta.out", stale_output}});
        EXPECT_EQ(run.status, 0) << c.input;
        EXPECT_EQ(run.out, "") << c.input;
        EXPECT_EQ(run.file("vorta.out").value_or("(none)"), c.expected) << c.input;
    }
}

struct failure_case {
    std::string input;
    int code;
};

inline void expect_failures(const std::string &program, const std::vector<failure_case> &cases) {
    for (const auto &c : cases) {
        const auto run =
            test_support::run_program(program, {{"vorta.in", c.input}, {"vorta.out", stale_output}});
        EXPECT_EQ(run.status, c.code) << c.input;
        EXPECT_TRUE(test_support::is_error_report(run.out, c.code)) << c.input << ": " << run.out;
        EXPECT_FALSE(run.err.empty()) << c.input;
        EXPECT_EQ(run.file("vorta.out").value_or("(none)"), stale_output) << c.input;
    }
}

} // namespace vorta_test
