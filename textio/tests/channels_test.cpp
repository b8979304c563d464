// Opening, writing in 128-byte blocks, closing, and the refusals of each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "tests/support/program_run.h"
#ifndef _WIN32
#include "tests/support/terminal.h"
#endif
#include "textio/textio.h"

namespace {

using namespace textio;
using test_support::read_file;
using test_support::write_file;

class Channels : public testing::Test {
  protected:
    void SetUp() override {
        folder = test_support::make_folder();
        io_result = 0;
    }
    void TearDown() override {
        test_support::remove_folder(folder);
        io_result = 0;
    }
    short_string path(const std::string &name) const { return short_string(folder + "/" + name); }
    std::string folder;
};

TEST_F(Channels, WriteOperationsPadOnTheLeftAndNeverCut) {
    text_channel out;
    open_write(out, path("w.txt"));
    write_number(out, -7, 0);
    write_char(out, '|', 0);
    write_number(out, -7, 5);
    write_char(out, '|', 0);
    write_number(out, 123456, 3);
    write_char(out, ' ', 0);
    write_char(out, 'c', 3);
    write_text(out, short_string("NO"), 0);
    write_text(out, short_string(""), 2);
    write_text(out, short_string("ab"), -4);
    write_number(out, -2147483647 - 1, 12);
    write_number(out, 0, 0);
    end_line(out);
    close_channel(out);
    EXPECT_EQ(io_result, 0);
    EXPECT_EQ(read_file(folder + "/w.txt"), "-7|   -7|123456   cNO  ab -21474836480\r\n");
}

// Each write alone on a line: blanks up to the width, then the whole text.
TEST_F(Channels, WidthsAroundTheTextsLength) {
    enum kind { number, character, text };
    struct write_case {
        kind what;
        longint value;
        const char *chars;
        integer width;
    };
    std::vector<write_case> cases = {
        {text, 0, "", 0},
        {text, 0, "", 1},
        {text, 0, "", -32768},
        {text, 0, "a", 0},
        {text, 0, "a", 1},
        {text, 0, "a", 2},
        {text, 0, "ab", -32768},
        {character, 'c', "c", 0},
        {character, 'c', "c", 1},
        {character, 'c', "c", 2},
        {character, 'c', "c", -32768},
        {number, 0, "0", 1},
        {number, -2147483647 - 1, "-2147483648", -32768},
        {number, -2147483647 - 1, "-2147483648", 200},
    };
    for (integer width = 0; width <= 12; ++width)
        cases.push_back({number, -2147483647 - 1, "-2147483648", width});

    text_channel out;
    open_write(out, path("widths.txt"));
    for (const auto &c : cases) {
        if (c.what == number)
            write_number(out, c.value, c.width);
        else if (c.what == character)
            write_char(out, static_cast<char>(c.value), c.width);
        else
            write_text(out, short_string(c.chars), c.width);
        end_line(out);
    }
    close_channel(out);
    EXPECT_EQ(io_result, 0);
    std::string written = read_file(folder + "/widths.txt");
    size_t start = 0;
    for (const auto &c : cases) {
        size_t end = written.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        int blanks = std::max<int>(c.width - static_cast<int>(std::strlen(c.chars)), 0);
        EXPECT_EQ(written.substr(start, end - start), std::string(blanks, ' ') + c.chars)
            << '"' << c.chars << "\" in width " << c.width;
        start = end + 2;
    }
}

TEST_F(Channels, DiskOutputReachesTheFileInBlocksAndAtClose) {
    text_channel out;
    std::string file = folder + "/blocks.txt";
    open_write(out, short_string(file));
    write_text(out, short_string(std::string(100, 'a')), 0);
    end_line(out);
    EXPECT_EQ(read_file(file), "") << "a line below 128 bytes stays in the buffer";
    write_text(out, short_string(std::string(30, 'b')), 0);
    EXPECT_EQ(read_file(file).size(), 128u);
    write_text(out, short_string(std::string(255, 'c')), 0);
    EXPECT_EQ(read_file(file).size(), 384u);
    close_channel(out);
    EXPECT_EQ(read_file(file).size(), 387u);
    EXPECT_EQ(out.mode, channel_mode::closed);
}

// File descriptors, pipes and pseudo-terminals are POSIX machinery; on
// Windows the null device is the character device of the platform tests.
#ifndef _WIN32
// After a refused write nothing more reaches the handle: neither the rest of
// the statement nor what closing writes out, on a disk file or a device. The
// channel's handle is swapped for a pipe that would take every byte.
TEST_F(Channels, NothingReachesTheHandleAfterARefusedWrite) {
    for (bool device : {false, true}) {
        text_channel out;
        open_write(out, path("w.txt"));
        const uint16_t file = out.handle;
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        const int refusing = dup(ends[1]);
        ASSERT_GE(refusing, 0);
        close(refusing); // a handle that is no longer open: every write is refused
        out.flush_each_statement = device;
        out.handle = static_cast<uint16_t>(refusing);
        write_text(out, short_string(std::string(200, 'a')), 0);
        end_line(out);
        EXPECT_NE(io_result, 0);
        out.handle = static_cast<uint16_t>(ends[1]);
        close_channel(out); // closes the pipe's write end
        char got[8];
        EXPECT_EQ(read(ends[0], got, sizeof got), 0) << (device ? "device" : "disk file");
        close(ends[0]);
        close(file);
        io_result = 0;
    }
}

// A channel keeps a 16-bit handle: the highest, 65535, opens, and one
// beyond it counts as too many files. Every lower handle is taken first, so
// the system gives the open those numbers; only where the limit on open
// files may be raised that far.
constexpr int no_such_limit = 77;

TEST(ChannelHandles, TheHighestHandleOpensAndOneBeyondIsTooMany) {
    const auto run = test_support::run_function(
        [] {
            rlimit limit{65537 + 8, 65537 + 8};
            rlimit now{};
            if (getrlimit(RLIMIT_NOFILE, &now) != 0) _exit(1);
            limit.rlim_max = std::max(limit.rlim_max, now.rlim_max);
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(no_such_limit);
            start_program();
            const int taken = open("in.txt", O_RDONLY);
            if (taken < 0) _exit(1);
            for (int fd = taken + 1; fd < 65535; ++fd)
                if (fcntl(taken, F_DUPFD, fd) != fd) _exit(1);
            static text_channel highest, beyond;
            open_read(highest, short_string("in.txt"));
            check_io();
            if (highest.handle != 65535 || read_number(highest) != 42) _exit(2);
            open_read(beyond, short_string("in.txt"));
            check_io();
            stop(0);
        },
        {{"in.txt", "42"}});
    if (run.status == no_such_limit) GTEST_SKIP() << "the limit on open files stays below 65537";
    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_TRUE(test_support::is_error_report(run.out, 4)) << run.out;
}

TEST_F(Channels, CharacterDevicesAreWrittenAtEveryLineEnd) {
    test_support::terminal tty;
    if (!tty.open(true)) GTEST_SKIP() << "no pseudo-terminals";
    text_channel out;
    open_write(out, short_string(tty.name));
    ASSERT_EQ(io_result, 0);
    EXPECT_TRUE(out.flush_each_statement);
    write_text(out, short_string("tty"), 0);
    EXPECT_EQ(out.position, 3) << "held until the statement ends";
    end_line(out);
    EXPECT_EQ(out.position, 0);
    EXPECT_EQ(tty.receive(5), "tty\r\n");
    close_channel(out);
}

#endif

TEST_F(Channels, RefusedOpensLeaveTheChannelClosed) {
    write_file(folder + "/locked.txt", "kept");
    ASSERT_EQ(chmod((folder + "/locked.txt").c_str(), 0444), 0);
    ASSERT_TRUE(std::filesystem::create_directory(folder + "/sub"));
    struct {
        const char *what;
        bool write;
        std::string name;
        uint16_t code;
    } cases[] = {
        {"missing file", false, "absent.txt", 2},
        {"missing folder on the path", false, "no/absent.txt", 3},
        {"missing folder for a new file", true, "no/new.txt", 3},
        {"a file used as a folder", true, "locked.txt/new.txt", 3},
        {"read-only file", true, "locked.txt", 5},
        {"folder opened for writing", true, "sub", 5},
        {"folder opened for reading", false, "sub", 5},
        {"missing file directly under the root folder", false, "/textio-no-such-file", 2},
    };
    for (const auto &c : cases) {
        io_result = 0;
        text_channel channel;
        short_string name = c.name[0] == '/' ? short_string(c.name) : path(c.name);
        if (c.write)
            open_write(channel, name);
        else
            open_read(channel, name);
        EXPECT_EQ(io_result, c.code) << c.what;
        EXPECT_EQ(channel.mode, channel_mode::closed) << c.what;
    }
    EXPECT_EQ(read_file(folder + "/locked.txt"), "kept");
}

#ifndef _WIN32 // a creation mask is POSIX's
// Only an existing file is held to its owner's write permission: a file the
// run creates is written even where the creation mask leaves it read-only.
TEST_F(Channels, ANewFileIsWrittenWhateverTheCreationMask) {
    std::string file = folder + "/new.txt";
    mode_t saved = umask(0277);
    text_channel out;
    open_write(out, short_string(file));
    umask(saved);
    EXPECT_EQ(io_result, 0);
    write_text(out, short_string("new"), 0);
    close_channel(out);
    EXPECT_EQ(io_result, 0);
    EXPECT_EQ(read_file(file), "new");

    open_write(out, short_string(file));
    EXPECT_EQ(io_result, 5) << "once it exists, its owner's missing write permission refuses it";
    EXPECT_EQ(read_file(file), "new");
}

#endif

TEST_F(Channels, NamesAreCutTo79Characters) {
    std::string long_name = folder + "/" + std::string(200, 'n');
    text_channel channel;
    open_write(channel, short_string(long_name));
    EXPECT_EQ(std::string(channel.name.data()), long_name.substr(0, 79));
}

// A name or a text is taken as it comes (a literal, a std::string, a
// string_view or a short_string), and a text longer than 255 characters is
// cut to 255, as a short string would be.
TEST_F(Channels, NamesAndTextsAreTakenAsTheyComeUnder255Characters) {
    const std::string name = folder + "/t.txt";
    text_channel out;
    open_write(out, name);
    write_text(out, "lit", 0);
    write_text(out, std::string_view("view"), 5);
    write_text(out, std::string(300, 'x'), 0);
    end_line(out);
    close_channel(out);
    EXPECT_EQ(read_file(name), "lit view" + std::string(255, 'x') + "\r\n");

    integer error_position = -1;
    EXPECT_EQ(parse_integer(" 42", error_position), 42);
    EXPECT_EQ(error_position, 0);
    EXPECT_EQ(parse_integer(std::string(255, '1') + "x", error_position), 0) << "the x is past the 255th";
    EXPECT_EQ(error_position, 11) << "the digits overflow, not the x";
    EXPECT_EQ(substring(std::string(254, 'a') + "bc", 254, 5).view(), "ab");
    short_string kept("abcdef");
    store_text(kept, 255, substring(kept, 3, 3)); // a source within the destination
    EXPECT_EQ(kept.view(), "cde");
    store_text(kept, 2, "xyz");
    EXPECT_EQ(kept.view(), "xy");
}

TEST_F(Channels, OperationsOnTheWrongModeFail) {
    text_channel channel;
    close_channel(channel);
    EXPECT_EQ(io_result, 103);
    io_result = 0;
    write_number(channel, 1, 0);
    EXPECT_EQ(io_result, 105);
    io_result = 0;
    write_file(folder + "/in.txt", "1");
    open_read(channel, path("in.txt"));
    end_line(channel);
    EXPECT_EQ(io_result, 105);
    io_result = 0;
    close_channel(channel);
    close_channel(channel);
    EXPECT_EQ(io_result, 103) << "closing twice";
}

// An open channel whose handle the system never opened (a program that
// copies a channel may close its handle twice): the close is refused with
// the number every platform gives a handle that is not open, for reading
// and writing channels alike.
TEST_F(Channels, ClosingAHandleNeverOpenedIsRefused) {
    constexpr uint16_t never_opened = 500;
    for (bool writing : {false, true}) {
        text_channel channel;
        write_file(folder + "/c.txt", "1");
        if (writing)
            open_write(channel, path("c.txt"));
        else
            open_read(channel, path("c.txt"));
        ASSERT_EQ(io_result, 0);
        const uint16_t opened = channel.handle;
        const channel_mode mode = channel.mode;
        channel.handle = never_opened;
        close_channel(channel);
        EXPECT_EQ(io_result, 162) << (writing ? "writing" : "reading");
        EXPECT_EQ(channel.mode, channel_mode::closed);
        io_result = 0;
        channel.handle = opened;
        channel.mode = mode;
        close_channel(channel);
        EXPECT_EQ(io_result, 0) << "the file's own handle closes";
    }
}

TEST_F(Channels, APendingErrorStopsWritingButNotClosing) {
    text_channel out;
    open_write(out, path("pending.txt"));
    write_text(out, short_string("before"), 0);
    io_result = 106;
    write_text(out, short_string("after"), 0);
    end_line(out);
    close_channel(out);
    EXPECT_EQ(read_file(folder + "/pending.txt"), "before");
    EXPECT_EQ(io_result, 106);
}

TEST_F(Channels, RebindingDropsTheOldFileUnwritten) {
    text_channel out;
    open_write(out, path("first.txt"));
    write_text(out, short_string("lost"), 0);
    open_write(out, path("second.txt"));
    write_text(out, short_string("kept"), 0);
    close_channel(out);
    EXPECT_EQ(read_file(folder + "/first.txt"), "");
    EXPECT_EQ(read_file(folder + "/second.txt"), "kept");
}

TEST(SystemErrors, AFullDeviceIsDiskFull) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    // A full device is a character device: written at each line end.
    io_result = 0;
    text_channel out;
    open_write(out, short_string("/dev/full"));
    write_text(out, short_string("x"), 0);
    end_line(out);
    EXPECT_EQ(io_result, 101);
    close_channel(out);
    io_result = 0;
}

} // namespace
