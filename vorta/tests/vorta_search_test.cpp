#include "vorta/vorta_search.cpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "vorta/tests/vorta_cases.h"

namespace {

using namespace vorta_test;

TEST(VortaSearch, Answers) {
    expect_answers("vorta_search",
                   {
                       {"3 3", lines("1 0 / 1 0 / 1 0")},
                       {"3 4", lines("1 0 / 1 0 / 0 1")}, // the mark at link 5 lies beyond node 3
                       {"3 5", lines("2 0 / 1 1 / 1 0")},
                       {"3 6", lines("2 0 / 2 0 / 2 0")},
                       {"5 8", lines("2 0 / 1 1 / 1 0 / 1 1 / 1 0")},
                       {"5 6", lines("1 0 / 1 0 / 0 1 / 0 0 / 0 1")},
                       {"4 7", lines("2 0 / 2 0 / 1 1 / 1 0")},
                       {"2 5", lines("2 1 / 2 0")},
                       {"1 5", lines("5 0")},
                       // The node count keeps its low 16 bits.
                       {"65539 3", lines("1 0 / 1 0 / 1 0")},
                       {"-65533 3", lines("1 0 / 1 0 / 1 0")},
                       // 16-bit products and quotients wrap; the remainder's low bits stay right.
                       {"1000 500000", repeated("500 0", 1000)},
                       {"1 40000", lines("-25536 0")},
                       {"1 2147483647", lines("-1 0")},
                       // Layout of the two numbers does not matter, and nothing after them is read.
                       {"5\r\n8\r\n", lines("2 0 / 1 1 / 1 0 / 1 1 / 1 0")},
                       {"  5\t\r\n\r\n8 and more 1.5 text", lines("2 0 / 1 1 / 1 0 / 1 1 / 1 0")},
                       // "no": too few units for the nodes.
                       {"2 1", "no\r\n"},
                       {"3 2", "no\r\n"},
                       {"3 -7", "no\r\n"},
                       // Negative node counts end in the first step: no even split, then N < 1 ...
                       {"-3 -10", "no\r\n"},
                       // ... or an even split whose empty table is then replaced by "no".
                       {"-3 -9", "no\r\n"},
                       {"-1 5", "no\r\n"},
                       {"-2 -2147483648", "no\r\n"},
                       {"-3 -2147483648", "no\r\n"},
                       // 2T + S wraps past the largest longint, where no multiple of 13 comes
                       // for 21 steps: the search runs past N and ends with "no".
                       {"13 2147483638", "no\r\n"},
                   });
}

// Every failure leaves "vorta.out" as it was.
TEST(VortaSearch, Failures) {
    expect_failures("vorta_search",
                    {
                        // A node count of 0, and the most negative total over -1: division faults.
                        {"0 7", 200},
                        {"", 200},
                        {"65536 7", 200},
                        {"-1 -2147483648", 200},
                        // More nodes than the tables hold.
                        {"1001 1001", 201},
                        {"32767 32770", 201}, // after the longest search there is
                                              // An odd link count of 3 or more would never end the search.
                        {"4 5", 201},
                        {"5 7", 201},
                        {"6 9", 201},
                        {"3 2147483647", 201}, // T = 3 after 2T + S wraps
                                               // Malformed numbers.
                        {"12abc 3", 106},
                        {"3 1e3", 106},
                        {"3 2147483648", 106},
                    });
    const auto missing = test_support::run_program("vorta_search", {});
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(test_support::is_error_report(missing.out, 2));
    EXPECT_FALSE(missing.file("vorta.out").has_value());
    const auto zero = test_support::run_program("vorta_search", {{"vorta.in", "0 7"}});
    EXPECT_EQ(zero.status, 200);
    EXPECT_FALSE(zero.file("vorta.out").has_value());
}

// An independent model of a whole run, in 64-bit arithmetic: the exit status
// and the contents of "vorta.out".
struct model_answer {
    int status;
    std::string output;
};

model_answer model(int64_t n, int64_t total) {
    if (n == 0) return {200, ""};
    if (total / n < 1) return {0, "no\r\n"};
    int64_t links = 0;
    while (true) {
        if ((2 * links + total) % n == 0) {
            if (links % 2 == 1 && links >= 3) return {201, ""};
            if (n > 1000) return {201, ""};
            const int64_t base = total / n, remainder = total % n;
            std::string output;
            for (int64_t i = 1; i <= n; ++i) {
                const bool marked = i > remainder && (i - remainder) % 2 == 1 && i < remainder + 2 * links;
                output +=
                    std::to_string(i <= remainder ? base + 1 : base) + " " + (marked ? "1" : "0") + "\r\n";
            }
            return {0, n < links ? "no\r\n" : output};
        }
        --total;
        ++links;
        if (n < links) return {0, "no\r\n"};
    }
}

TEST(VortaSearch, MatchesModel) {
    for (int64_t n = -3; n <= 10; ++n) {
        for (int64_t total = -10; total <= 30; ++total) {
            const std::string input = std::to_string(n) + " " + std::to_string(total);
            const auto run = test_support::run_program("vorta_search", {{"vorta.in", input}});
            const auto want = model(n, total);
            ASSERT_EQ(run.status, want.status) << input;
            if (want.status == 0) {
                ASSERT_EQ(run.file("vorta.out").value_or("(none)"), want.output) << input;
            }
        }
    }
}

// The even split through extended division against the remainder.
TEST(VortaSearch, SplitsEvenlyExactlyWhenTheNodesDivide) {
    using textio::integer;
    using textio::longint;
    textio::start_reals();
    struct split_case {
        longint links, total;
        integer nodes;
    };
    std::vector<split_case> cases = {
        {0, INT32_MIN, 1},
        {0, INT32_MIN, -32768},
        {0, INT32_MIN, 32767},
        {0, INT32_MAX, 32767},
        {0, INT32_MAX, -1},
        {0, INT32_MAX, 7},
        {0, INT32_MIN + 1, -1},
        {0, 2147450880, 32768 - 1},
        {0, 2147450879, 32767},
        {1, INT32_MAX, 2},
        {1, INT32_MAX, 3}, // 2T + S wraps to INT32_MIN + 1
        {1073741824, 0, 2},
        {0, -6, -3},
        {0, -7, -3},
        {0, 0, 5},
    };
    std::mt19937 random(5);
    for (int i = 0; i < 2000; ++i) {
        const longint total = static_cast<longint>(random());
        integer nodes = static_cast<integer>(random());
        if (nodes == 0 || nodes == -1) nodes = 3;
        // Every tenth a multiple, so both answers are well represented.
        const longint multiple = static_cast<longint>((total / nodes) * nodes);
        cases.push_back({static_cast<longint>(random() % 1000), i % 10 == 0 ? multiple : total, nodes});
    }
    for (const auto &c : cases) {
        vorta_search::link_count = c.links;
        vorta_search::unit_total = c.total;
        vorta_search::node_count = c.nodes;
        const auto n =
            static_cast<longint>(2 * static_cast<uint32_t>(c.links) + static_cast<uint32_t>(c.total));
        ASSERT_EQ(vorta_search::splits_evenly(), int64_t{n} % c.nodes == 0)
            << c.links << " " << c.total << " " << c.nodes;
    }
}

TEST(VortaSearch, EvenTestThroughExtended) {
    textio::start_reals();
    for (textio::longint value : {0, 1, 2, 3, -1, -2, -3, 998, 999, INT32_MAX, INT32_MAX - 1, INT32_MIN}) {
        EXPECT_EQ(vorta_search::is_even(value), value % 2 == 0) << value;
    }
}

} // namespace
