// The six programs of this build give the native build's bytes on every
// shared input: exit status, standard output with the error location,
// standard error and every file they leave.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/agreement/agreement.h"

namespace {

using namespace agreement;

constexpr int shards = 4; // per program, so that CTest runs them side by side
constexpr int failures_shown = 10;

// A build whose runs are slow (each a fresh process under an emulator that
// starts slowly) compares a fixed share of the inputs: the examples and one
// in AGREEMENT_SAMPLE of the others, chosen by their own hash.
#ifndef AGREEMENT_SAMPLE
#define AGREEMENT_SAMPLE 1
#endif
constexpr int sample = AGREEMENT_SAMPLE;

bool sampled(const shared_input &shared) {
    return sample == 1 || shared.source.rfind("example ", 0) == 0 ||
           std::stoull(shared.key.substr(8), nullptr, 16) % sample == 0;
}

const std::vector<shared_input> &inputs() {
    static const std::vector<shared_input> all = shared_inputs();
    return all;
}

const reference &native() {
    static const reference entries = read_reference();
    return entries;
}

class ProgramAgreement : public testing::TestWithParam<std::tuple<std::string, int>> {};

TEST_P(ProgramAgreement, SameBytesAsTheNativeBuild) {
    const std::string program = std::get<0>(GetParam());
    const int shard = std::get<1>(GetParam());
    const std::string task = test_support::task_of(program);
    std::vector<const shared_input *> mine;
    std::vector<std::map<std::string, std::string>> files;
    int index = 0;
    for (const auto &shared : inputs()) {
        if (shared.input.task != task || !sampled(shared) || index++ % shards != shard) continue;
        mine.push_back(&shared);
        files.push_back(shared.input.files);
    }
    const std::vector<test_support::run_result> runs = test_support::run_programs(program, files);
    int failures = 0, compared = 0;
    for (size_t i = 0; i < mine.size(); ++i) {
        const shared_input &shared = *mine[i];
        const test_support::run_result &run = runs[i];
        ++compared;
        auto want = native().find(program_entry(program, shared));
        if (want != native().end() && want->second == test_support::hex64(outcome_digest(run))) continue;
        if (++failures > failures_shown) continue;
        ADD_FAILURE() << program << " on " << shared.source << " (" << describe(shared.input) << ") gave "
                      << describe(run)
                      << (want == native().end() ? ": the reference has no entry for this input"
                                                 : ": not the native build's bytes")
                      << " (after an intended change in the native build: " << regenerate_command << ")";
    }
    EXPECT_EQ(failures, 0) << "of " << compared << " inputs";
    if (sample > 1) std::printf("%d inputs compared, a sample of one in %d\n", compared, sample);
    EXPECT_GT(compared, 100 / sample) << "too few shared inputs";
}

const std::vector<std::string> programs = {"train_step",   "train_segments", "vorta_ring",
                                           "vorta_search", "kesmo_flood",    "kesmo_front"};

INSTANTIATE_TEST_SUITE_P(Shards, ProgramAgreement,
                         testing::Combine(testing::ValuesIn(programs), testing::Range(0, shards)),
                         [](const auto &info) {
                             return std::get<0>(info.param) + "_" + std::to_string(std::get<1>(info.param));
                         });

// An entry that no input reaches any longer means the reference was not
// written for the inputs of this source tree.
TEST(ProgramAgreementReference, HasAnEntryForEachRunAndNoOther) {
    std::set<std::string> runs;
    for (const auto &shared : inputs())
        for (const auto &program : test_support::programs_of(shared.input.task))
            runs.insert(program_entry(program, shared));
    int stale = 0;
    for (const auto &[what, digest] : native())
        if (what.rfind("arithmetic ", 0) != 0 && runs.count(what) == 0) ++stale;
    int missing = 0;
    for (const auto &run : runs) missing += native().count(run) == 0;
    EXPECT_EQ(stale, 0) << "entries for inputs no longer run; regenerate: " << regenerate_command;
    EXPECT_EQ(missing, 0) << "inputs without an entry; regenerate: " << regenerate_command;
}

} // namespace
