// The examples of the README's "Input files" run as written: each input, in
// the line ends it names, gives each program the answer shown under it, and
// standard error holds what is shown for it, or nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace {

struct answer {
    std::string program;
    std::string written;
    std::string err;
};

struct example {
    std::string file;
    std::string input;
    std::vector<answer> answers;
};

// The README marks each block with a comment before it:
//   <!-- input: train.in[, LF line ends][, last line repeated to N lines] -->
//   <!-- answer: PROGRAM -->   the output file, CR LF line ends
//   <!-- stderr: PROGRAM -->   standard error of that program's run
std::vector<example> read_examples(const std::string &path) {
    std::ifstream readme(path);
    EXPECT_TRUE(readme.good()) << path;
    const std::regex marker(
        R"(<!-- (input|answer|stderr): ([^,]+?)(, LF line ends)?(, last line repeated to (\d+) lines)? -->)");
    std::vector<example> examples;
    std::string line;
    while (std::getline(readme, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, marker)) continue;
        // The groups point into `line`, which the block below reuses.
        const std::string kind = m[1], name = m[2];
        const bool lf_alone = m[3].matched;
        const size_t rows = m[5].matched ? std::stoul(m[5]) : 0;
        std::vector<std::string> block;
        while (std::getline(readme, line) && line.rfind("```", 0) != 0) {
        }
        while (std::getline(readme, line) && line.rfind("```", 0) != 0) block.push_back(line);
        if (kind == "input") {
            while (!block.empty() && block.size() < rows) block.push_back(block.back());
            const std::string line_end = lf_alone ? "\n" : "\r\n";
            example e{name, "", {}};
            for (const auto &l : block) e.input += l + line_end;
            examples.push_back(e);
        } else if (!examples.empty()) {
            if (kind == "answer") {
                answer a{name, "", ""};
                for (const auto &l : block) a.written += l + "\r\n";
                examples.back().answers.push_back(a);
            } else {
                for (auto &a : examples.back().answers)
                    if (a.program == name)
                        for (const auto &l : block) a.err += l + "\n";
            }
        }
    }
    return examples;
}

TEST(ReadmeExamples, EveryProgramGivesTheAnswerShown) {
    const auto examples = read_examples(README_PATH);
    std::set<std::string> programs;
    bool warning_shown = false;
    for (const auto &e : examples) {
        const std::string output = e.file.substr(0, e.file.find('.')) + ".out";
        for (const auto &a : e.answers) {
            const auto run = test_support::run_program(a.program, {{e.file, e.input}});
            EXPECT_EQ(run.status, 0) << a.program << " on " << e.input;
            EXPECT_EQ(run.out, "") << a.program;
            EXPECT_EQ(run.err, a.err) << a.program << " on " << e.input;
            EXPECT_EQ(run.file(output).value_or("(none)"), a.written) << a.program << " on " << e.input;
            programs.insert(a.program);
            warning_shown = warning_shown || !a.err.empty();
        }
    }
    // A marker that no longer parses must not let an example drop out unseen.
    EXPECT_EQ(programs, (std::set<std::string>{"train_step", "train_segments", "vorta_ring", "vorta_search",
                                               "kesmo_flood", "kesmo_front"}));
    EXPECT_TRUE(warning_shown);
}

} // namespace
