// The lines for a person on standard error, end to end on the built
// programs: every error explanation and every warning, each in the run that
// shows it, with the report, the exit status and the files as they always
// were. A tidy run says nothing on standard error.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "task_table.h"
#include "tests/support/program_run.h"

namespace {

using test_support::is_error_report;
using test_support::run_program;

// `*` stands for any run of characters; everything else is literal.
bool matches(const std::string &pattern, const std::string &text) {
    size_t p = 0, t = 0, star = std::string::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// Every cell 6 but the top-left block 1 3 / 4 5, in the task format.
std::string grid(const std::string &line_end = "\r\n", const std::string &before = "") {
    std::string text = before;
    for (int r = 1; r <= 41; ++r) {
        std::string row(45, '6');
        if (r == 1) row.replace(0, 2, "13");
        if (r == 2) row.replace(0, 2, "45");
        text += row + line_end;
    }
    return text;
}

const std::string stale = "stale\r\n";

struct row {
    const char *program;
    std::string input; // the task's input file, unless `prepare` makes the folder
    int status;
    std::string err;                    // pattern of all of standard error
    std::optional<std::string> written; // the output file afterwards; none: the stale one stays
    void (*prepare)(const std::string &folder);

    row(const char *program, std::string input, int status, std::string err,
        std::optional<std::string> written = std::nullopt, void (*prepare)(const std::string &) = nullptr)
        : program(program), input(std::move(input)), status(status), err(std::move(err)),
          written(std::move(written)), prepare(prepare) {}
};

void run_rows(const std::vector<row> &rows) {
    for (const row &r : rows) {
        const task_table::program_files &task = *task_table::find_program(r.program);
        const std::string input(task.input), output(task.output);
        std::map<std::string, std::string> files{{output, stale}};
        if (r.prepare == nullptr) files[input] = r.input;
        const auto run = run_program(r.program, files, r.prepare);
        const std::string what = std::string(r.program) + " on \"" + r.input.substr(0, 40) + "\"";
        EXPECT_EQ(run.status, r.status) << what;
        EXPECT_TRUE(matches(r.err, run.err)) << what << "\n want: " << r.err << "\n  got: " << run.err;
        if (r.status == 0)
            EXPECT_EQ(run.out, "") << what;
        else
            EXPECT_TRUE(is_error_report(run.out, r.status)) << what << ": " << run.out;
        EXPECT_EQ(run.file(output), r.written.value_or(stale)) << what;
    }
}

TEST(Messages, MalformedNumbersNameFileLineColumnAndToken) {
    run_rows({
        {"vorta_ring", "3 1x2", 106,
         "vorta_ring: vorta.in:1:3: \"1x2\" is not a whole number (run-time error 106)\n"},
        // Lines end at CR or CR LF, also across a refill; an LF alone is an
        // ordinary byte, so the token after it is still on line 1.
        {"vorta_ring", "3\n1x2", 106,
         "vorta_ring: vorta.in:1:3: \"1x2\" is not a whole number (run-time error 106)\n"},
        {"train_step", "10\r\n1\r\n100 1.5\r\n", 106,
         "train_step: train.in:3:5: \"1.5\" is not a whole number (run-time error 106)\n"},
        {"train_step", "10\r2\r\r\n" + std::string(117, ' ') + "5 1\r\n7 x", 106,
         "train_step: train.in:5:3: \"x\" is not a whole number (run-time error 106)\n"},
        {"train_segments", "10\r\n1\r\n5 4x\r\n", 106,
         "train_segments: train.in:3:3: \"4x\" is not a whole number (run-time error 106)\n"},
        // Numbers refused for their size alone say so.
        {"train_step", "10\r\n1\r\n100 2147483648\r\n", 106,
         "train_step: train.in:3:5: \"2147483648\" is outside the 32-bit range -2147483648 to 2147483647 "
         "(run-time error 106)\n"},
        {"vorta_search", "3\r\n  -$123456789", 106,
         "vorta_search: vorta.in:2:3: \"-$123456789\" has more than 8 significant hexadecimal digits "
         "(run-time error 106)\n"},
        // A token ends after 32 characters: said only when it went on.
        {"vorta_ring", "3 " + std::string(40, '1'), 106,
         "vorta_ring: vorta.in:1:3: \"" + std::string(32, '1') +
             "\" is outside the 32-bit range -2147483648 to 2147483647 (a number token ends after 32 "
             "characters) (run-time error 106)\n"},
        {"vorta_ring", "3 " + std::string(32, '1') + " 4", 106,
         "vorta_ring: vorta.in:1:3: \"" + std::string(32, '1') +
             "\" is outside the 32-bit range -2147483648 to 2147483647 (run-time error 106)\n"},
        {"vorta_ring", "3 " + std::string(31, 'x') + "1\r\n4", 106,
         "vorta_ring: vorta.in:1:3: \"" + std::string(31, 'x') +
             "1\" is not a whole number (run-time error 106)\n"},
        // Bytes outside printable ASCII, quotes and backslashes are escaped.
        {"vorta_ring", "3 a\"b\\\x7F\xE9", 106,
         "vorta_ring: vorta.in:1:3: \"a\\\"b\\\\\\x7F\\xE9\" is not a whole number (run-time error 106)\n"},
        // A byte-order mark: at the start of the file, and elsewhere.
        {"vorta_ring",
         "\xEF\xBB\xBF"
         "3 4",
         106,
         "vorta_ring: vorta.in:1:1: \"\\xEF\\xBB\\xBF3\" is not a whole number: the file starts with a UTF-8 "
         "byte-order mark; save it without one (run-time error 106)\n"},
        {"train_segments",
         "\xEF\xBB\xBF"
         "10\r\n1\r\n5 4\r\n",
         106,
         "train_segments: train.in:1:1: \"\\xEF\\xBB\\xBF10\" is not a whole number: the file starts with a "
         "UTF-8 byte-order mark; save it without one (run-time error 106)\n"},
        {"vorta_search",
         "3\r\n\xEF\xBB\xBF"
         "4",
         106,
         "vorta_search: vorta.in:2:1: \"\\xEF\\xBB\\xBF4\" is not a whole number: it begins with a UTF-8 "
         "byte-order mark; remove the mark (run-time error 106)\n"},
        // Only the file's first three bytes are its start: not line 1 elsewhere,
        // nor the first column after an LF alone, which ends no line.
        {"vorta_ring",
         "3 \xEF\xBB\xBF"
         "4",
         106,
         "vorta_ring: vorta.in:1:3: \"\\xEF\\xBB\\xBF4\" is not a whole number: it begins with a UTF-8 "
         "byte-order mark; remove the mark (run-time error 106)\n"},
        {"train_step",
         "\n\xEF\xBB\xBF"
         "10\r\n1\r\n5 4\r\n",
         106,
         "train_step: train.in:1:2: \"\\xEF\\xBB\\xBF10\" is not a whole number: it begins with a UTF-8 "
         "byte-order mark; remove the mark (run-time error 106)\n"},
    });
}

TEST(Messages, LimitsNameTheLimitAndTheValues) {
    run_rows({
        {"kesmo_flood", "123\r\n", 100,
         "kesmo_flood: kesmo.in: the file ends after 3 of the 1845 cells (characters \"1\" to \"6\") that "
         "the "
         "grid needs (run-time error 100)\n"},
        // Bytes that are no colour make a file look complete that is not.
        {"kesmo_flood", "123\r\n9", 100,
         "kesmo_flood: kesmo.in: the file holds only 3 of the 1845 cells (characters \"1\" to \"6\") that "
         "the "
         "grid needs; 1 byte that is no colour (line ends aside) was skipped (run-time error 100)\n"},
        {"kesmo_flood", std::string(1845, '7') + "1", 100,
         "kesmo_flood: kesmo.in: the file holds only 1 of the 1845 cells (characters \"1\" to \"6\") that "
         "the "
         "grid needs; 1845 bytes that are no colour (line ends aside) were skipped (run-time error 100)\n"},
        {"kesmo_flood", "", 100,
         "kesmo_flood: kesmo.in: the file ends after 0 of the 1845 cells (characters \"1\" to \"6\") that "
         "the "
         "grid needs (run-time error 100)\n"},
        {"train_step", "10\r\n1001\r\nx\r\n", 201,
         "train_step: train.in:2:1: the segment count 1001 is above the limit of 1000 (run-time error "
         "201)\n"},
        // The clock passes the end: reached at a step ending past the schedule,
        // a schedule too short, and no schedule at all.
        {"train_step", "10\r\n1\r\n10 1\r\n", 201,
         "train_step: train.in: the clock reached 10.001, past the end of the schedule (its durations add up "
         "to 10), with 5.3E-0009 of the distance still to cover (run-time error 201)\n"},
        {"train_step", "1000\r\n2\r\n2 0\r\n3 1\r\n", 201,
         "train_step: train.in: the clock reached 5.001, past the end of the schedule (its durations add up "
         "to 5), with 996.999 of the distance still to cover (run-time error 201)\n"},
        {"train_step", "10\r\n0\r\n", 201,
         "train_step: train.in: the clock reached 0.001, past the end of the schedule (its durations add up "
         "to 0), with 10.000 of the distance still to cover (run-time error 201)\n"},
        {"train_step", "", 201,
         "train_step: warning: train.in: the file is empty, so the distance and every number after it read "
         "as 0\n"
         "train_step: train.in: the clock reached 0.001, past the end of the schedule (its durations add up "
         "to 0) (run-time error 201)\n"},
        {"vorta_ring", "1001 1001", 201,
         "vorta_ring: vorta.in: the node count 1001 is above the limit of 1000 (run-time error 201)\n"},
        {"vorta_ring", "3 2147483647", 201,
         "vorta_ring: vorta.in: with N = 3 and M = 2147483647, N x ceil(M/N) = 3 x 715827883 = 2147483649 is "
         "beyond 32 bits (run-time error 201)\n"},
        {"vorta_search", "1001 1001", 201,
         "vorta_search: vorta.in: the node count 1001 is above the limit of 1000 (run-time error 201)\n"},
        {"vorta_search", "4 5", 201,
         "vorta_search: vorta.in: the search with 4 nodes and 5 units reaches the odd link count 3, which "
         "can "
         "never end it (run-time error 201)\n"},
        {"vorta_search", "0 7", 200,
         "vorta_search: vorta.in: the node count is 0, and no units can be shared among 0 nodes; an empty "
         "vorta.in, or one without numbers, reads as 0 (run-time error 200)\n"},
        {"vorta_search", "", 200,
         "vorta_search: warning: vorta.in: the file is empty, so the node count and every number after it "
         "read "
         "as 0\nvorta_search: vorta.in: the node count is 0, *reads as 0 (run-time error 200)\n"},
        {"vorta_search", "-1 -2147483648", 200,
         "vorta_search: vorta.in: the total -2147483648 divided by the node count -1 does not fit in 32 bits "
         "(run-time error 200)\n"},
    });
}

// Symbolic links and file modes are POSIX's; the Windows table of the
// platform tests holds the refusals there.
#ifndef _WIN32
// A folder that was not set up as the row needs proves nothing.
void checked(int result, const char *call) {
    if (result != 0) ADD_FAILURE() << call << ": " << std::strerror(errno);
}

TEST(Messages, RefusedFilesSayWhatToCheck) {
    run_rows({
        {"train_step", "", 2,
         "train_step: train.in: No such file or directory; the program reads it from the folder where it "
         "runs, under exactly this name (run-time error 2)\n",
         std::nullopt, [](const std::string &) {}},
        {"kesmo_front", "", 2,
         "kesmo_front: kesmo.in: *; it is a symbolic link to a missing file (run-time error 2)\n",
         std::nullopt,
         [](const std::string &folder) {
             checked(symlink("elsewhere.txt", (folder + "/kesmo.in").c_str()), "symlink");
         }},
        {"vorta_ring", "", 3,
         "vorta_ring: vorta.in: *; a folder on the path of its symbolic link is missing or is not a folder "
         "(run-time error 3)\n",
         std::nullopt,
         [](const std::string &folder) {
             test_support::write_file(folder + "/plain", "3 3");
             checked(symlink("plain/vorta.in", (folder + "/vorta.in").c_str()), "symlink");
         }},
        {"kesmo_flood", grid(), 5,
         "kesmo_flood: kesmo.out: *; the file exists and its owner has no write permission; make it writable "
         "or remove it (run-time error 5)\n",
         std::nullopt,
         [](const std::string &folder) {
             test_support::write_file(folder + "/kesmo.in", grid());
             checked(chmod((folder + "/kesmo.out").c_str(), 0444), "chmod");
         }},
        // The system's words are enough for a folder in the file's place.
        {"vorta_search", "", 5, "vorta_search: vorta.in: Is a directory (run-time error 5)\n", std::nullopt,
         [](const std::string &folder) { checked(mkdir((folder + "/vorta.in").c_str(), 0755), "mkdir"); }},
    });
}

#endif

// Each warning once, only where the reading rules change what is read; the
// answer is the program's answer as always.
TEST(Messages, WarningsForInputReadOtherwiseThanAnEditorShowsIt) {
    const std::string lone_lf =
        ": warning: *:1: an LF alone is no line end here, so the lines after it are read "
        "as part of this one; save the file with CR LF line ends\n";
    const std::string no_count = ": warning: train.in: the file ends before the 2nd number that the program "
                                 "needs, the segment count; it and every number after it read as 0\n";
    const std::string one_line =
        ": warning: kesmo.in: the grid has only 1 of its 41 lines before the data ends; "
        "the other 40 read as empty lines, so their cells are 0\n";
    const std::string mark = ": warning: kesmo.in:1: the file starts with a UTF-8 byte-order mark, which is "
                             "read as three characters of this line; save the file without one\n";
    run_rows({
        // LF line ends in the programs that read by lines.
        {"train_segments", "10\n1\n5 4\n", 0, "train_segments" + lone_lf + "train_segments" + no_count,
         " 0.00000000000000E+0000\r\n"},
        {"train_segments", "10\r\n1\r\n5 4\r\n", 0, "", " 2.50000000000000E+0000\r\n"},
        {"kesmo_front", grid("\n"), 0, "kesmo_front" + lone_lf + "kesmo_front" + one_line, "3\r\n"},
        {"kesmo_front", grid(), 0, "", "5\r\n"},
        // An LF where it changes nothing: among the pairs, after the last
        // row, and in the programs that read a stream.
        {"train_segments", "10\r\n1\r\n5\n4\n", 0, "", " 2.50000000000000E+0000\r\n"},
        {"kesmo_front", grid().substr(0, grid().size() - 2) + "\n", 0, "", "5\r\n"},
        {"train_step", "10\n1\n5 4\n", 0, "", "     2.500\r\n"},
        {"kesmo_flood", grid("\n"), 0, "", "3\r\n"},
        // Numbers kept to 16 bits, when that changes them; once a run.
        {"train_segments", "65546\r\n1\r\n5 4\r\n", 0,
         "train_segments: warning: train.in:1: the distance is 65546, which does not fit in 16 bits, so it "
         "is "
         "read as 10\n",
         " 2.50000000000000E+0000\r\n"},
        {"train_segments", "10\r\n1\r\n\r\n-32769 4\r\n", 0,
         "train_segments: warning: train.in:4: the duration of segment 1 is -32769, which does not fit in 16 "
         "bits, so it is read as 32767\n",
         " 2.50000000000000E+0000\r\n"},
        {"train_segments", "65546\r\n65537\r\n5 4\r\n", 0,
         "train_segments: warning: train.in:1: the distance is 65546, which does not fit in 16 bits, so it "
         "is "
         "read as 10\n",
         " 2.50000000000000E+0000\r\n"},
        {"train_segments", "10\r\n1\r\n32767 -32768\r\n", 0, "", "-3.05175781250000E-0004\r\n"},
        {"vorta_search", "65539 3", 0,
         "vorta_search: warning: vorta.in:1: the node count is 65539, which does not fit in 16 bits, so it "
         "is "
         "read as 3\n",
         "1 0\r\n1 0\r\n1 0\r\n"},
        {"vorta_search", "1 32768", 0,
         "vorta_search: warning: vorta.out:1: node 1 holds 32768 units, which the 16-bit table writes as "
         "-32768\n",
         "-32768 0\r\n"},
        {"vorta_search", "2 65537", 0,
         "vorta_search: warning: vorta.out:1: node 1 holds 32768 units, which the 16-bit table writes as "
         "-32768\n",
         "-32768 1\r\n-32768 0\r\n"},
        {"vorta_search", "1 32767", 0, "", "32767 0\r\n"},
        // Two kinds in one run: one line each.
        {"train_segments", "65546\n1\n", 0,
         "train_segments: warning: train.in:1: the distance is 65546, which does not fit in 16 bits, so it "
         "is "
         "read as 10\n"
         "train_segments" +
             lone_lf + "train_segments" + no_count,
         " 0.00000000000000E+0000\r\n"},
        // A byte-order mark where the program reads it as text, not where it
        // is skipped anyway.
        {"kesmo_front", grid("\r\n", "\xEF\xBB\xBF"), 0, "kesmo_front" + mark, "5\r\n"},
        {"kesmo_flood", grid("\r\n", "\xEF\xBB\xBF"), 0, "", "3\r\n"},
        // Only at the file's start: a mark at the start of line 3 is three
        // cells of 0, as any other bytes there would be.
        {"kesmo_front", grid().insert(2 * 47, "\xEF\xBB\xBF"), 0, "", "5\r\n"},
    });
}

// Text of two bytes a character, low byte first, as editors save "Unicode".
std::string utf16(const std::string &text, bool byte_order_mark) {
    std::string wide = byte_order_mark ? "\xFF\xFE" : "";
    for (char c : text) wide += std::string{c, '\0'};
    return wide;
}

// An answer that rests on numbers or lines that are not in the file, read
// as 0 or as empty lines, is told once; the answer is the same.
TEST(Messages, WarningsWhereAnAnswerRestsOnWhatIsNotInTheFile) {
    const std::string grid_lines_20 = grid().substr(0, 20 * 47);
    run_rows({
        {"train_segments", "", 0,
         "train_segments: warning: train.in: the file is empty, so the distance and every number after it "
         "read as 0\n",
         " 0.00000000000000E+0000\r\n"},
        {"vorta_ring", "", 0,
         "vorta_ring: warning: vorta.in: the file is empty, so the node count and every number after it read "
         "as 0\n",
         "NO\r\n"},
        {"train_step", "10\r\n2\r\n5 4\r\n5", 0,
         "train_step: warning: train.in: the file ends before the 6th number that the program needs, the "
         "speed "
         "of segment 2; it and every number after it read as 0\n",
         "     2.500\r\n"},
        {"vorta_search", "3\r\n", 0,
         "vorta_search: warning: vorta.in: the file ends before the 2nd number that the program needs, the "
         "unit "
         "total; it and every number after it read as 0\n",
         "no\r\n"},
        {"vorta_ring", "3\r\n\x1a 4", 0,
         "vorta_ring: warning: vorta.in:2: the data ends at a byte 26 (Ctrl-Z) before the 2nd number that "
         "the "
         "program needs, the unit total; it and every number after it read as 0\n",
         "NO\r\n"},
        {"kesmo_front", "", 0,
         "kesmo_front: warning: kesmo.in: the file holds no line of the grid, so all 41 read as empty lines "
         "and "
         "every cell as 0\n",
         "1\r\n"},
        {"kesmo_front", grid_lines_20, 0,
         "kesmo_front: warning: kesmo.in: the grid has only 20 of its 41 lines before the data ends; the "
         "other "
         "21 read as empty lines, so their cells are 0\n",
         "5\r\n"},
        // A count cut to 16 bits that reads no pair says so.
        {"train_segments", "10\r\n65536\r\n5 4\r\n", 0,
         "train_segments: warning: train.in:2: the segment count is 65536, which does not fit in 16 bits, so "
         "it "
         "is read as 0; no pair is read\n",
         " 0.00000000000000E+0000\r\n"},
        // A token of more than 32 characters reads as two numbers.
        {"vorta_ring", "3 " + std::string(32, '0') + "7", 0,
         "vorta_ring: warning: vorta.in:1:3: the number \"" + std::string(32, '0') +
             "\"... is longer than 32 characters, so it is read as two numbers: its first 32 characters as 0 "
             "and the rest as the next number\n",
         "NO\r\n"},
        {"vorta_ring", "3 " + std::string(32, '0'), 0, "", "NO\r\n"},
        // A token of exactly 32 characters that a blank or a line end ends is one number.
        {"vorta_ring", "3 " + std::string(32, '0') + " ", 0, "", "NO\r\n"},
        {"vorta_ring", "3 " + std::string(32, '0') + "\r\n", 0, "", "NO\r\n"},
        // A file of two bytes a character: named as such, not blamed on an LF.
        {"vorta_ring", utf16("3 4", true), 106,
         "vorta_ring: vorta.in:1:1: \"\\xFF\\xFE3\" is not a whole number: the file looks like UTF-16 text "
         "(two "
         "bytes a character); save it as plain text (ASCII or UTF-8) (run-time error 106)\n"},
        {"vorta_ring", utf16("3 4", false), 0,
         "vorta_ring: warning: vorta.in: the file looks like UTF-16 text (two bytes a character), but it is "
         "read one byte a character; save it as plain text (ASCII or UTF-8)\n",
         "1 1\r\n0 1\r\n1 0\r\n"},
        {"kesmo_front", utf16(grid(), false), 0,
         "kesmo_front: warning: kesmo.in: the file looks like UTF-16 text (two bytes a character), but it is "
         "read one byte a character; save it as plain text (ASCII or UTF-8)\n",
         "6\r\n"},
        {"kesmo_flood", utf16(grid(), true), 0,
         "kesmo_flood: warning: kesmo.in: the file looks like UTF-16 text (two bytes a character), but it is "
         "read one byte a character; save it as plain text (ASCII or UTF-8)\n",
         "3\r\n"},
    });
}

// kesmo_front creates kesmo.out once for each cell it finds; a creation mask
// that takes away the owner's write permission refuses the second creation,
// and the line says that the run made the file so, not the user. A creation
// mask is POSIX's: a file a run creates on Windows has normal attributes.
#ifndef _WIN32
TEST(Messages, AFileTheRunCreatedReadOnlyIsBlamedOnTheCreationMask) {
    const mode_t mask = umask(0222);
    const auto run = run_program("kesmo_front", {{"kesmo.in", grid()}});
    umask(mask);
    EXPECT_EQ(run.status, 5);
    EXPECT_TRUE(is_error_report(run.out, 5)) << run.out;
    EXPECT_TRUE(
        matches("kesmo_front: kesmo.out: *; this run created the file itself a moment before, and the "
                "creation mask (umask) left its owner no write permission, so it cannot be written "
                "again; run with a mask that keeps it, such as umask 022 (run-time error 5)\n",
                run.err))
        << run.err;
    EXPECT_EQ(run.file("kesmo.out"), "3\r\n");
}
#endif

std::string started_program;
std::vector<const char *> started_arguments;
// Starts the program with the arguments, which it ignores.
void start_with_arguments() {
    std::vector<const char *> argv{started_program.c_str()};
    argv.insert(argv.end(), started_arguments.begin(), started_arguments.end());
    argv.push_back(nullptr);
    execv(started_program.c_str(), const_cast<char *const *>(argv.data()));
    _exit(127);
}

TEST(Messages, ArgumentsAreIgnoredAndSaidSo) {
    started_program = test_support::program_path("vorta_ring");
    const std::vector<const char *> argument_lists[] = {{"grid.txt", "-v"}, {"-v"}};
    for (const auto &arguments : argument_lists) {
        started_arguments = arguments;
        const auto run = test_support::run_function(start_with_arguments, {{"vorta.in", "3 4"}});
        if (run.status == 127 && run.err.empty())
            GTEST_SKIP() << "the programs cannot be started directly here";
        EXPECT_EQ(run.status, 0) << arguments.size() << " arguments";
        EXPECT_EQ(run.err,
                  "vorta_ring: warning: arguments are ignored; vorta_ring reads vorta.in from the current "
                  "folder\n")
            << arguments.size() << " arguments";
        EXPECT_EQ(run.file("vorta.out"), "1 1\r\n0 1\r\n1 0\r\n");
    }
}

// Asked for help or for the version alone, a program answers that and ends
// with 0 before it touches a file: with no input in the folder, the run
// would otherwise stop with 2, and the output file there stays as it was.
// The platform's own help switch is asked the same way where it has one.
#ifdef _WIN32
const char *const help_switches = " | /?";
const char *const manual_before = "";
const char *const manual_after = ".txt beside the program";
const std::vector<std::string> help_requests{"--help", "/?"};
#else
const char *const help_switches = "";
const char *const manual_before = "man ";
const char *const manual_after = "";
const std::vector<std::string> help_requests{"--help"};
#endif

std::string usage_of(const task_table::program_files &task) {
    const std::string name(task.program);
    return "Usage: " + name + " [--help | --version" + help_switches + "]\n" + name + " reads " +
           std::string(task.input) + " in the current folder and writes its answer to " +
           std::string(task.output) +
           " there.\n"
           "It takes no other arguments: given any, it says they are ignored and runs as always.\n"
           "Exit status: 0 when the answer is written; otherwise the number of the run-time error\n"
           "that stopped the run, reported on standard output and explained on standard error;\n"
           "255 when the user broke the run off.\n"
           "Manual: " +
           manual_before + name + manual_after + "\n";
}

TEST(Messages, HelpAndVersionAloneAnswerAndLeaveTheFilesAlone) {
    for (const task_table::program_files &task : task_table::programs) {
        std::vector<std::pair<std::string, std::string>> answers;
        for (const std::string &request : help_requests) answers.emplace_back(request, usage_of(task));
        answers.emplace_back("--version", std::string(task.program) + " (textio) " + TEXTIO_VERSION + "\n");
        for (const auto &[request, answer] : answers) {
            const std::string what = std::string(task.program) + " " + request;
            const std::string folder = test_support::make_folder();
            test_support::write_file(folder + "/" + std::string(task.output), stale);
            const auto run = test_support::run_in(std::string(task.program), folder, {request});
            EXPECT_EQ(run.status, 0) << what << "\n" << run.out << run.err;
            EXPECT_EQ(run.out, answer) << what;
            EXPECT_EQ(run.err, "") << what;
            EXPECT_EQ(run.file(std::string(task.output)), stale) << what;
            EXPECT_EQ(run.file(std::string(task.input)), std::nullopt) << what;
        }
    }
}

// Anything but one such request is ignored as every argument is: said once,
// and the run goes on as without it, answer written. A help switch of
// another platform is no request here.
TEST(Messages, OtherArgumentsBesideAHelpRequestAreIgnoredAndSaidSo) {
    std::vector<std::vector<std::string>> argument_lists{
        {"--help", "x"}, {"x", "--version"}, {"--version", "--help"}, {"-help"}, {"--help="}, {""}};
#ifndef _WIN32
    argument_lists.push_back({"/?"});
#endif
    for (const auto &arguments : argument_lists) {
        const std::string what =
            std::to_string(arguments.size()) + " arguments, the first \"" + arguments[0] + "\"";
        const std::string folder = test_support::make_folder();
        test_support::write_file(folder + "/vorta.in", "3 4");
        test_support::write_file(folder + "/vorta.out", stale);
        const auto run = test_support::run_in("vorta_ring", folder, arguments);
        EXPECT_EQ(run.status, 0) << what;
        EXPECT_EQ(run.out, "") << what;
        EXPECT_EQ(run.err,
                  "vorta_ring: warning: arguments are ignored; vorta_ring reads vorta.in from the current "
                  "folder\n")
            << what;
        EXPECT_EQ(run.file("vorta.out"), "1 1\r\n0 1\r\n1 0\r\n") << what;
    }
}

} // namespace
