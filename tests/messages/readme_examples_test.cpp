// The examples of the README's "Input files" run as written: each input, in
// the line ends it names, gives each program the answer shown under it, and
// standard error holds what is shown for it, or nothing.
#include <gtest/gtest.h>

#include <fstream>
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
struct marker {
    std::string kind, name;
    bool lf_alone = false;
    size_t rows = 0; // the block's last line repeated up to this many lines
};

bool parse_marker(const std::string &line, marker &m) {
    const std::string open = "<!-- ", close = " -->";
    if (line.rfind(open, 0) != 0 || line.size() < open.size() + close.size() ||
        line.compare(line.size() - close.size(), close.size(), close) != 0)
        return false;
    std::string inner = line.substr(open.size(), line.size() - open.size() - close.size());
    const size_t colon = inner.find(": ");
    if (colon == std::string::npos) return false;
    m = marker{inner.substr(0, colon), "", false, 0};
    std::string rest = inner.substr(colon + 2) + ", ";
    for (size_t start = 0, comma; (comma = rest.find(", ", start)) != std::string::npos; start = comma + 2) {
        const std::string part = rest.substr(start, comma - start);
        if (m.name.empty())
            m.name = part;
        else if (part == "LF line ends")
            m.lf_alone = true;
        else if (part.rfind("last line repeated to ", 0) == 0)
            m.rows = std::stoul(part.substr(22));
        else
            return false;
    }
    return m.kind == "input" || m.kind == "answer" || m.kind == "stderr";
}

std::vector<example> read_examples(const std::string &path) {
    std::ifstream readme(path);
    EXPECT_TRUE(readme.good()) << path;
    std::vector<example> examples;
    std::string line;
    while (std::getline(readme, line)) {
        marker m;
        if (!parse_marker(line, m)) continue;
        std::vector<std::string> block;
        while (std::getline(readme, line) && line.rfind("```", 0) != 0) {
        }
        while (std::getline(readme, line) && line.rfind("```", 0) != 0) block.push_back(line);
        if (m.kind == "input") {
            while (!block.empty() && block.size() < m.rows) block.push_back(block.back());
            const std::string line_end = m.lf_alone ? "\n" : "\r\n";
            example e{m.name, "", {}};
            for (const auto &l : block) e.input += l + line_end;
            examples.push_back(e);
        } else if (!examples.empty()) {
            if (m.kind == "answer") {
                answer a{m.name, "", ""};
                for (const auto &l : block) a.written += l + "\r\n";
                examples.back().answers.push_back(a);
            } else {
                for (auto &a : examples.back().answers)
                    if (a.program == m.name)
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
