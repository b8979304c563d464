// End-to-end runs of kesmo_flood and kesmo_front on the built programs.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/program_run.h"
#ifndef _WIN32
#include "tests/support/terminal.h"
#endif

#include "kesmo/kesmo_flood.cpp"

namespace {

using test_support::is_error_report;
using test_support::run_program;

// The grid has 41 * 45 = 1845 cells, the total that the messages for short input quote.
constexpr int rows = 41, columns = 45;

// A test input held as numbers. Row 0 and column 0 exist only so that indices can start at 1: they
// take the fill value as well, but text leaves them out.
struct grid {
    std::array<std::array<int, columns + 1>, rows + 1> cell{}; // indexed from 1

    explicit grid(int fill) {
        for (auto &row : cell) row.fill(fill);
    }
    // The task format: 41 lines of 45 digits, each ended by CR LF.
    std::string text(const std::string &line_end = "\r\n", const std::string &between = "") const {
        // With the default line end a row takes 47 bytes, so row 2 starts at offset 47 and row 3
        // at offset 94; the tests that cut the text rely on this. The separator goes between
        // digits and not after the last one.
        std::string out;
        for (int r = 1; r <= rows; ++r) {
            for (int c = 1; c <= columns; ++c) {
                out += static_cast<char>('0' + cell[r][c]);
                if (c < columns) out += between;
            }
            out += line_end;
        }
        return out;
    }
};

// Compared with the whole output file, so that a wrong or missing line end fails the test as a
// wrong digit does.
std::string answer_line(int colour) {
    return std::to_string(colour) + "\r\n";
}

// The region rules written out afresh: reach by steps right and down only.
int reference_score(const grid &g, int k) {
    int corner = g.cell[1][1];
    // Row 0 and column 0 of both tables stay false, so cells of the first row and column can look
    // up and left without a bounds check. Going row by row settles both of those neighbours before
    // a cell needs them.
    std::array<std::array<bool, columns + 2>, rows + 2> painted{}, reached{};
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= columns; ++c)
            painted[r][c] =
                g.cell[r][c] == corner && ((r == 1 && c == 1) || painted[r - 1][c] || painted[r][c - 1]);
    int count = 0;
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= columns; ++c) {
            // A cell of the corner colour that lies outside the corner region neither counts nor
            // passes the reach on, even beside counted cells of colour k. That is why the region
            // is worked out completely before this pass begins.
            bool colour_k = painted[r][c] || g.cell[r][c] == k;
            reached[r][c] = colour_k && ((r == 1 && c == 1) || reached[r - 1][c] || reached[r][c - 1]);
            count += reached[r][c];
        }
    return count;
}

// At most two of the six colours are barred, and each of the others scores at least 1 for the
// corner cell itself, so an answer is always set.
int reference_flood(const grid &g) {
    int corner = g.cell[1][1], far = g.cell[rows][columns];
    int best = 0, answer = 0;
    for (int k = 1; k <= 6; ++k) {
        if (k == corner || k == far) continue;
        int count = reference_score(g, k);
        // Strictly greater: on equal scores the smaller colour, tried first, stays.
        if (count > best) best = count, answer = k;
    }
    return answer;
}

// Each stage looks at two rows and a band of columns that ends at stage + 1. The first stage
// holding a cell that differs from both the corner and the far colour decides.
int reference_front(const grid &g) {
    int corner = g.cell[1][1], far = g.cell[rows][columns];
    for (int stage = 1; stage < 45; ++stage) {
        // From stage 41 on the rows stay at 40 and 41, as first_row + 1 would otherwise leave the
        // grid.
        int first_row = stage > 40 ? 40 : stage;
        // The band widens to the left by 1 from stage 11, by 2 more from stage 16, and so on up to
        // 6 more from stage 36. At stage 16 the first two steps apply, so the columns run from 16
        // - 3 = 13 to 17.
        int first_column = stage;
        for (int step = 1; step <= 6; ++step)
            if (stage > 5 + 5 * step) first_column -= step;
        // The mark for nothing found is -1 because the digit 0 can qualify. The scan does not stop
        // at a match, so the last qualifying cell in row order is the one kept.
        int chosen = -1;
        for (int r = first_row; r <= first_row + 1; ++r)
            for (int c = first_column; c <= stage + 1; ++c)
                if (g.cell[r][c] != corner && g.cell[r][c] != far) chosen = g.cell[r][c];
        if (chosen >= 0) return chosen;
    }
    // Ends at 3 at the latest, since only two values are barred.
    for (int fallback = 1;; ++fallback)
        if (fallback != corner && fallback != far) return fallback;
}

// The corner region is (1,1), (1,2), (1,3), (2,3) and (3,3). Colour 4 adds (2,1) and scores 6. The
// 3s at (3,1) and (3,2) could join only by a step left from (3,3), so colour 3 stays at 5; a
// search in all four directions would give it 7 and let it win.
grid blocked_corner() {
    // Rows 1 to 3 of columns 1 to 3 read 1 1 1 / 4 6 1 / 3 3 1; the rest is 6.
    grid g(6);
    int block[3][3] = {{1, 1, 1}, {4, 6, 1}, {3, 3, 1}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) g.cell[r + 1][c + 1] = block[r][c];
    return g;
}

// Gives -1, which is no possible answer, when the output is absent or shorter than one digit with
// CR LF; the caller's comparison then fails instead of stoi throwing on empty text. As stoi stops
// at the CR, the line end is not checked here.
int run_answer(const std::string &program, const std::string &input) {
    auto result = run_program(program, {{"kesmo.in", input}});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(result.out, "");
    auto out = result.file("kesmo.out");
    if (!out || out->size() < 3) return -1;
    return std::stoi(*out);
}

TEST(KesmoFlood, ChoosesTheColourThatReachesMost) {
    // On a grid of 1 the colours 2 to 6 all score 1845 and 2 is kept. With a far corner of 2 that
    // colour is barred, and 3 is the first of those that score 1844.
    grid all_one(1), all_four(4), far_two(1), ties(1), blocked = blocked_corner();
    far_two.cell[rows][columns] = 2;
    // Colour 3 and colour 5 each add the same single cell beside the corner.
    ties.cell[1][1] = 2;
    // Colour 6 is also the far colour and so barred: only the two cells set below can add to the
    // corner. Colours 3 and 5 then score 2 and the other candidates 1.
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= columns; ++c)
            if (r + c > 2) ties.cell[r][c] = 6;
    ties.cell[1][2] = 5;
    ties.cell[2][1] = 3;
    struct {
        const char *name;
        grid g;
        int answer;
    } cases[] = {
        {"every cell 1", all_one, 2},
        {"every cell 4", all_four, 1},
        {"far corner 2 on colour 1", far_two, 3},
        {"right and down reach only", blocked, 4},
        {"equal scores keep the smaller colour", ties, 3},
    };
    for (const auto &c : cases) {
        auto result = run_program("kesmo_flood", {{"kesmo.in", c.g.text()}});
        EXPECT_EQ(result.status, 0) << c.name;
        EXPECT_EQ(result.file("kesmo.out"), answer_line(c.answer)) << c.name;
    }
}

TEST(KesmoFlood, UntidyLayoutsReadTheSameCells) {
    grid g = blocked_corner();
    g.cell[20][20] = 2;
    std::string tidy = g.text();
    std::string with_noise;
    for (char ch : tidy) {
        with_noise += ch;
        // None of the added bytes is a digit from 1 to 6, so the sequence of 1845 cells stays the
        // same; 0 and 7 are the digits just outside that range.
        if (ch == '6') with_noise += "x0 7\x1a";
    }
    std::string one_line = g.text("", "");
    struct {
        const char *name;
        std::string input;
    } layouts[] = {
        {"blanks between digits", g.text("\r\n", " ")},
        {"LF line ends", g.text("\n")},
        {"CR line ends", g.text("\r")},
        {"all on one line", one_line},
        {"letters, 0, 7, 8, 9 and code 26 between", with_noise},
        {"no line end at the end", tidy.substr(0, tidy.size() - 2)},
        {"data after the grid", tidy + "1111111111\r\nabc\r\n"},
    };
    // The tidy text sets the answer for the other layouts and is itself held to 4, so that all of
    // them agreeing on a wrong answer would still fail.
    int want = run_answer("kesmo_flood", tidy);
    EXPECT_EQ(want, 4);
    for (const auto &layout : layouts)
        EXPECT_EQ(run_answer("kesmo_flood", layout.input), want) << layout.name;
}

TEST(KesmoFlood, AgreesWithAnIndependentCountOnRandomGrids) {
    // The standard fixes what this engine yields for a seed, and the cells are taken by remainder,
    // not through a distribution, whose results may differ between libraries. A trial number
    // therefore names the same grid everywhere.
    std::mt19937 random(1845);
    for (int trial = 0; trial < 40; ++trial) {
        grid g(1);
        // Few colours make long corner regions; many make short ones.
        int colours = 2 + trial % 5;
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= columns; ++c) g.cell[r][c] = 1 + static_cast<int>(random() % colours);
        EXPECT_EQ(run_answer("kesmo_flood", g.text()), reference_flood(g)) << "trial " << trial;
    }
}

// The predicate is a plain function pointer, so only lambdas without captures fit. Cells it
// refuses keep their colour, which lets calls be laid over one another, the later one winning.
void paint(grid &g, int colour, bool (*where)(int r, int c)) {
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= columns; ++c)
            if (where(r, c)) g.cell[r][c] = colour;
}

// Every score of regions that reach the last row, the last column or both,
// counted in this process so that the sanitizers see an index past the grid.
TEST(KesmoFlood, ScoresOfRegionsAtTheLastRowAndColumn) {
    grid far_two(1), hook(3), ell(3), cut(6), last_row(1), last_column(1), lone_corner(2);
    far_two.cell[rows][columns] = 2;
    // Row 1 and the last column hold 45 + 40 = 85 cells, and column 1 with the last row 41 + 44 =
    // 85, so a colour that adds nothing scores 85 on either grid.
    paint(hook, 1, [](int r, int c) { return r == 1 || c == columns; });
    paint(ell, 1, [](int r, int c) { return c == 1 || r == rows; });
    // Past the end of a row lies the next row's first cell, which only that way would join.
    paint(cut, 1, [](int r, int c) { return r == 1 || c == columns || (c == 1 && r > 2); });
    // Colour 3 gains its cells in the last row, colour 5 in the last column, colour 4 inside.
    paint(last_row, 3, [](int r, int c) { return r == rows && c >= 10 && c <= 21; });
    paint(last_column, 5, [](int r, int c) { return c == columns && r >= 10 && r <= 21; });
    // The ten 4s inside gain less than the twelve cells at the edge: on last_row colour 4 scores
    // 1832 and colour 3 scores 1834.
    for (grid *g : {&last_row, &last_column}) {
        paint(*g, 4, [](int r, int c) { return r == 20 && c >= 10 && c <= 19; });
        g->cell[rows][columns] = 2;
    }
    // The count reaches the far edges through cells of its own colour alone.
    lone_corner.cell[1][1] = 1;
    // Colour 2 then scores 1844, every cell but the far one, and the other candidates score 1.
    lone_corner.cell[rows][columns] = 3;
    std::vector<std::pair<const char *, grid>> grids = {
        {"every cell 1", grid(1)},
        {"far corner 2", far_two},
        {"along row 1, then down the last column", hook},
        {"down column 1, then along the last row", ell},
        {"the last column beside a cut-off column 1", cut},
        {"gains in the last row", last_row},
        {"gains in the last column", last_column},
        {"a one-cell corner region", lone_corner},
    };
    std::mt19937 random(4145);
    for (int trial = 0; trial < 10; ++trial) {
        grid g(1);
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= columns; ++c) g.cell[r][c] = random() % 8 == 0 ? 2 + int(random() % 5) : 1;
        grids.push_back({"mostly the corner colour", g});
    }
    // The cells go straight into the variables of kesmo_flood, not through kesmo.in. The corner
    // colour is a variable of its own there and has to be set to match cell (1,1).
    for (const auto &[name, g] : grids) {
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= columns; ++c)
                kesmo_flood::grid[kesmo_flood::cell(r, c)] = static_cast<int8_t>(g.cell[r][c]);
        kesmo_flood::corner_colour = static_cast<textio::integer>(g.cell[1][1]);
        // All the colours are scored on one filled grid, so the counts match only if a call leaves
        // the grid and the corner colour fit for the next.
        for (int k = 1; k <= 6; ++k) {
            if (k == g.cell[1][1] || k == g.cell[rows][columns]) continue;
            EXPECT_EQ(kesmo_flood::score_colour(static_cast<textio::integer>(k)), reference_score(g, k))
                << name << ", colour " << k;
        }
    }
}

TEST(KesmoFlood, ShortInputStopsWith100AndLeavesTheOutput) {
    // 1000 bytes are 21 lines of 47 and 13 digits more, which makes 21 * 45 + 13 = 958 cells.
    std::string short_grid = grid(3).text().substr(0, 1000);
    // The 7 is a literal of its own because a hex escape takes in every hex digit after it:
    // written together, the two would be one character.
    auto result = run_program("kesmo_flood", {{"kesmo.in", short_grid + "\x1a" + "7"}, {"kesmo.out", "old"}});
    EXPECT_EQ(result.status, 100);
    EXPECT_TRUE(is_error_report(result.out, 100)) << result.out;
    EXPECT_EQ(result.err,
              "kesmo_flood: kesmo.in: the file holds only 958 of the 1845 cells (characters \"1\" "
              "to \"6\") that the grid needs; 2 bytes that are no colour (line ends aside) were skipped "
              "(run-time error 100)\n");
    // The old bytes survive because the shortage is found before the output is emptied.
    EXPECT_EQ(result.file("kesmo.out"), "old");
}

// The count of skipped bytes goes on past 2^31: it starts where the bytes of
// a file of more than 2 GiB would have left it, so no such file is read.
TEST(KesmoFlood, SkippedBytesAreCountedPast31Bits) {
    auto result = test_support::run_function(
        [] {
            // This is 2^31 - 2. The letters x, y and z raise it to 2147483649, and a signed 32-bit
            // count would already overflow at the second of them. It must be set before program()
            // runs.
            kesmo_flood::skipped_bytes = 2147483646;
            kesmo_flood::program();
        },
        {{"kesmo.in", "1x2y3z"}});
    EXPECT_EQ(result.status, 100);
    EXPECT_EQ(result.err,
              "kesmo_test: kesmo.in: the file holds only 3 of the 1845 cells (characters \"1\" to \"6\") "
              "that the grid needs; 2147483649 bytes that are no colour (line ends aside) were skipped "
              "(run-time error 100)\n");
}

// File failures are the same for both programs: they share the frame.
class KesmoFiles : public testing::TestWithParam<const char *> {};

TEST_P(KesmoFiles, MissingInputReportsTwoAndLeavesTheOutput) {
    auto result = run_program(GetParam(), {{"kesmo.out", "old\r\n"}});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(is_error_report(result.out, 2)) << result.out;
    EXPECT_EQ(result.out.size(), 33u);
    EXPECT_EQ(result.err, std::string(GetParam()) + ": kesmo.in: " + test_support::missing_file_words() +
                              "; the program reads it from the "
                              "folder where it runs, under exactly this name (run-time error 2)\n");
    // The old output is kept, so the input has to be opened before the output is touched.
    EXPECT_EQ(result.file("kesmo.out"), "old\r\n");
}

TEST_P(KesmoFiles, ReadOnlyOutputIsRefusedWithFive) {
    // Mode 0444 takes away the right to write but leaves the file readable, so the test can still
    // compare its bytes afterwards.
    auto result = run_program(
        GetParam(), {{"kesmo.in", grid(1).text()}, {"kesmo.out", "kept"}},
        [](const std::string &folder) { ASSERT_EQ(chmod((folder + "/kesmo.out").c_str(), 0444), 0); });
    EXPECT_EQ(result.status, 5);
    EXPECT_TRUE(is_error_report(result.out, 5)) << result.out;
    EXPECT_NE(result.err.find("kesmo.out"), std::string::npos) << result.err;
    EXPECT_EQ(result.file("kesmo.out"), "kept");
}

TEST_P(KesmoFiles, InputThatIsAFolderIsRefusedWithFive) {
    auto result = run_program(GetParam(), {}, [](const std::string &folder) {
        ASSERT_TRUE(std::filesystem::create_directory(folder + "/kesmo.in"));
    });
    EXPECT_EQ(result.status, 5);
    EXPECT_TRUE(is_error_report(result.out, 5)) << result.out;
    // With no output file beforehand, its absence shows that the refusal comes before the program
    // creates one.
    EXPECT_FALSE(result.file("kesmo.out").has_value());
}

// Symbolic links and pseudo-terminals are POSIX machinery; the Windows table
// of the platform tests holds a missing folder and the null device there.
#ifndef _WIN32
TEST_P(KesmoFiles, OutputIntoAMissingFolderReportsThree) {
    auto result = run_program(GetParam(), {{"kesmo.in", grid(1).text()}}, [](const std::string &folder) {
        // Opening a dangling link for writing tries to create its target, and the folders on that
        // path do not exist. The status is 3 here, while a missing input gives 2.
        ASSERT_EQ(symlink("no/such/folder/kesmo.out", (folder + "/kesmo.out").c_str()), 0);
    });
    EXPECT_EQ(result.status, 3) << result.out;
    EXPECT_TRUE(is_error_report(result.out, 3)) << result.out;
}

TEST_P(KesmoFiles, AnswerReachesACharacterDevice) {
    test_support::terminal tty;
    if (!tty.open(true)) GTEST_SKIP() << "no pseudo-terminals";
    // Static, so that the lambda can name it without a capture. It is assigned in a separate
    // statement because the body runs once for each program, and an initialiser would keep the
    // first terminal's name.
    static std::string device;
    device = tty.name;
    auto result = run_program(GetParam(), {{"kesmo.in", grid(1).text()}}, [](const std::string &folder) {
        ASSERT_EQ(symlink(device.c_str(), (folder + "/kesmo.out").c_str()), 0);
    });
    EXPECT_EQ(result.status, 0) << result.out;
    // One text serves both programs: on a grid of 1, kesmo_flood keeps 2 as the first of equal
    // scores, and kesmo_front finds no qualifying cell and falls back to 2.
    EXPECT_EQ(tty.receive(3), "2\r\n");
}
#endif

// Each TEST_P above runs once for each of these names, which GetParam returns.
INSTANTIATE_TEST_SUITE_P(BothPrograms, KesmoFiles, testing::Values("kesmo_flood", "kesmo_front"));

TEST(KesmoFront, FirstQualifyingStageDecides) {
    grid three_in_stage_one(6), blocked = blocked_corner(), later(1), zero_answer(1);
    // The fill of 6 is the far colour, so in stage one only the 3, 4 and 5 qualify, and the last
    // in row order is the 5.
    three_in_stage_one.cell[1][1] = 1;
    three_in_stage_one.cell[1][2] = 3;
    three_in_stage_one.cell[2][1] = 4;
    three_in_stage_one.cell[2][2] = 5;
    // Stage 5 looks at rows 5 and 6 and columns 5 and 6, so it meets the 4 before stage 8 can meet
    // the 5.
    later.cell[41][45] = 2;
    later.cell[5][6] = 4;  // stage 5
    later.cell[9][9] = 5;  // stage 8: never reached
    later.cell[1][30] = 6; // examined by no stage
    // Met by stage 3, which covers rows and columns 3 and 4.
    zero_answer.cell[3][4] = 0;
    grid fallback_12(1), fallback_21(2), fallback_13(1), single_five(5);
    fallback_12.cell[41][45] = 2;
    fallback_21.cell[41][45] = 1;
    fallback_13.cell[41][45] = 3;
    struct {
        const char *name;
        grid g;
        int answer;
    } cases[] = {
        {"last qualifying cell of stage one", three_in_stage_one, 5},
        {"only (2,1) qualifies", blocked, 4},
        {"earliest stage wins", later, 4},
        {"a digit 0 can be the answer", zero_answer, 0},
        {"fallback 3 for corners 1 and 2", fallback_12, 3},
        {"fallback 3 for corners 2 and 1", fallback_21, 3},
        {"fallback 2 for corners 1 and 3", fallback_13, 2},
        {"fallback 2 for a grid of 1", grid(1), 2},
        {"fallback 1 for a grid of 5", single_five, 1},
    };
    for (const auto &c : cases) {
        auto result = run_program("kesmo_front", {{"kesmo.in", c.g.text()}});
        EXPECT_EQ(result.status, 0) << c.name;
        EXPECT_EQ(result.file("kesmo.out"), answer_line(c.answer)) << c.name;
    }
}

TEST(KesmoFront, LinesArePositionsNotStreams) {
    grid g(1);
    // Corner 1 and far corner 2 make the tidy text fall back to 3, so an answer of 0 or 2 shows
    // that the layout changed the cells.
    g.cell[41][45] = 2;
    std::string tidy = g.text();
    struct {
        const char *name;
        std::string input;
        int answer;
    } cases[] = {
        // Cell (2,2) past the end of a short line is 0, and 0 qualifies.
        {"a short second line", tidy.substr(0, 47) + "1\r\n" + tidy.substr(94), 0},
        {"a blank shifts the columns", tidy.substr(0, 47) + " " + tidy.substr(47), 0},
        // Rows 2 to 41 are empty, so the far corner is 0 too: nothing
        // qualifies, and 2 is the smallest fallback that is neither 1 nor 0.
        {"LF line ends make one line", g.text("\n"), 2},
        {"code 26 ends the rest of the file", tidy.substr(0, 47) + "\x1a" + tidy.substr(47), 2},
        {"missing lines", tidy.substr(0, 47 * 2), 2},
        {"tidy file", tidy, 3},
        {"no line end at the end", tidy.substr(0, tidy.size() - 2), 3},
    };
    for (const auto &c : cases) EXPECT_EQ(run_answer("kesmo_front", c.input), c.answer) << c.name;
}

TEST(KesmoFront, AgreesWithAnIndependentScanOnRandomGrids) {
    std::mt19937 random(4245);
    for (int trial = 0; trial < 40; ++trial) {
        // Mostly two colours, so that the scan runs far before it decides.
        grid g(1);
        g.cell[41][45] = 2;
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= columns; ++c)
                if (r + c > 2 && r + c < 86) {
                    // The rare colours 3 to 6 grow with the trial: trial 0 has none and must end
                    // in the fallback 3, while trial 39 gives them to about 78 cells in 400. Both
                    // corners are left out of the loop and stay 1 and 2.
                    bool rare = static_cast<int>(random() % 400) < 2 * trial;
                    g.cell[r][c] = static_cast<int>(rare ? 3 + random() % 4 : 1 + random() % 2);
                }
        EXPECT_EQ(run_answer("kesmo_front", g.text()), reference_front(g)) << "trial " << trial;
    }
}

// A single colour-4 cell on a grid of 1 with a far corner of 2, at and just
// beside the ends of every stage's band: the scan meets it in its first stage
// or never, and then the fallback is 3.
TEST(KesmoFront, OneQualifyingCellAtTheEdgesOfEachStage) {
    // The widening is the running total of the steps in reference_front: 1, then 1 + 2 = 3, up to
    // 21.
    struct band {
        int first_stage, last_stage, widening; // columns stage - widening to stage + 1
    };
    const band bands[] = {{1, 10, 0},   {11, 15, 1},  {16, 20, 3}, {21, 25, 6},
                          {26, 30, 10}, {31, 35, 15}, {36, 44, 21}};
    // A set, because neighbouring stages propose the same cells: (2,2) comes from stage 1 and from
    // stage 2.
    std::set<std::pair<int, int>> positions;
    for (const auto &b : bands)
        for (int stage = b.first_stage; stage <= b.last_stage; ++stage) {
            int top = std::min(stage, rows - 1); // from stage 41 on the band keeps to the last two rows
            // The columns are the one before the band, its first, its last and the one after it:
            // stage 11 gives 9, 10, 12 and 13 in rows 11 and 12. Both corners are left out, since
            // a 4 there would change the colours that the scan compares with.
            for (int r : {top, top + 1})
                for (int c : {stage - b.widening - 1, stage - b.widening, stage + 1, stage + 2})
                    if (c >= 1 && c <= columns && !(r == 1 && c == 1) && !(r == rows && c == columns))
                        positions.insert({r, c});
        }
    int met = 0, missed = 0;
    for (auto [r, c] : positions) {
        grid g(1);
        g.cell[rows][columns] = 2;
        g.cell[r][c] = 4;
        int want = reference_front(g);
        EXPECT_EQ(run_answer("kesmo_front", g.text()), want) << "the cell at (" << r << "," << c << ")";
        ++(want == 4 ? met : missed);
    }
    EXPECT_EQ(positions.count({40, 45}), 1u) << "met by the last stage alone";
    // Keeps the list of positions from shrinking to cells that are all met or all missed, which
    // would test one side of the edges only.
    EXPECT_GT(met, 100);
    EXPECT_GT(missed, 50);
}

} // namespace
