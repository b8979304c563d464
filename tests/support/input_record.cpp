/*
 * Turns a program input into one line of text and back, looks up tasks and programs in the task
 * table, and hashes text. encode_input and decode_input mirror each other: put_quoted writes the
 * escapes that take_quoted reads. The take functions share a position in the line, which each
 * moves past what it consumed, so decoding is one pass from left to right.
 */
#include "tests/support/input_record.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "task_table.h"

namespace test_support {

namespace {

void put_quoted(std::string &line, std::string_view text) {
    line += '"';
    for (unsigned char c : text) {
        switch (c) {
        case '\\':
            line += "\\\\";
            break;
        case '"':
            line += "\\\"";
            break;
        case '\r':
            line += "\\r";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\t':
            line += "\\t";
            break;
        default:
            // Printable ASCII stays as it is. Other bytes become two hex digits: 0 gives \x00 and
            // 255 gives \xFF, which needs c to be unsigned.
            if (c >= 32 && c < 127) {
                line += static_cast<char>(c);
            } else {
                char escape[5];
                std::snprintf(escape, sizeof escape, "\\x%02X", c);
                line += escape;
            }
        }
    }
    line += '"';
}

// The value of a hex digit in either case, or -1 for another character.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads a quoted string at `at`, moving past it.
std::optional<std::string> take_quoted(std::string_view line, size_t &at) {
    if (at >= line.size() || line[at] != '"') return std::nullopt;
    std::string text;
    // On success the position is left just after the closing quote; a line that ends before that
    // quote gives none.
    for (++at; at < line.size(); ++at) {
        char c = line[at];
        if (c == '"') {
            ++at;
            return text;
        }
        if (c != '\\') {
            text += c;
            continue;
        }
        if (++at >= line.size()) return std::nullopt;
        switch (line[at]) {
        case '\\':
            text += '\\';
            break;
        case '"':
            text += '"';
            break;
        case 'r':
            text += '\r';
            break;
        case 'n':
            text += '\n';
            break;
        case 't':
            text += '\t';
            break;
        case 'x': {
            // Both digits must lie inside the line, and the second is looked at only if the first
            // is valid. For \x41 this gives 4 * 16 + 1 = 65, the letter A.
            int high = at + 2 < line.size() ? hex_digit(line[at + 1]) : -1;
            int low = high >= 0 ? hex_digit(line[at + 2]) : -1;
            if (low < 0) return std::nullopt;
            text += static_cast<char>(high * 16 + low);
            // Stops on the second digit, as the loop's own step moves past it.
            at += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Stops at a space or the line's end without consuming the space; the result is empty when there
// is no word at this position.
std::string take_word(std::string_view line, size_t &at) {
    size_t start = at;
    while (at < line.size() && line[at] != ' ') ++at;
    return std::string(line.substr(start, at - start));
}

} // namespace

// The task and the names are written bare, so they must be non-empty and free of spaces to be
// decoded again. The map keeps the names sorted, so equal inputs give equal lines.
std::string encode_input(const program_input &input) {
    std::string line = input.task;
    for (const auto &[name, contents] : input.files) {
        line += ' ';
        line += name;
        line += ' ';
        put_quoted(line, contents);
    }
    return line;
}

std::optional<program_input> decode_input(std::string_view line) {
    program_input input;
    size_t at = 0;
    input.task = take_word(line, at);
    if (input.task.empty()) return std::nullopt;
    while (at < line.size()) {
        // Exactly one space separates the parts: a doubled or trailing space leads to an empty
        // name and is refused.
        if (line[at++] != ' ') return std::nullopt;
        std::string name = take_word(line, at);
        if (name.empty() || at >= line.size() || line[at++] != ' ') return std::nullopt;
        auto contents = take_quoted(line, at);
        if (!contents) return std::nullopt;
        // If a name occurs twice, the later contents win.
        input.files[name] = *contents;
    }
    return input;
}

std::string task_of(const std::string &program) {
    const task_table::program_files *row = task_table::find_program(program);
    return row ? std::string(row->task) : std::string();
}

std::vector<std::string> programs_of(const std::string &task) {
    std::vector<std::string> programs;
    for (const task_table::program_files &row : task_table::programs)
        if (row.task == task) programs.emplace_back(row.program);
    return programs;
}

// The multiplication wraps modulo 2^64. Passing an earlier result as hash continues it: hashing
// "a" and then "b" equals hashing "ab".
uint64_t text_hash(std::string_view text, uint64_t hash) {
    for (unsigned char c : text) hash = (hash ^ c) * 0x0000'0100'0000'01B3;
    return hash;
}

std::string hex64(uint64_t value) {
    // Sixteen digits and the terminator; leading zeros are kept, so 255 ends in FF after fourteen
    // zeros.
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llX", static_cast<unsigned long long>(value));
    return digits;
}

} // namespace test_support
