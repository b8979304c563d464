// Every place the six programs pass through, recorded by the variant of the
// library that this test links, on inputs that take the programs' branches:
// no two places share an error address, and each address follows from the
// source text alone (file, line, kind), so every compiler gives the same.
#include "kesmo/kesmo_flood.cpp"
#include "kesmo/kesmo_front.cpp"
#include "train/train_segments.cpp"
#include "train/train_step.cpp"
#include "vorta/vorta_ring.cpp"
#include "vorta/vorta_search.cpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/program_run.h"
#include "textio/place.h"

namespace {

using textio::address_of;
using textio::error_address;
using textio::location;
using textio::place_kind;

// Each place is written once per run, as "path<TAB>line<TAB>column<TAB>kind",
// to the file named here, which the run opens at its first place.
std::array<char, 512> record_path{};
const bool record_path_carried = test_support::carry_into_child(record_path.data(), record_path.size());
int record_file = -1;
std::set<std::tuple<const char *, uint32_t, uint32_t, place_kind>> recorded_in_this_run;

} // namespace

void textio::record_place(const location &where) {
    if (record_path[0] == '\0' || where.file == nullptr) return;
    if (record_file < 0) record_file = open(record_path.data(), O_WRONLY | O_APPEND);
    if (record_file < 0) std::abort();
    if (!recorded_in_this_run.insert({where.file, where.line, where.column, where.kind}).second) return;
    char line[512];
    int length = std::snprintf(line, sizeof line, "%s\t%u\t%u\t%u\n", where.file, unsigned(where.line),
                               unsigned(where.column), unsigned(where.kind));
    if (length > 0 && length < int(sizeof line) && write(record_file, line, size_t(length)) != length)
        std::abort();
}

namespace {

// The sources that hold the programs' places, below the source root.
const std::vector<std::string> program_sources = {
    "kesmo/kesmo_flood.cpp", "kesmo/kesmo_front.cpp", "train/train_segments.cpp", "train/train_step.cpp",
    "train/step_jump.h",     "vorta/vorta_ring.cpp",  "vorta/vorta_search.cpp",
};

std::string base_name(const std::string &path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A place as this build's compiler names it; the column only tells apart
// places of one kind on one line.
struct place {
    std::string file; // base name
    uint32_t line = 0;
    uint32_t column = 0;
    place_kind kind = place_kind::stop;
    auto operator<=>(const place &) const = default;
};

std::string kind_name(place_kind kind) {
    static const char *const names[] = {
        "stop_with_error", "check_io", "stack check", "whole division", "+", "-", "*", "/",
        "compare",         "round",    "store"};
    return names[static_cast<int>(kind)];
}

std::string describe(const place &p) {
    return p.file + ":" + std::to_string(p.line) + " column " + std::to_string(p.column) + " (" +
           kind_name(p.kind) + ")";
}

error_address address(const place &p) {
    return address_of({p.file.c_str(), p.line, p.column, p.kind});
}

std::string address_text(error_address a) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", unsigned(a.segment), unsigned(a.offset));
    return text;
}

// Inputs that take every branch with a place in it, errors included.
struct program_run {
    void (*program)();
    const char *input_name;
    std::string input;
    int status; // the run's exit status, so that a run is known to go where it should
};

std::string example(const std::string &task) {
    return test_support::read_file(std::string(SOURCE_ROOT) + "/examples/" + task + "/" + task + ".in");
}

std::string grid_of(char colour) {
    std::string grid;
    for (int row = 0; row < 41; ++row) grid += std::string(45, colour) + "\r\n";
    return grid;
}

// train_step with every step taken literally, as the jump test runs it: the
// search from entry 1 has places of its own. (Each run is a child process.)
void train_step_literally() {
    train_step::jumps_enabled = false;
    train_step::program();
}

std::vector<program_run> representative_runs() {
    return {
        {train_step::program, "train.in", example("train"), 0},
        {train_step_literally, "train.in", example("train"), 0},
        {train_step::program, "train.in", "10\r\n3\r\n2 0\r\n3 4\r\n100 1\r\n", 0},
        {train_step::program, "train.in", "1\r\n1001\r\n", 201},      // more pairs than the table holds
        {train_step::program, "train.in", "10\r\n1\r\n1 1\r\n", 201}, // the clock passes the schedule's end
        {train_step::program, "train.in", "1\r\n1\r\n5 x\r\n", 106},  // a malformed number
        {train_segments::program, "train.in", example("train"), 0},
        {train_segments::program, "train.in", "100\r\n4\r\n5 0\r\n10 20\r\n3 0\r\n5 10\r\n", 0},
        {vorta_ring::program, "vorta.in", example("vorta"), 0},
        {vorta_ring::program, "vorta.in", "5 5", 0},
        {vorta_ring::program, "vorta.in", "2 5", 0},            // "NO"
        {vorta_ring::program, "vorta.in", "1001 2000", 201},    // too many nodes
        {vorta_ring::program, "vorta.in", "3 2147483647", 201}, // N*k beyond 32 bits
        {vorta_search::program, "vorta.in", example("vorta"), 0},
        {vorta_search::program, "vorta.in", "3 2", 0},           // "no" before the search
        {vorta_search::program, "vorta.in", "13 2147483638", 0}, // "no" after it
        {vorta_search::program, "vorta.in", "1001 2000", 201},   // too many nodes
        {vorta_search::program, "vorta.in", "5 7", 201},         // an odd link count of 3
        {vorta_search::program, "vorta.in", "0 5", 200},         // division by a node count of 0
        {kesmo_flood::program, "kesmo.in", example("kesmo"), 0},
        {kesmo_flood::program, "kesmo.in", "123", 100}, // too few cells
        {kesmo_front::program, "kesmo.in", example("kesmo"), 0},
        {kesmo_front::program, "kesmo.in", grid_of('1'), 0}, // no cell qualifies: the fallback colour
        {kesmo_front::program, "kesmo.in", "12\r\n", 0},     // a grid of one line, told
    };
}

std::set<place> record_runs() {
    std::string folder = test_support::make_folder();
    std::string path = folder + "/places";
    std::set<place> places;
    for (const program_run &run : representative_runs()) {
        test_support::write_file(path, "");
        std::snprintf(record_path.data(), record_path.size(), "%s", path.c_str());
        recorded_in_this_run.clear();
        test_support::run_result result =
            test_support::run_function(run.program, {{run.input_name, run.input}});
        if (result.status != run.status)
            throw std::runtime_error("a run on \"" + run.input.substr(0, 40) + "\" ended with " +
                                     std::to_string(result.status) + ", not " + std::to_string(run.status));
        record_path[0] = '\0';
        std::istringstream lines(test_support::read_file(path));
        std::string file;
        unsigned line = 0, column = 0, kind = 0;
        while (std::getline(lines, file, '\t') && lines >> line >> column >> kind) {
            places.insert({base_name(file), line, column, static_cast<place_kind>(kind)});
            lines.ignore(1);
        }
    }
    std::remove(path.c_str());
    rmdir(folder.c_str());
    return places;
}

// With TEXTIO_PLACE_TABLE set, the places and their addresses are written
// there, one a line, so that the tables of two builds can be compared.
void write_table(const std::set<place> &places) {
    const char *path = std::getenv("TEXTIO_PLACE_TABLE");
    if (path == nullptr) return;
    std::set<std::string> rows;
    for (const place &p : places)
        rows.insert(p.file + ":" + std::to_string(p.line) + " " + kind_name(p.kind) + " " +
                    address_text(address(p)));
    std::ofstream table(path, std::ios::binary | std::ios::trunc); // the same line ends everywhere
    for (const std::string &row : rows) table << row << "\n";
    if (!table.good()) throw std::runtime_error(std::string("cannot write ") + path);
}

const std::set<place> &recorded_places() {
    static const std::set<place> places = [] {
        std::set<place> recorded = record_runs();
        write_table(recorded);
        return recorded;
    }();
    return places;
}

// The tokens of a source line that matter here: identifiers and operators.
// Comments, literals and numbers are dropped; `in_comment` carries a block
// comment from one line to the next.
std::vector<std::string> tokens_of(const std::string &text, bool &in_comment) {
    static const char *const operators[] = {"<=>", "<<=", ">>=", "->*", "...", "::", "->", "++", "--",
                                            "<<",  ">>",  "<=",  ">=",  "==",  "!=", "&&", "||", "+=",
                                            "-=",  "*=",  "/=",  "%=",  "&=",  "|=", "^=", ".*", "##"};
    std::vector<std::string> tokens;
    size_t i = 0;
    auto is_word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    while (i < text.size()) {
        if (in_comment) {
            size_t end = text.find("*/", i);
            if (end == std::string::npos) break;
            in_comment = false;
            i = end + 2;
        } else if (text.compare(i, 2, "//") == 0) {
            break;
        } else if (text.compare(i, 2, "/*") == 0) {
            in_comment = true;
            i += 2;
        } else if (text[i] == '"' || text[i] == '\'') {
            char quote = text[i++];
            while (i < text.size() && text[i] != quote) i += text[i] == '\\' ? 2 : 1;
            ++i;
        } else if (std::isdigit(static_cast<unsigned char>(text[i]))) {
            // A number with its digit separators, suffixes and exponent signs.
            while (i < text.size() &&
                   (is_word(text[i]) || text[i] == '.' || text[i] == '\'' ||
                    ((text[i] == '+' || text[i] == '-') && std::strchr("eEpP", text[i - 1]))))
                ++i;
        } else if (is_word(text[i])) {
            size_t start = i;
            while (i < text.size() && is_word(text[i])) ++i;
            tokens.push_back(text.substr(start, i - start));
        } else if (std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
        } else {
            std::string token(1, text[i]);
            for (const char *op : operators) {
                if (text.compare(i, std::strlen(op), op) == 0) {
                    token = op;
                    break;
                }
            }
            tokens.push_back(token);
            i += token.size();
        }
    }
    return tokens;
}

// The places that a scan of the source text finds by name: all but the
// real operators and the assignments to real variables.
const std::map<place_kind, std::set<std::string>> named_tokens = {
    // The programs' refusals explain their stop and take their caller's place.
    {place_kind::stop,
     {"stop_with_error", "refuse_segment_count", "refuse_clock", "refuse_endless_search",
      "refuse_short_grid"}},
    {place_kind::io_check, {"check_io"}},
    {place_kind::stack_check, {"stack_frame", "check_stack"}},
    {place_kind::whole_division, {"int_div", "int_mod"}},
    {place_kind::round, {"round_to_integer"}},
    {place_kind::store, {"store_real48"}},
};
const std::map<place_kind, std::set<std::string>> operator_tokens = {
    {place_kind::add, {"+"}},
    {place_kind::subtract, {"-"}},
    {place_kind::multiply, {"*"}},
    {place_kind::divide, {"/"}},
    {place_kind::compare, {"==", "<", "<=", ">", ">="}},
};

// What stands on the line of a place of the kind.
std::set<std::string> kind_tokens(place_kind kind) {
    if (auto op = operator_tokens.find(kind); op != operator_tokens.end()) return op->second;
    std::set<std::string> names = named_tokens.at(kind);
    if (kind == place_kind::store) names.insert("=");
    return names;
}

struct source_file {
    std::vector<std::vector<std::string>> lines; // the tokens of line n at index n - 1
};

const std::map<std::string, source_file> &sources() {
    static const std::map<std::string, source_file> files = [] {
        std::map<std::string, source_file> result;
        for (const std::string &relative : program_sources) {
            std::ifstream in(std::string(SOURCE_ROOT) + "/" + relative);
            if (!in) throw std::runtime_error("cannot read " + relative);
            source_file file;
            bool in_comment = false;
            for (std::string text; std::getline(in, text);) file.lines.push_back(tokens_of(text, in_comment));
            result[base_name(relative)] = file;
        }
        return result;
    }();
    return files;
}

int count_of(const std::set<std::string> &wanted, const std::vector<std::string> &tokens) {
    return int(std::count_if(tokens.begin(), tokens.end(),
                             [&](const std::string &token) { return wanted.count(token) != 0; }));
}

const std::vector<std::string> &tokens_at(const std::string &file, uint32_t line) {
    return sources().at(file).lines.at(line - 1);
}

// The named places of the sources, one per (file, line, kind), column 0.
std::set<place> scanned_places() {
    std::set<place> places;
    for (const auto &[file, source] : sources())
        for (size_t n = 0; n < source.lines.size(); ++n)
            for (const auto &[kind, names] : named_tokens)
                if (count_of(names, source.lines[n]) > 0) places.insert({file, uint32_t(n + 1), 0, kind});
    return places;
}

TEST(ErrorPlaces, TheRunsPassPlacesOfEveryProgram) {
    std::set<std::string> files;
    for (const place &p : recorded_places()) files.insert(p.file);
    for (const std::string &relative : program_sources)
        EXPECT_EQ(files.count(base_name(relative)), 1u) << "no place recorded in " << relative;
}

// The line a compiler names must hold the operation itself: then every
// compiler names the same line. Operators stand alone of their kind on their
// line, where a compiler may give two of them one column; any other kind is
// told apart on one line by its column.
TEST(ErrorPlaces, EachPlaceStandsOnItsLine) {
    for (const place &p : recorded_places()) {
        auto file = sources().find(p.file);
        ASSERT_NE(file, sources().end()) << describe(p) << ": a file with places that the test does not read";
        ASSERT_GE(p.line, 1u) << describe(p);
        ASSERT_LE(p.line, file->second.lines.size()) << describe(p);
        int count = count_of(kind_tokens(p.kind), tokens_at(p.file, p.line));
        if (operator_tokens.count(p.kind) == 0)
            EXPECT_GE(count, 1) << describe(p) << ": the line does not hold the operation";
        else
            EXPECT_EQ(count, 1) << describe(p) << ": the line must hold exactly one operation of this kind";
    }
}

TEST(ErrorPlaces, NoTwoPlacesShareAnAddress) {
    std::map<std::pair<uint16_t, uint16_t>, place> owner;
    for (const place &p : recorded_places()) {
        error_address a = address(p);
        auto [at, fresh] = owner.insert({{a.segment, a.offset}, p});
        EXPECT_TRUE(fresh) << describe(p) << " and " << describe(at->second) << " share " << address_text(a);
    }
    // The named places of the sources, reached or not, once each.
    for (const place &p : scanned_places()) {
        EXPECT_EQ(count_of(named_tokens.at(p.kind), tokens_at(p.file, p.line)), 1)
            << describe(p) << ": two operations of one kind on one line";
    }
    // The address is the line and the kind under a code of the file: with a
    // code for each file, no two places can share an address anywhere in them.
    std::map<uint16_t, std::string> file_codes;
    for (const auto &[file, source] : sources()) {
        uint16_t code = address_of({file.c_str(), 1, 0, place_kind::stop}).segment >> 4;
        auto [at, fresh] = file_codes.insert({code, file});
        EXPECT_TRUE(fresh) << file << " and " << at->second << " share the file code " << code;
        EXPECT_LE(source.lines.size(), 0xFFFFu) << file << ": lines beyond the 16-bit offset";
    }
}

// The inputs are representative: they pass every named place of the
// programs except the stops, some of which no input reaches.
TEST(ErrorPlaces, InputsReachEveryNamedPlace) {
    std::set<std::tuple<std::string, uint32_t, place_kind>> reached;
    for (const place &p : recorded_places()) reached.insert({p.file, p.line, p.kind});
    for (const place &p : scanned_places()) {
        if (p.kind == place_kind::stop) continue;
        EXPECT_EQ(reached.count({p.file, p.line, p.kind}), 1u) << describe(p) << " is passed by no input";
    }
}

} // namespace
