// Fuzz target for one program (chosen by PROGRAM and PROGRAM_SOURCE): the
// input is the program's input file, and every run must end by the contract
// of the README: with status 0, nothing on standard output and an answer of
// the program's form in its output file; or with a number the program can
// give for its input, exactly one report line for that number on standard
// output and the output file as it was. Crashes, sanitizer reports and hangs
// are findings by themselves.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/in_process.h"
#include "task_table.h"
#include "tests/support/report_line.h"
#include "textio/reals.h"
#include "textio/textio.h"

#include "fuzz/state_section.h"
#include PROGRAM_SOURCE
#pragma clang section bss = "" data = ""

namespace {

using std::string_view;

// The lines of a text made of lines ended by CR LF; false when it is not.
bool split_lines(string_view text, std::vector<string_view> &lines) {
    lines.clear();
    while (!text.empty()) {
        size_t end = text.find("\r\n");
        if (end == string_view::npos) return false;
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 2);
    }
    return true;
}

bool is_digits(string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A whole number as write_number writes it: no leading zeros, "-" for a negative one.
bool is_whole_number(string_view text) {
    if (!text.empty() && text[0] == '-') text.remove_prefix(1);
    return is_digits(text) && (text.size() == 1 || text[0] != '0') && text.size() <= 10;
}

long long value_of(string_view text) {
    return std::stoll(std::string(text));
}

// Each program's answer, judged from the output file (and from the input
// where the answer's bounds can be read off it); nullptr when it holds.
using answer_check = const char *(*)(string_view input, int status, string_view output);

const char *single_line(string_view output, string_view &line) {
    std::vector<string_view> lines;
    if (!split_lines(output, lines) || lines.size() != 1) return "the output is not one line ended by CR LF";
    line = lines[0];
    return nullptr;
}

// Three decimals, right-aligned in ten characters; the clock is positive.
const char *train_step_answer(string_view, int status, string_view output) {
    if (status != 0) return nullptr;
    string_view line;
    if (const char *problem = single_line(output, line)) return problem;
    string_view body = line.substr(std::min(line.find_first_not_of(' '), line.size()));
    size_t point = body.find('.');
    if (point == string_view::npos || !is_digits(body.substr(0, point)) || body.size() - point != 4 ||
        !is_digits(body.substr(point + 1)))
        return "the clock is not a number with three decimals";
    if (line.size() != std::max<size_t>(10, body.size()))
        return "the clock is not right-aligned in ten characters";
    return nullptr;
}

// Scientific form in 23 characters: sign, d.dddddddddddddd, E, sign, four digits.
const char *train_segments_answer(string_view, int status, string_view output) {
    if (status != 0) return nullptr;
    string_view line;
    if (const char *problem = single_line(output, line)) return problem;
    if (line.size() != 23 || (line[0] != ' ' && line[0] != '-') || !is_digits(line.substr(1, 1)) ||
        line[2] != '.' || !is_digits(line.substr(3, 14)) || line[17] != 'E' ||
        (line[18] != '+' && line[18] != '-') || !is_digits(line.substr(19, 4)))
        return "the total is not in scientific form with 15 digits";
    return nullptr;
}

// "node link" lines: a whole number and a mark 0 or 1.
bool split_table(string_view output, std::vector<long long> &nodes, std::vector<int> &links) {
    std::vector<string_view> lines;
    if (!split_lines(output, lines) || lines.empty()) return false;
    nodes.clear();
    links.clear();
    for (string_view line : lines) {
        size_t blank = line.find(' ');
        if (blank == string_view::npos || !is_whole_number(line.substr(0, blank))) return false;
        string_view link = line.substr(blank + 1);
        if (link != "0" && link != "1") return false;
        nodes.push_back(value_of(line.substr(0, blank)));
        links.push_back(link[0] - '0');
    }
    return true;
}

// "NO", or at least three nodes that all see the same sum of their own
// units and their two links; none holds a negative number of units.
const char *vorta_ring_answer(string_view, int status, string_view output) {
    if (status != 0 || output == "NO\r\n") return nullptr;
    std::vector<long long> nodes;
    std::vector<int> links;
    if (!split_table(output, nodes, links) || nodes.size() < 3) return "the output is neither NO nor a table";
    const size_t n = nodes.size();
    for (size_t i = 0; i < n; ++i) {
        if (nodes[i] < 0) return "a node holds a negative number of units";
        long long seen = nodes[i] + links[(i + n - 1) % n] + links[i];
        if (seen != nodes[0] + links[n - 1] + links[0]) return "two nodes see different sums";
    }
    return nullptr;
}

const char *vorta_search_answer(string_view, int status, string_view output) {
    if (status != 0 || output == "no\r\n") return nullptr;
    std::vector<long long> nodes;
    std::vector<int> links;
    if (!split_table(output, nodes, links) || nodes.size() > 1000)
        return "the output is neither no nor a table";
    return nullptr;
}

// kesmo_flood accepts the characters 1 to 6 wherever they stand: with fewer
// than 1845 of them it stops with 100; otherwise it answers a colour 1 to 6
// that is neither the first cell's nor the last cell's.
const char *kesmo_flood_answer(string_view input, int status, string_view output) {
    std::string cells;
    for (char c : input)
        if (c >= '1' && c <= '6' && cells.size() < 1845) cells += c;
    if (cells.size() < 1845)
        return status == 100 ? nullptr : "a grid with too few cells did not stop with 100";
    if (status != 0) return "a full grid stopped the run";
    string_view line;
    if (const char *problem = single_line(output, line)) return problem;
    if (line.size() != 1 || line[0] < '1' || line[0] > '6') return "the answer is not a colour 1 to 6";
    if (line[0] == cells.front() || line[0] == cells.back()) return "the answer is the colour of a corner";
    return nullptr;
}

// The cell at row 1 column 1 and at row 41 column 45 as kesmo_front reads
// its lines: a line ends before CR (an LF right after the CR belongs to the
// line end), a 26 ends the data for good, a line gives at most 255
// characters and the rest up to its CR is skipped; a digit is its value,
// anything else or nothing 0.
std::array<int, 2> kesmo_front_corners(string_view input) {
    std::array<int, 2> corners{};
    size_t at = 0;
    auto cell_of = [](string_view line, size_t column) {
        return column <= line.size() && line[column - 1] >= '0' && line[column - 1] <= '9'
                   ? line[column - 1] - '0'
                   : 0;
    };
    for (int row = 1; row <= 41; ++row) {
        size_t start = at;
        while (at < input.size() && at - start < 255 && input[at] != '\r' && input[at] != 26) ++at;
        string_view line = input.substr(start, at - start);
        if (row == 1) corners[0] = cell_of(line, 1);
        if (row == 41) corners[1] = cell_of(line, 45);
        while (at < input.size() && input[at] != 26) {
            if (input[at++] == '\r') {
                if (at < input.size() && input[at] == '\n') ++at;
                break;
            }
        }
    }
    return corners;
}

// A digit that is neither corner's value; the fallback keeps to that too.
const char *kesmo_front_answer(string_view input, int, string_view output) {
    string_view line;
    if (const char *problem = single_line(output, line)) return problem;
    if (line.size() != 1 || line[0] < '0' || line[0] > '9') return "the answer is not one digit";
    std::array<int, 2> corners = kesmo_front_corners(input);
    if (line[0] - '0' == corners[0] || line[0] - '0' == corners[1]) return "the answer is a corner's value";
    return nullptr;
}

struct program_contract {
    string_view name;
    // The statuses that the input alone can give: its numbers' form, the
    // program's limits, and the divisions that its numbers can make by
    // zero. Unused places hold 0.
    std::array<int, 4> statuses;
    answer_check answer;
};

constexpr program_contract contracts[] = {
    {"train_step", {0, 106, 201}, train_step_answer},
    {"train_segments", {0, 106}, train_segments_answer},
    {"vorta_ring", {0, 106, 201}, vorta_ring_answer},
    {"vorta_search", {0, 106, 200, 201}, vorta_search_answer},
    {"kesmo_flood", {0, 100}, kesmo_flood_answer},
    {"kesmo_front", {0}, kesmo_front_answer},
};

#define TEXT_OF(name) #name
#define TEXT(name) TEXT_OF(name)

constexpr const program_contract &contract_of(string_view name) {
    for (const program_contract &contract : contracts)
        if (contract.name == name) return contract;
    throw "no contract for this program";
}
constexpr const program_contract &contract = contract_of(TEXT(PROGRAM));

// The program's files, from the table of tasks; their names are literals,
// so their data ends in a zero byte.
constexpr const task_table::program_files *files = task_table::find_program(TEXT(PROGRAM));
static_assert(files != nullptr, "the program is not in the table of tasks");
const char *const input_file = files->input.data();
const char *const output_file = files->output.data();

// What the output file holds before each run: a run that stops must leave it so.
constexpr string_view untouched = "the output file as it stood before the run\r\n";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const string_view input(reinterpret_cast<const char *>(data), size);
    fuzz::write_file(input_file, input);
    fuzz::write_file(output_file, untouched);
    const fuzz::program_end end = fuzz::run_program(PROGRAM::program);

    if (std::find(contract.statuses.begin(), contract.statuses.end(), end.status) == contract.statuses.end())
        fuzz::finding("exit status %d is not one that the input can give (standard output \"%s\")",
                      end.status, fuzz::shown(end.standard_output).c_str());
    std::string output;
    const bool exists = fuzz::read_file(output_file, output);
    if (end.status == 0) {
        if (!end.standard_output.empty())
            fuzz::finding("a run that ended with 0 wrote \"%s\" to standard output",
                          fuzz::shown(end.standard_output).c_str());
        if (!exists || output == untouched) fuzz::finding("a run that ended with 0 wrote no %s", output_file);
    } else {
        if (!test_support::is_error_report(end.standard_output, end.status))
            fuzz::finding("standard output of a run that stopped with %d is not one report line: \"%s\"",
                          end.status, fuzz::shown(end.standard_output).c_str());
        if (!exists || output != untouched)
            fuzz::finding("a run that stopped with %d changed %s", end.status, output_file);
    }
    if (const char *problem = contract.answer(input, end.status, output))
        fuzz::finding("%s: %s (status %d, %s \"%s\")", TEXT(PROGRAM), problem, end.status, output_file,
                      fuzz::shown(output).c_str());
    return 0;
}
