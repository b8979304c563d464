#include "vorta/vorta_ring.cpp"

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

TEST(VortaRing, Answers) {
    expect_answers("vorta_ring",
                   {
                       {"3 3", lines("1 0 / 1 0 / 1 0")},
                       {"3 4", lines("1 1 / 0 1 / 1 0")},
                       {"3 5", lines("1 1 / 1 0 / 2 0")},
                       {"3 6", lines("2 0 / 2 0 / 2 0")},
                       {"4 10", lines("2 1 / 1 1 / 2 0 / 3 0")},
                       {"6 13", lines("2 1 / 1 1 / 1 1 / 1 1 / 1 1 / 2 0")},
                       {"5 35", repeated("7 0", 5)},
                       {"1000 1001", "1 1\r\n" + repeated("0 1", 998) + "1 0\r\n"},
                       {"1000 1000", repeated("1 0", 1000)},
                       // The largest total that three nodes take: k = 715827882, nothing on the links.
                       {"3 2147483646", repeated("715827882 0", 3)},
                       // Layout of the two numbers does not matter, and nothing after them is read.
                       {"4\r\n10\r\n", lines("2 1 / 1 1 / 2 0 / 3 0")},
                       {"\t4\r\n\r\n  10", lines("2 1 / 1 1 / 2 0 / 3 0")},
                       {"4 10 and then some text 12abc\r\n", lines("2 1 / 1 1 / 2 0 / 3 0")},
                       {"$4 $A", lines("2 1 / 1 1 / 2 0 / 3 0")},
                       // "NO": fewer units than nodes, or fewer than three nodes.
                       {"2 100", "NO\r\n"},
                       {"3 2", "NO\r\n"},
                       {"-5 10", "NO\r\n"},
                       {"-2147483648 -2147483648", "NO\r\n"},
                       {"0 0", "NO\r\n"},
                       {"", "NO\r\n"},
                       {"5", "NO\r\n"},
                       // Limits are looked at only when the answer is not "NO".
                       {"1001 5", "NO\r\n"},
                       {"2 2147483647", "NO\r\n"},
                   });
}

// Input beyond the tables or beyond the longint range of N*k is refused
// before "vorta.out" is touched; so are files that cannot be read.
TEST(VortaRing, Failures) {
    expect_failures("vorta_ring", {
                                      {"1001 1001", 201},
                                      {"1001 2000", 201},
                                      {"32767 2147483647", 201},
                                      {"2147483647 2147483647", 201},
                                      {"3 2147483647", 201}, // 3 * 715827883 does not fit
                                      {"4 2147483645", 201}, // 4 * 536870912 = 2^31
                                      {"1000 2147483001", 201},
                                      {"12abc 3", 106},
                                      {"3 1.5", 106},
                                      {"3 2147483648", 106},
                                  });
    const auto missing = test_support::run_program("vorta_ring", {{"vorta.out", stale_output}});
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(test_support::is_error_report(missing.out, 2));
    EXPECT_EQ(missing.file("vorta.out").value_or("(none)"), stale_output);
    // The largest multiple of N that fits is still answered.
    const auto largest = test_support::run_program("vorta_ring", {{"vorta.in", "1000 2147483000"}});
    EXPECT_EQ(largest.status, 0);
    EXPECT_EQ(largest.file("vorta.out").value_or(""), repeated("2147483 0", 1000));
}

// The direct ceil(M/N) against the counting search it replaces.
TEST(VortaRing, FindLevelMatchesCountingSearch) {
    for (textio::longint n = 3; n <= 40; ++n) {
        for (textio::longint m = n; m <= 2000; ++m) {
            textio::longint k = 0;
            do ++k;
            while (n * k < m);
            vorta_ring::node_count = n;
            vorta_ring::unit_total = m;
            textio::longint links = -1, level = -1;
            vorta_ring::find_level(links, level);
            ASSERT_EQ(level, k) << n << " " << m;
            ASSERT_EQ(links, k * n - m) << n << " " << m;
        }
    }
}

std::vector<std::pair<int64_t, int64_t>> parse_pairs(const std::string &text) {
    std::vector<std::pair<int64_t, int64_t>> pairs;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line, '\n')) {
        EXPECT_TRUE(!line.empty() && line.back() == '\r');
        std::istringstream fields(line);
        int64_t node = 0, link = 0;
        fields >> node >> link;
        pairs.emplace_back(node, link);
    }
    return pairs;
}

// Every answer within the limits: each node's own value plus its two links is
// k = ceil(M/N), the links carry 0 or 1, and all 2N numbers add up to M.
TEST(VortaRing, EveryNodeSeesTheLevel) {
    std::mt19937 random(20261220);
    std::vector<std::pair<int64_t, int64_t>> cases = {{3, 3}, {1000, 1000}, {1000, 1999}, {999, 2147482647}};
    for (int i = 0; i < 150; ++i) {
        const int64_t n = std::uniform_int_distribution<int64_t>(3, 1000)(random);
        const int64_t largest = n * (INT32_MAX / n);
        // Half small totals, where the links matter most, half over the whole range.
        const int64_t top = i % 2 == 0 ? std::min<int64_t>(largest, 3 * n) : largest;
        cases.emplace_back(n, std::uniform_int_distribution<int64_t>(n, top)(random));
    }
    for (const auto &[n, m] : cases) {
        const std::string input = std::to_string(n) + " " + std::to_string(m);
        const auto run = test_support::run_program("vorta_ring", {{"vorta.in", input}});
        ASSERT_EQ(run.status, 0) << input;
        const auto pairs = parse_pairs(run.file("vorta.out").value_or(""));
        ASSERT_EQ(static_cast<int64_t>(pairs.size()), n) << input;
        const int64_t k = (m + n - 1) / n;
        int64_t sum = 0;
        for (int64_t i = 0; i < n; ++i) {
            const int64_t left = pairs[(i + n - 1) % n].second;
            const auto [own, right] = pairs[i];
            ASSERT_TRUE(right == 0 || right == 1) << input << " line " << i + 1;
            ASSERT_GE(own, 0) << input << " line " << i + 1;
            ASSERT_EQ(own + left + right, k) << input << " line " << i + 1;
            sum += own + right;
        }
        ASSERT_EQ(sum, m) << input;
    }
}

} // namespace
