// The programs run inside this process (textio/programs.h) give the bytes
// the programs started as processes give on every shared input of the
// agreement (their digests in the reference): exit status, standard output,
// standard error and every file left, names included. Thousands of runs one
// after the other in one process, so a state a run leaves behind shows too.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/resource.h>
#include <sys/stat.h>

#include "tests/agreement/agreement.h"
#include "textio/programs.h"

namespace {

using namespace agreement;

constexpr int failures_shown = 10;

const std::vector<shared_input> &inputs() {
    static const std::vector<shared_input> all = shared_inputs();
    return all;
}

uint64_t digest_of(const textio::program_run &run) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const textio::program_file &file : run.files) files.emplace_back(file.name, file.bytes);
    return outcome_digest(run.status, run.standard_output, run.standard_error, files);
}

class EmbeddedAgreement : public testing::TestWithParam<std::string> {};

TEST_P(EmbeddedAgreement, SameBytesAsTheProgramsAsProcesses) {
    const std::string program = GetParam();
    static const reference native = read_reference();
    int failures = 0, compared = 0;
    for (const shared_input &shared : inputs()) {
        if (shared.input.task != test_support::task_of(program)) continue;
        std::vector<textio::program_file> folder;
        for (const auto &[name, bytes] : shared.input.files) folder.push_back({name, bytes});
        textio::program_run run;
        ASSERT_TRUE(textio::run_program_in(program, folder, run));
        ++compared;
        auto want = native.find(program_entry(program, shared));
        if (want != native.end() && want->second == test_support::hex64(digest_of(run))) continue;
        if (++failures <= failures_shown)
            ADD_FAILURE() << program << " on " << shared.source << " (" << describe(shared.input)
                          << ") gave status " << run.status
                          << (want == native.end() ? " (no entry)" : " (another digest)")
                          << ", standard output \"" << run.standard_output << "\", standard error \""
                          << run.standard_error << "\"";
    }
    EXPECT_EQ(failures, 0) << "of " << compared << " inputs";
    EXPECT_GT(compared, 100);
}

INSTANTIATE_TEST_SUITE_P(Programs, EmbeddedAgreement,
                         testing::Values("train_step", "train_segments", "vorta_ring", "vorta_search",
                                         "kesmo_flood", "kesmo_front"));

// A creation mask that takes the owner's write permission refuses
// kesmo_front's second creation of its output, inside as on disk.
TEST(EmbeddedRun, TheCreationMaskActsAsOnDisk) {
    auto example = std::find_if(inputs().begin(), inputs().end(), [](const shared_input &shared) {
        return shared.input.task == "kesmo" && shared.source.rfind("example ", 0) == 0;
    });
    ASSERT_NE(example, inputs().end());
    std::vector<textio::program_file> folder;
    for (const auto &[name, bytes] : example->input.files) folder.push_back({name, bytes});
    const mode_t mask = umask(0222);
    const test_support::run_result on_disk = test_support::run_program("kesmo_front", example->input.files);
    textio::program_run inside;
    const bool ran = textio::run_program_in("kesmo_front", folder, inside);
    umask(mask);
    ASSERT_TRUE(ran);
    EXPECT_EQ(inside.status, 5);
    EXPECT_EQ(inside.status, on_disk.status);
    EXPECT_EQ(inside.standard_output, on_disk.out);
    EXPECT_EQ(inside.standard_error, on_disk.err);
    ASSERT_EQ(inside.files.size(), 2u);
    EXPECT_EQ(inside.files[1].bytes, on_disk.file("kesmo.out"));
}

// With no handle free under the process's limit of open files, the input
// cannot be opened, inside as on disk.
TEST(EmbeddedRun, TheLimitOfOpenFilesActsAsOnDisk) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitized program needs handles of its own to start";
#elif defined(PROGRAMS_EMULATED)
    GTEST_SKIP() << "the shell that lowers the limit is no program of the emulated machine";
#endif
    const std::string folder = test_support::make_folder(), streams = test_support::make_folder();
    const std::string input = "10\r\n1\r\n5 4\r\n";
    test_support::write_file(folder + "/train.in", input);
    const int status = test_support::run_process(
        "/bin/sh", folder, {"-c", "ulimit -n 3 && exec \"$0\"", test_support::program_path("train_step")},
        streams + "/out", streams + "/err");
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = 3;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    textio::program_run inside;
    const bool ran = textio::run_program("train_step", input, inside);
    setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_TRUE(ran);
    EXPECT_EQ(inside.status, 4);
    EXPECT_EQ(inside.status, status);
    EXPECT_EQ(inside.standard_output, test_support::read_file(streams + "/out"));
    EXPECT_EQ(inside.standard_error, test_support::read_file(streams + "/err"));
    test_support::remove_folder(folder);
    test_support::remove_folder(streams);
}

// The report line is the first line of standard output; the files come in
// the order of their names; a name none of the six runs nothing.
TEST(EmbeddedRun, GivesTheReportLineAndTheFolderInOrder) {
    textio::program_run run;
    ASSERT_TRUE(textio::run_program("train_step", "x\r\n", run));
    EXPECT_EQ(run.status, 106);
    EXPECT_EQ(run.standard_output, run.report_line + "\r\n");
    EXPECT_EQ(run.report_line.rfind("Runtime error 106 at ", 0), 0u) << run.report_line;
    ASSERT_TRUE(textio::run_program_in("train_step", {{"zz", "1"}, {"train.in", "10\r\n1\r\n5 4\r\n"}}, run));
    ASSERT_EQ(run.files.size(), 3u);
    EXPECT_EQ(run.files[0].name, "train.in");
    EXPECT_EQ(run.files[1].name, "train.out");
    EXPECT_EQ(run.files[2].name, "zz");
    EXPECT_EQ(run.report_line, "");
    run.status = 7;
    EXPECT_FALSE(textio::run_program("train", "", run));
    EXPECT_EQ(run.status, 7);
    EXPECT_EQ(textio::program_input_name("kesmo_front"), "kesmo.in");
    EXPECT_EQ(textio::program_output_name("vorta_ring"), "vorta.out");
}

} // namespace
