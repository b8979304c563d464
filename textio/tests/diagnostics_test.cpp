// The lines for a person: positions counted while reading, the text of a
// message, explanations tied to their error and warnings given once.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <vector>
#ifndef _WIN32
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#endif

#include "tests/support/child_process.h"
#include "tests/support/program_run.h"
#include "textio/channel_internal.h"
#include "textio/diagnostics.h"
#include "textio/system.h"
#include "textio/textio.h"

namespace {

using namespace textio;
using test_support::run_function;

struct position {
    uint64_t line, column;
    bool operator==(const position &) const = default;
};

// Where each number token of `contents` starts, read one after another.
std::vector<position> token_positions(const std::string &contents, size_t count) {
    std::string folder = test_support::make_folder();
    test_support::write_file(folder + "/in.txt", contents);
    io_result = 0;
    text_channel channel;
    open_read(channel, short_string(folder + "/in.txt"));
    std::vector<position> positions;
    for (size_t i = 0; i < count; ++i) {
        read_number(channel);
        positions.push_back({token_position(channel).line, token_position(channel).column});
    }
    close_channel(channel);
    io_result = 0;
    test_support::remove_folder(folder);
    return positions;
}

TEST(ReadCounters, TokenPlacesFollowCrAndCrLfNotLfAlone) {
    const struct {
        std::string input;
        std::vector<position> positions;
    } cases[] = {
        {"12 -7\r\n5", {{1, 1}, {1, 4}, {2, 1}}},
        {"1\r2\r\n3\n4", {{1, 1}, {2, 1}, {3, 1}, {3, 3}}},
        {"\n\n5", {{1, 3}}},              // an LF at the very start belongs to no CR
        {"1\r\r\n\n2", {{1, 1}, {3, 2}}}, // CR, then CR LF, then an LF alone
        {"\t\x01 9", {{1, 4}}},           // other control bytes are columns like any
        {std::string(32, '0') + "77", {{1, 1}, {1, 33}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(token_positions(c.input, c.positions.size()), c.positions) << c.input;
}

// The 128-byte blocks must not show: a line end on either side of a refill,
// split across one, and many blocks of lines.
TEST(ReadCounters, RefillsDoNotMoveThePlaces) {
    for (size_t blanks = 120; blanks <= 130; ++blanks) {
        const std::string lead(blanks, ' ');
        const auto column = static_cast<uint32_t>(blanks + 1);
        EXPECT_EQ(token_positions(lead + "1\r\n2", 2), (std::vector<position>{{1, column}, {2, 1}}))
            << blanks;
        EXPECT_EQ(token_positions(lead + "1\r2", 2), (std::vector<position>{{1, column}, {2, 1}})) << blanks;
        EXPECT_EQ(token_positions(lead + "1\n2", 2), (std::vector<position>{{1, column}, {1, column + 2}}))
            << blanks;
    }
    std::string lines;
    for (int i = 0; i < 1000; ++i) lines += "7\r\n";
    EXPECT_EQ(token_positions(lines + "  8", 1001).back(), (position{1001, 3}));
}

// Lines and columns past 2^32 are told as they are; the counters are set as
// the bytes of a 4.6 GB file would have left them, so no such file is written.
// What the child below starts its channel's counters from.
read_counters before;
const bool carried = test_support::carry_into_child(&before, sizeof before);

TEST(ReadCounters, PlacesCountPast32Bits) {
    const struct {
        const char *input;
        read_counters counters;
        const char *place;
    } cases[] = {
        {"1x2", {.before_buffer = 4823449600}, "in.txt:1:4823449601"},
        {"\r1x2", {.lines_ended = 0xFFFFFFFF}, "in.txt:4294967297:1"},
        {"\r1x2", {.before_buffer = 0x1'0000'0000, .lines_ended = 0x1'0000'0000}, "in.txt:4294967298:1"},
    };
    for (const auto &c : cases) {
        before = c.counters;
        auto run = run_function(
            [] {
                start_program();
                text_channel channel;
                open_read(channel, short_string("in.txt"));
                state_of(channel).counters = before;
                read_number(channel);
                check_io();
                stop(0);
            },
            {{"in.txt", c.input}});
        EXPECT_EQ(run.status, 106);
        EXPECT_EQ(run.err, std::string("diagnostics_test: ") + c.place +
                               ": \"1x2\" is not a whole number (run-time error 106)\n");
    }
}

TEST(ReadCounters, LineReadingCountsLikeTokenReading) {
    auto run = run_function(
        [] {
            start_program();
            text_channel channel;
            open_read(channel, short_string("in.txt"));
            short_string line;
            read_line(channel, line, 255);
            end_read_line(channel);
            read_number(channel);
            check_io();
            stop(0);
        },
        {{"in.txt", "abc\r\n  5x"}});
    EXPECT_EQ(run.status, 106);
    EXPECT_EQ(run.err, "diagnostics_test: in.txt:2:3: \"5x\" is not a whole number (run-time error 106)\n");
}

TEST(Message, NumbersQuotesAndCapacity) {
    EXPECT_EQ(message().append_number(0).view(), "0");
    EXPECT_EQ(message().append_number(-7).view(), "-7");
    EXPECT_EQ(message().append_number(std::numeric_limits<int64_t>::min()).view(), "-9223372036854775808");
    EXPECT_EQ(message().append_quoted("1x2").view(), "\"1x2\"");
    EXPECT_EQ(message().append_quoted("a\"b\\c\x1f\x7f\xff~ ").view(), "\"a\\\"b\\\\c\\x1F\\x7F\\xFF~ \"");
    std::string expected(message::capacity - 1, 'x');
    message full(expected);
    full.append("yz").append_number(5);
    expected.push_back('y');
    EXPECT_EQ(full.view(), expected);
}

// An explanation serves only its own error; each kind of warning comes once,
// and none touches the status or standard output.
TEST(Diagnostics, ExplanationsAndWarnings) {
    auto explained = run_function([] {
        start_program();
        explain_error(201, {"data.in", 4, 0}, message("four is too many"));
        stop_with_error(201);
    });
    EXPECT_EQ(explained.status, 201);
    EXPECT_EQ(explained.err, "diagnostics_test: data.in:4: four is too many (run-time error 201)\n");

    auto other = run_function([] {
        start_program();
        explain_error(201, {"data.in"}, message("not this one"));
        stop_with_error(205);
    });
    EXPECT_EQ(other.err, "diagnostics_test: floating-point overflow (run-time error 205)\n");

    auto warned = run_function([] {
        start_program();
        warn(warning::cut_to_16_bits, {"a.in", 1}, message("first"));
        warn(warning::cut_to_16_bits, {"a.in", 2}, message("second"));
        warn(warning::lone_line_feed, {"a.in", 3, 7}, message("another kind"));
        stop(0);
    });
    EXPECT_EQ(warned.status, 0);
    EXPECT_EQ(warned.out, "");
    EXPECT_EQ(warned.err, "diagnostics_test: warning: a.in:1: first\n"
                          "diagnostics_test: warning: a.in:3:7: another kind\n");
}

// A misuse names the channel misused: std_output written before
// start_program, std_input read then, a channel closed that was never
// opened (no file to name), and a process stream after its close.
TEST(Diagnostics, AMisuseNamesTheChannelMisused) {
    const struct {
        void (*body)();
        const char *line;
    } cases[] = {
        {[] {
             std_output = text_channel{};
             write_number(std_output, 1, 0);
             check_io();
         },
         "diagnostics_test: standard output: file not open for output (run-time error 105)\n"},
        {[] {
             std_input = text_channel{};
             read_number(std_input);
             check_io();
         },
         "diagnostics_test: standard input: file not open for input (run-time error 104)\n"},
        {[] {
             start_program();
             text_channel never_opened;
             close_channel(never_opened);
             check_io();
         },
         "diagnostics_test: file not open (run-time error 103)\n"},
        {[] {
             start_program();
             text_channel output;
             open_write(output, "");
             close_channel(output);
             write_char(output, 'x', 0);
             check_io();
         },
         "diagnostics_test: standard output: file not open for output (run-time error 105)\n"},
        {[] {
             start_program();
             close_channel(std_input);
             close_channel(std_input);
             check_io();
         },
         "diagnostics_test: standard input: file not open (run-time error 103)\n"},
    };
    for (const auto &c : cases) EXPECT_EQ(run_function(c.body).err, c.line);
}

TEST(Diagnostics, KeepLow16BitsWarnsOnlyWhenTheValueChanges) {
    auto run = run_function(
        [] {
            start_program();
            text_channel channel;
            open_read(channel, short_string("in.txt"));
            for (longint expected : {32767, -32768, 0, -1, 1})
                if (keep_low_16_bits(read_number(channel), channel, {"the count"}) != expected) stop(1);
            stop(0);
        },
        {{"in.txt", "32767 -32768\r\n65536 65535\r\n\r\n-65535"}});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "diagnostics_test: warning: in.txt:2: the count is 65536, which does not fit in 16 "
                       "bits, so it is read as 0\n");
}

// The guess that a file is UTF-16: a byte-order mark of either order, or a
// first line with a zero byte in every other place.
TEST(Diagnostics, TheUtf16GuessTakesBothOrdersAndNoSingleByte) {
    const struct {
        std::string bytes;
        bool utf16;
    } cases[] = {
        {"\xFF\xFE", true},
        {"\xFE\xFF", true},
        {"\xFE\xFF\x00"
         "3",
         true},
        {std::string("3\0 \0\r\0", 6), true},
        {std::string("\0"
                     "3\0 \r",
                     5),
         true},
        {std::string("\0", 1), false},        // a first line of one byte
        {std::string("\0\r\n3", 4), false},   // the same, ended
        {std::string("3\r\0\n", 4), false},   // a line of one byte, then zeros
        {std::string("\xFE", 1), false},      // half a mark
        {std::string("3\0 4\r\n", 6), false}, // a zero out of step
    };
    for (const auto &c : cases) {
        const auto bytes = reinterpret_cast<const uint8_t *>(c.bytes.data());
        EXPECT_EQ(looks_like_utf16(bytes, c.bytes.size()), c.utf16) << testing::PrintToString(c.bytes);
    }
}

// A device failure that the system gives no words for is named by its own
// cause, the device's error code.
uint16_t device_failure = 0;
const bool device_failure_carried = test_support::carry_into_child(&device_failure, sizeof device_failure);

TEST(Diagnostics, DeviceFailuresHaveTheirOwnCauses) {
    const struct {
        uint16_t code;
        const char *cause;
    } cases[] = {
        {150, "write-protected medium"},
        {151, "unknown unit"},
        {152, "drive not ready"},
        {154, "data error (CRC)"},
        {159, "printer out of paper"},
        {160, "write fault"},
        {161, "read fault"},
        {162, "general failure"},
        {163, "device failure"},
        {181, "device failure"},
        {182, "input/output error"},
    };
    for (const auto &c : cases) {
        device_failure = c.code;
        const auto run = run_function([] {
            start_program();
            set_result(device_failure, std_input);
            check_io();
        });
        EXPECT_EQ(run.status, c.code % 256);
        EXPECT_EQ(run.err, "diagnostics_test: standard input: " + std::string(c.cause) + " (run-time error " +
                               std::to_string(c.code) + ")\n");
    }
}

// A refusal of a standard stream has no file to advise on: the system's
// words alone, even where they are those of a denied file.
TEST(Diagnostics, ARefusedStandardStreamGetsNoAdvice) {
    const auto run = run_function(
        [] {
            start_program();
            // A refusal that the system words as a denied access, for the
            // line to take as the standard stream's.
            if (chmod("read_only.txt", 0444) != 0) stop(1);
            uint16_t handle = 0;
            bool device = false, created = false;
            if (sys::open_write("read_only.txt", handle, device, created) != 5) stop(1);
            set_result(5, std_output);
            check_io();
        },
        {{"read_only.txt", "kept"}});
    EXPECT_EQ(run.status, 5);
    const std::string start = "diagnostics_test: standard output: ", end = " (run-time error 5)\n";
    EXPECT_EQ(run.err.substr(0, start.size()), start) << run.err;
    EXPECT_TRUE(run.err.ends_with(end)) << run.err;
    EXPECT_EQ(run.err.find(';'), std::string::npos) << run.err;
    EXPECT_EQ(run.file("read_only.txt"), "kept");
}

#ifndef _WIN32
// Refusals as a user who is not the superuser sees them, who is refused what
// the file modes refuse: where the tests run as root, the child runs as
// nobody. The advice follows what stands under the name, and creating files
// is advised on only where the run was to create one.
constexpr int cannot_switch_user = 77;
size_t refusal_row = 0;
const bool refusal_row_carried = test_support::carry_into_child(&refusal_row, sizeof refusal_row);

struct refused_file {
    bool write;
    const char *name;
    uint16_t code;
    const char *advice; // after the system's words; empty: none
};
constexpr refused_file refused_files[] = {
    {true, "read_only.txt", 5,
     "; the file exists and its owner has no write permission; make it writable or "
     "remove it"},
    {true, "no_access.txt", 5, "; its owner has neither read nor write permission"},
    {true, "fifo", 5, ""},
    // A folder that may not be searched denies, it is not missing.
    {false, "closed/in.txt", 5, ""},
    {true, "closed/out.txt", 5, "; check that you may create files in this folder"},
};

void become_another_user() {
    if (getuid() != 0) return;
    const passwd *nobody = getpwnam("nobody");
    if (nobody == nullptr || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
        setuid(nobody->pw_uid) != 0)
        _exit(cannot_switch_user);
}

TEST(Diagnostics, RefusalsAsAnotherUserAdviseOnWhatStandsThere) {
    for (size_t i = 0; i < std::size(refused_files); ++i) {
        refusal_row = i;
        const auto run = run_function(
            [] {
                // Set up by the test's own user, then refused to the other one.
                if (chmod(".", 0755) != 0 || chmod("read_only.txt", 0444) != 0 ||
                    chmod("no_access.txt", 0) != 0 || mkfifo("fifo", 0444) != 0 ||
                    mkdir("closed", 0700) != 0 || chmod("closed", 0) != 0)
                    _exit(1);
                become_another_user();
                start_program();
                const refused_file &row = refused_files[refusal_row];
                text_channel channel;
                if (row.write)
                    open_write(channel, row.name);
                else
                    open_read(channel, row.name);
                check_io();
                stop(0);
            },
            {{"read_only.txt", "kept"}, {"no_access.txt", "kept"}});
        if (run.status == cannot_switch_user) GTEST_SKIP() << "no user nobody to run as";
        const refused_file &row = refused_files[i];
        EXPECT_EQ(run.status, row.code) << row.name;
        EXPECT_EQ(run.err, std::string("diagnostics_test: ") + row.name + ": " + std::strerror(EACCES) +
                               row.advice + " (run-time error " + std::to_string(row.code) + ")\n");
    }
}
#endif

} // namespace
