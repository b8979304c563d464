// What differs on Windows: the read-only attribute, a file another program
// holds without sharing it, a folder under a file's name, the null device NUL
// and a missing folder on the path, end to end on the built programs and in
// the library's own calls.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/program_run.h"
#include "textio/textio.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

using namespace textio;
using test_support::is_error_report;

// Every cell 1: both programs answer it at once.
std::string grid() {
    std::string text;
    for (int r = 1; r <= 41; ++r) text += std::string(45, '1') + "\r\n";
    return text;
}

// The system's words for `error`, as the human line gives them.
std::string words_of(DWORD error) {
    char words[256];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                  0, words, sizeof words, nullptr);
    while (length > 0 && std::strchr(" .\r\n", words[length - 1]) != nullptr) --length;
    return std::string(words, length);
}

// A refused run: the status, its report, one human line and the old output
// file as it was.
void expect_refused(const test_support::run_result &run, int status, const std::string &err) {
    EXPECT_EQ(run.status, status) << run.out << run.err;
    EXPECT_TRUE(is_error_report(run.out, status)) << run.out;
    EXPECT_EQ(run.err, err);
}

class WindowsFiles : public testing::TestWithParam<const char *> {};

TEST_P(WindowsFiles, ReadOnlyOutputIsRefusedWithFiveAndKept) {
    const std::string program = GetParam();
    auto run = test_support::run_program(
        program, {{"kesmo.in", grid()}, {"kesmo.out", "kept"}}, [](const std::string &folder) {
            ASSERT_NE(SetFileAttributesA((folder + "/kesmo.out").c_str(), FILE_ATTRIBUTE_READONLY), 0);
        });
    SetFileAttributesA((run.folder + "/kesmo.out").c_str(), FILE_ATTRIBUTE_NORMAL);
    expect_refused(run, 5,
                   program + ": kesmo.out: " + words_of(ERROR_ACCESS_DENIED) +
                       "; the file exists and is read-only; clear its read-only attribute (attrib -r) or "
                       "remove it (run-time error 5)\n");
    EXPECT_EQ(run.file("kesmo.out"), "kept");
}

// Another program holds the file and shares nothing: the system refuses the
// open with a sharing violation, which is access denied, and its own words
// say why.
TEST_P(WindowsFiles, AFileHeldWithoutSharingIsRefusedWithFive) {
    const std::string program = GetParam();
    for (const char *held : {"kesmo.in", "kesmo.out"}) {
        std::string folder = test_support::make_folder();
        test_support::write_file(folder + "/kesmo.in", grid());
        test_support::write_file(folder + "/kesmo.out", "kept");
        HANDLE holder = CreateFileA((folder + "/" + held).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        auto run = test_support::run_in(program, folder);
        CloseHandle(holder);
        expect_refused(run, 5,
                       program + ": " + held + ": " + words_of(ERROR_SHARING_VIOLATION) +
                           " (run-time error 5)\n");
        EXPECT_EQ(run.file("kesmo.out"), "kept") << held;
    }
}

TEST_P(WindowsFiles, AFolderUnderTheNameIsRefusedWithFive) {
    const std::string program = GetParam();
    for (const char *folder_name : {"kesmo.in", "kesmo.out"}) {
        std::string folder = test_support::make_folder();
        if (std::strcmp(folder_name, "kesmo.in") != 0) test_support::write_file(folder + "/kesmo.in", grid());
        ASSERT_TRUE(std::filesystem::create_directory(folder + "/" + folder_name));
        auto run = test_support::run_in(program, folder);
        expect_refused(run, 5,
                       program + ": " + folder_name + ": " + words_of(ERROR_ACCESS_DENIED) +
                           " (run-time error 5)\n");
    }
}

// Started with no standard handles at all, a program answers as always and
// its report goes nowhere: nothing it opens takes a standard handle's place.
TEST_P(WindowsFiles, NoStandardHandlesLeaveTheFilesAlone) {
    const std::string program = GetParam();
    for (bool with_input : {true, false}) {
        std::string folder = test_support::make_folder();
        if (with_input) test_support::write_file(folder + "/kesmo.in", grid());
        std::string path = test_support::program_path(program);
        char full[4 * MAX_PATH];
        DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
        ASSERT_TRUE(length > 0 && length < sizeof full);
        STARTUPINFOA start{};
        start.cb = sizeof start;
        start.dwFlags = STARTF_USESTDHANDLES;
        start.hStdInput = start.hStdOutput = start.hStdError = INVALID_HANDLE_VALUE;
        PROCESS_INFORMATION process{};
        std::string command(1, '"');
        command.append(full).push_back('"');
        ASSERT_NE(CreateProcessA(full, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                                 &start, &process),
                  0);
        ASSERT_EQ(WaitForSingleObject(process.hProcess, 60'000), WAIT_OBJECT_0);
        DWORD status = 0;
        GetExitCodeProcess(process.hProcess, &status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        std::string answer = test_support::read_file(folder + "/kesmo.out");
        bool created = std::filesystem::exists(folder + "/kesmo.out");
        test_support::remove_folder(folder);
        EXPECT_EQ(status, with_input ? 0u : 2u);
        EXPECT_EQ(created, with_input);
        if (with_input) {
            auto usual = test_support::run_program(program, {{"kesmo.in", grid()}});
            EXPECT_EQ(answer, usual.file("kesmo.out")) << "the answer alone";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, WindowsFiles, testing::Values("kesmo_flood", "kesmo_front"));

class WindowsChannels : public testing::Test {
  protected:
    void SetUp() override {
        folder = test_support::make_folder();
        io_result = 0;
    }
    void TearDown() override {
        test_support::remove_folder(folder);
        io_result = 0;
    }
    std::string folder;
};

// NUL is a character device: written at every line end, and read as an
// empty file.
TEST_F(WindowsChannels, TheNullDeviceIsACharacterDevice) {
    text_channel out;
    open_write(out, short_string("NUL"));
    ASSERT_EQ(io_result, 0);
    EXPECT_TRUE(out.flush_each_statement);
    write_text(out, short_string("gone"), 0);
    end_line(out);
    EXPECT_EQ(out.position, 0);
    close_channel(out);
    EXPECT_EQ(io_result, 0);

    text_channel in;
    open_read(in, short_string("NUL"));
    ASSERT_EQ(io_result, 0);
    EXPECT_EQ(read_number(in), 0);
    EXPECT_EQ(in.end, 0) << "the first fill found the end";
    close_channel(in);
    EXPECT_EQ(io_result, 0);
}

// The system tells a missing folder from a missing file itself.
TEST_F(WindowsChannels, AMissingFolderOnThePathIsThree) {
    struct {
        bool write;
        std::string name;
        uint16_t code;
    } cases[] = {
        {false, folder + "/absent.txt", 2},
        {false, folder + "/no/absent.txt", 3},
        {true, folder + "/no/new.txt", 3},
        {false, folder + "\\no\\absent.txt", 3},
    };
    for (const auto &c : cases) {
        io_result = 0;
        text_channel channel;
        if (c.write)
            open_write(channel, short_string(c.name));
        else
            open_read(channel, short_string(c.name));
        EXPECT_EQ(io_result, c.code) << c.name;
        EXPECT_EQ(channel.mode, channel_mode::closed) << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(folder + "/no"));
}

} // namespace
