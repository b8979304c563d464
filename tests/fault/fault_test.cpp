// The six programs under refused, retried, short and interrupted system
// calls, run as copies linked with the fault shim. A clean run lists the
// calls a program makes; each row then changes one of them and checks how
// the run ends: its status, report, line on standard error and output file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace {

using test_support::is_error_report;
using test_support::run_result;

struct program_case {
    const char *name;
    const char *input_name;
    std::string input;
    const char *output_name;
    // The last calls of a clean run that the end sequence makes: closing the
    // input file that standard input was bound to.
    size_t end_sequence_calls;
};

// More than one block of input for each task, so that reads are refilled.
std::string train_input() {
    std::string text = "200\r\n40\r\n";
    for (int i = 0; i < 40; ++i) text += i % 10 == 9 ? "1 0\r\n" : "2 3\r\n";
    return text;
}

// One qualifying cell, so kesmo_front creates its output once.
std::string kesmo_input() {
    std::string text;
    for (int r = 1; r <= 41; ++r) {
        for (int c = 1; c <= 45; ++c) text += r == 5 && c == 6 ? '4' : r == 41 && c == 45 ? '2' : '1';
        text += "\r\n";
    }
    return text;
}

const std::vector<program_case> &programs() {
    // vorta's answer for 143 nodes fills several blocks of output.
    static const std::vector<program_case> cases = {
        {"train_step", "train.in", train_input(), "train.out", 1},
        {"train_segments", "train.in", train_input(), "train.out", 0},
        {"vorta_ring", "vorta.in", "143 284\r\n", "vorta.out", 1},
        {"vorta_search", "vorta.in", "143 284\r\n", "vorta.out", 0},
        {"kesmo_flood", "kesmo.in", kesmo_input(), "kesmo.out", 1},
        {"kesmo_front", "kesmo.in", kesmo_input(), "kesmo.out", 0},
    };
    return cases;
}

const program_case &program_named(const std::string &name) {
    for (const program_case &p : programs())
        if (p.name == name) return p;
    throw std::invalid_argument(name);
}

// What the program finds in place of its output file; no run writes it.
const std::string stale_output = "stale\r\n";

std::string faulty(const std::string &program) {
    return std::string(FAULTY_PROGRAM_FOLDER) + "/" + program + "_faulty";
}

// Runs the faulty copy of `p` in a fresh folder under `plan` (see the shim),
// with its input, or none, and a stale output file.
run_result run_planned(const program_case &p, const std::string &plan, bool with_input = true,
                       const char *trace = nullptr) {
    std::map<std::string, std::string> files{{p.output_name, stale_output}};
    if (with_input) files[p.input_name] = p.input;
    setenv("TEXTIO_FAULTS", plan.c_str(), 1);
    if (trace != nullptr) setenv("TEXTIO_FAULT_TRACE", trace, 1);
    run_result result = test_support::run_program(faulty(p.name), files);
    unsetenv("TEXTIO_FAULTS");
    unsetenv("TEXTIO_FAULT_TRACE");
    return result;
}

bool is_one_line(const std::string &text) {
    return !text.empty() && text.back() == '\n' && std::count(text.begin(), text.end(), '\n') == 1;
}

// One system call of a clean run: its kind, its file name or handle, and
// its place among the calls of its kind (from 1).
struct system_call {
    std::string kind;
    std::string argument;
    int ordinal;
};

// The number the README gives a refused call, by errno and by direction.
struct refusal {
    const char *error;
    int on_read;
    int on_write;
    int otherwise;
};
constexpr refusal refusals[] = {
    {"EIO", 161, 160, 162},   {"ENOSPC", 101, 101, 101}, {"EFBIG", 101, 101, 101},  {"EACCES", 5, 5, 5},
    {"EMFILE", 4, 4, 4},      {"ENXIO", 152, 152, 152},  {"ENODEV", 152, 152, 152}, {"EROFS", 150, 150, 150},
    {"EXDEV", 162, 162, 162}, // in no row of the table: any other refusal
};

class Faults : public testing::TestWithParam<const char *> {
  protected:
    void SetUp() override {
        program = &program_named(GetParam());
        run_result clean_run = run_planned(*program, "", true, ".trace");
        ASSERT_EQ(clean_run.status, 0) << clean_run.out << clean_run.err;
        ASSERT_EQ(clean_run.err, "");
        clean = clean_run.file(program->output_name).value_or("");
        run_result real = test_support::run_program(program->name, {{program->input_name, program->input}});
        ASSERT_EQ(real.file(program->output_name), clean) << "the copy answers as the program does";

        std::istringstream trace(clean_run.file(".trace").value_or(""));
        std::map<std::string, int> seen;
        for (std::string kind, argument; trace >> kind >> argument;)
            calls.push_back({kind, argument, ++seen[kind]});
        // The rows assume one creation of the output file: then whatever a
        // broken run leaves in it is a prefix of the clean run's file.
        ASSERT_EQ(seen["ftruncate"], 1);
        truncated_at =
            static_cast<size_t>(std::find_if(calls.begin(), calls.end(),
                                             [](const system_call &c) { return c.kind == "ftruncate"; }) -
                                calls.begin());
        ASSERT_GT(calls.size(), program->end_sequence_calls);
    }

    static std::string plan(const system_call &call, const std::string &action) {
        return call.kind + ":" + std::to_string(call.ordinal) + ":" + action;
    }

    void expect_clean(const run_result &run, const std::string &plan) const {
        EXPECT_EQ(run.status, 0) << plan << "\n" << run.out << run.err;
        EXPECT_EQ(run.out, "") << plan;
        EXPECT_EQ(run.err, "") << plan;
        EXPECT_EQ(run.file(program->output_name), clean) << plan;
    }

    // A run stopped at call `index` (after it, when `made`) has not touched
    // its output file if it had not emptied it yet.
    void expect_untouched_before_emptied(const run_result &run, size_t index, bool made,
                                         const std::string &plan) const {
        if (index < truncated_at || (index == truncated_at && !made)) {
            EXPECT_EQ(run.file(program->output_name), stale_output) << plan;
        }
    }

    const program_case *program = nullptr;
    std::vector<system_call> calls;
    std::string clean;
    size_t truncated_at = 0;
};

TEST_P(Faults, RefusedCallsEndWithTheirNumberAndOneReport) {
    for (size_t i = 0; i < calls.size(); ++i) {
        const system_call &call = calls[i];
        for (const refusal &r : refusals) {
            std::string what = plan(call, r.error);
            run_result run = run_planned(*program, what);
            if (call.kind == "fstat" && call.argument.size() == 1 && call.argument[0] <= '2') {
                // Only asks whether a standard handle is a device: no answer is "no".
                expect_clean(run, what);
                continue;
            }
            int code = call.kind == "read" ? r.on_read : call.kind == "write" ? r.on_write : r.otherwise;
            EXPECT_EQ(run.status, code) << what;
            EXPECT_TRUE(is_error_report(run.out, code)) << what << ": " << run.out;
            EXPECT_TRUE(is_one_line(run.err)) << what << ": " << run.err;
            expect_untouched_before_emptied(run, i, false, what);
        }
    }
}

TEST_P(Faults, InterruptedBusyAndShortCallsChangeNothing) {
    for (const system_call &call : calls) {
        std::vector<std::string> actions = {"EINTR", "EAGAIN"};
        if (call.kind == "read" || call.kind == "write") actions.push_back("short");
        for (const std::string &action : actions)
            expect_clean(run_planned(*program, plan(call, action)), plan(call, action));
    }
}

TEST_P(Faults, ABreakEndsWith255AndLeavesAPrefixUnlessTheEndHasBegun) {
    for (size_t i = 0; i < calls.size(); ++i) {
        std::string what = plan(calls[i], "break");
        run_result run = run_planned(*program, what);
        if (i + program->end_sequence_calls >= calls.size()) {
            expect_clean(run, what);
            continue;
        }
        EXPECT_EQ(run.status, 255) << what;
        EXPECT_EQ(run.out, "") << what;
        EXPECT_EQ(run.err, "") << what;
        expect_untouched_before_emptied(run, i, true, what);
        // Bytes the system was given leave the buffer first: none is written twice.
        std::string left = run.file(program->output_name).value_or("");
        if (i >= truncated_at) {
            EXPECT_EQ(clean.substr(0, left.size()), left) << what << ": not a prefix of the clean output";
        }
    }
}

// A write to a disk file that takes nothing and reports nothing leaves the
// bytes unwritten: the disk is full, in the system's own words for that.
TEST_P(Faults, AWriteThatTakesNothingIsAFullDisk) {
    int writes = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].kind != "write") continue;
        ++writes;
        std::string what = plan(calls[i], "nothing");
        run_result run = run_planned(*program, what);
        EXPECT_EQ(run.status, 101) << what;
        EXPECT_TRUE(is_error_report(run.out, 101)) << what << ": " << run.out;
        EXPECT_TRUE(is_one_line(run.err)) << what << ": " << run.err;
        EXPECT_NE(run.err.find(std::string(program->output_name) + ": " + std::strerror(ENOSPC) +
                               " (run-time error 101)"),
                  std::string::npos)
            << what << ": " << run.err;
        expect_untouched_before_emptied(run, i, false, what);
    }
    EXPECT_GT(writes, 0);
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, Faults,
                         testing::Values("train_step", "train_segments", "vorta_ring", "vorta_search",
                                         "kesmo_flood", "kesmo_front"),
                         [](const testing::TestParamInfo<const char *> &info) {
                             return std::string(info.param);
                         });

// Faults that need two calls to meet, or a run without its input.
TEST(FaultCombinations, EndAsTheRulesSay) {
    struct {
        const char *what;
        const char *program;
        bool with_input;
        const char *plan;
        int status;
        bool report;
    } cases[] = {
        // kesmo_flood's one write is the write-out of its output at close.
        {"a refused close outweighs the failed write-out of the same close", "kesmo_flood", true,
         "write:1:ENOSPC,close:1:EIO", 162, true},
        {"a break while the report is written", "vorta_ring", false, "write:1:break", 2, true},
        {"a break while the line on standard error is written", "vorta_ring", false, "write:2:break", 2,
         true},
        {"a second break in a break's end sequence", "vorta_ring", true, "read:1:break,close:1:break", 255,
         false},
        {"an open that keeps saying it would block", "vorta_ring", true, "open:*:EAGAIN", 162, true},
        {"a close that keeps saying it would block", "kesmo_front", true, "close:*:EAGAIN", 162, true},
    };
    for (const auto &c : cases) {
        run_result run = run_planned(program_named(c.program), c.plan, c.with_input);
        EXPECT_EQ(run.status, c.status) << c.what;
        if (c.report) {
            EXPECT_TRUE(is_error_report(run.out, c.status)) << c.what << ": " << run.out;
            EXPECT_TRUE(is_one_line(run.err)) << c.what << ": " << run.err;
        } else {
            EXPECT_EQ(run.out + run.err, "") << c.what;
        }
    }
}

} // namespace
