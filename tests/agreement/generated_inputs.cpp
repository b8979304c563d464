#include "tests/agreement/generated_inputs.h"

#include <algorithm>
#include <array>
#include <string>

#include "task_table.h"

namespace agreement {

namespace {

using test_support::program_input;

// splitmix64, with draws taken by remainder only: the standard library's
// distributions may differ between libraries, and these inputs must not.
// Two draws never share an expression whose order of evaluation is open.
class draw {
  public:
    explicit draw(uint64_t seed) : state_(seed) {}

    uint64_t bits() {
        uint64_t z = (state_ += 0x9E37'79B9'7F4A'7C15);
        z = (z ^ (z >> 30)) * 0xBF58'476D'1CE4'E5B9;
        z = (z ^ (z >> 27)) * 0x94D0'49BB'1331'11EB;
        return z ^ (z >> 31);
    }
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(bits() % n); }
    bool one_in(uint32_t n) { return below(n) == 0; }
    int64_t between(int64_t low, int64_t high) {
        return low + static_cast<int64_t>(bits() % static_cast<uint64_t>(high - low + 1));
    }
    template <typename T, size_t N> const T &pick(const std::array<T, N> &items) { return items[below(N)]; }

  private:
    uint64_t state_;
};

constexpr int64_t longint_min = -2147483648LL, longint_max = 2147483647LL;

int64_t clamp_longint(int64_t value) {
    return std::clamp(value, longint_min, longint_max);
}

std::string hex_text(uint32_t value, bool lower) {
    const char *digits = lower ? "0123456789abcdef" : "0123456789ABCDEF";
    std::string text;
    do {
        text.insert(text.begin(), digits[value % 16]);
        value /= 16;
    } while (value != 0);
    return text;
}

// Appending to a string, not adding a literal in front: GCC 12 warns falsely
// (-Wrestrict) about the latter.
std::string prefixed(const char *prefix, const std::string &text) {
    std::string joined = prefix;
    joined += text;
    return joined;
}

// A whole number in one of the spellings that the reading rules accept.
std::string number_text(draw &d, int64_t value) {
    bool negative = value < 0;
    switch (d.below(24)) {
    case 0:
        return prefixed(negative ? "-$" : "$",
                        hex_text(static_cast<uint32_t>(negative ? -value : value), d.one_in(2)));
    case 1:
        return prefixed("$",
                        hex_text(static_cast<uint32_t>(value), false)); // negative values as their 32 bits
    case 2:
        return negative ? std::to_string(value) : prefixed("+", std::to_string(value));
    case 3:
        return prefixed(negative ? "-000" : "000", std::to_string(negative ? -value : value));
    default:
        return std::to_string(value);
    }
}

const std::array<const char *, 24> malformed_tokens = {
    "12abc",       "1.5",  "1e3",   "+",    "-",   "$",          "$123456789", "2147483648",
    "-2147483649", "0x10", "--5",   "+-3",  "$G",  "4294967296", "2684354560", "99999999999",
    "5-",          "$-1",  "1,000", "\xB5", "abc", "3+4",        "-$",         "+$",
};

// Spellings at the edges of the reading rules that are still numbers.
const std::array<const char *, 12> edge_tokens = {
    "2147483647", "-2147483648", "-0",
    "$FFFFFFFF",  "$80000000",   "$7fffffff",
    "+0",         "$0",          "00000000000000000000000000000000077", // 32 zeros, then a second token
    "268435455",  "-268435456",  "0000000000000000000000000000000012345678",
};

std::string separator(draw &d) {
    static const std::array<std::string, 14> separators = {
        " ",  " ",  " ",     "\r\n",     "\r\n", "\n",   "\r",
        "\t", "  ", " \r\n", "\r\n\r\n", "\x01", "\x0c", std::string(1, '\0')};
    return d.pick(separators);
}

// The tokens with a line end after each line's share, as the task format has
// them, or with any separators at all.
std::string lay_out(draw &d, const std::vector<std::string> &tokens, const std::vector<int> &line_lengths,
                    bool untidy) {
    std::string text;
    if (untidy && d.one_in(4)) text += separator(d);
    size_t next = 0;
    for (size_t line = 0; next < tokens.size(); ++line) {
        int length = line < line_lengths.size() ? line_lengths[line] : 2;
        for (int i = 0; i < length && next < tokens.size(); ++i, ++next) {
            if (i > 0) text += untidy ? separator(d) : " ";
            text += tokens[next];
        }
        text += untidy ? separator(d) : "\r\n";
    }
    if (untidy) {
        switch (d.below(6)) {
        case 0: // no line end at the end
            while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.pop_back();
            break;
        case 1:
            text += "and then some text 12abc\r\n";
            break;
        case 2:
            text += "\x1a";
            text += "garbage after the end-of-file character";
            break;
        default:
            break;
        }
    }
    return text;
}

// A malformed token in place of one of the tokens, an early end of file, or
// a character 26 in the middle.
void spoil(draw &d, std::vector<std::string> &tokens) {
    if (tokens.empty()) return;
    size_t at = d.below(static_cast<uint32_t>(tokens.size()));
    switch (d.below(4)) {
    case 0:
        tokens.resize(at);
        break;
    case 1:
        tokens[at] = prefixed("\x1a", tokens[at]);
        break;
    default:
        tokens[at] = d.pick(malformed_tokens);
        break;
    }
}

std::string junk(draw &d) {
    std::string text(d.below(300), '\0');
    for (char &c : text) c = static_cast<char>(d.below(256));
    return text;
}

// train.in: distance, segment count, then (duration, speed) pairs.
std::string train_text(draw &d) {
    std::vector<std::string> tokens;
    std::vector<int> lines = {1, 1};
    int mode = static_cast<int>(d.below(10));
    if (mode == 9) return junk(d);
    bool at_limits = mode == 7 || mode == 8;
    static const std::array<int64_t, 14> edge_values = {
        0, 1, -1, 999, 1000, 1001, 32767, 32768, 65535, 65536, 65537, -32768, longint_max, longint_min};
    int64_t count = 0, distance = 0;
    std::vector<std::pair<int64_t, int64_t>> pairs;
    if (at_limits) {
        count = d.pick(edge_values);
        distance = d.one_in(2) ? d.pick(edge_values) : d.between(0, 100000);
        int64_t written = std::clamp<int64_t>(count, 0, 1000) + d.between(-2, 2);
        for (int64_t i = 0; i < written; ++i) {
            int64_t duration = d.one_in(3) ? d.pick(edge_values) : d.between(0, 500);
            int64_t speed = d.one_in(3) ? d.pick(edge_values) : d.between(0, 100);
            pairs.emplace_back(duration, speed);
        }
    } else {
        count = d.one_in(8) ? d.between(100, 1000) : d.between(1, 12);
        int64_t reach = 0;
        for (int64_t i = 0; i < count; ++i) {
            int64_t duration = d.one_in(6) ? 0 : d.between(1, d.one_in(4) ? 20000 : 300);
            int64_t speed = d.one_in(5) ? 0 : d.between(1, d.one_in(4) ? 5000 : 60);
            pairs.emplace_back(duration, speed);
            reach += duration * speed;
        }
        // Mostly within the schedule's reach, sometimes at or beyond it.
        int64_t share = d.between(0, 120);
        distance = d.one_in(10) ? reach : clamp_longint(reach / 100 * share + d.between(0, 99));
    }
    tokens.push_back(number_text(d, distance));
    tokens.push_back(number_text(d, count));
    for (auto [duration, speed] : pairs) {
        tokens.push_back(d.one_in(40) ? d.pick(edge_tokens) : number_text(d, duration));
        tokens.push_back(number_text(d, speed));
        lines.push_back(2);
    }
    if (mode == 5 || mode == 6) spoil(d, tokens);
    return lay_out(d, tokens, lines, mode >= 3 && mode != 7);
}

// vorta.in: node count N and unit total M.
std::string vorta_text(draw &d) {
    int mode = static_cast<int>(d.below(10));
    if (mode == 9) return d.one_in(2) ? junk(d) : "";
    static const std::array<int64_t, 16> edge_nodes = {
        0, 1, 2, 3, 998, 999, 1000, 1001, 32767, 32768, 65535, 65536, 65539, longint_max, longint_min, -3};
    int64_t n = 0, m = 0;
    switch (d.below(4)) {
    case 0:
        n = d.between(-3, 12);
        m = d.between(-10, 60);
        break;
    case 1:
        n = d.between(3, 1000);
        m = d.between(n, 3 * n);
        break;
    case 2: { // N * ceil(M/N) near the top of the 32-bit range
        n = d.between(3, 1000);
        int64_t k = (longint_max + 1) / n + d.between(-1, 1);
        m = clamp_longint(n * k - d.between(0, n));
        break;
    }
    default:
        n = d.pick(edge_nodes);
        m = d.one_in(2) ? d.between(longint_min, longint_max) : longint_max - d.between(0, 1000);
        break;
    }
    std::vector<std::string> tokens = {number_text(d, n), number_text(d, m)};
    if (mode == 5) tokens.pop_back();
    if (mode == 6 || mode == 7) spoil(d, tokens);
    if (mode == 8) tokens[d.below(2)] = d.pick(edge_tokens);
    return lay_out(d, tokens, {2}, mode >= 3);
}

// kesmo.in: 41 lines of 45 digits 1 to 6.
std::string kesmo_text(draw &d) {
    constexpr int rows = 41, columns = 45;
    int mode = static_cast<int>(d.below(12));
    if (mode == 11) return d.one_in(2) ? junk(d) : "";
    std::array<std::array<char, columns>, rows> cell{};
    int colours = static_cast<int>(d.between(1, 6));
    for (auto &row : cell)
        for (char &c : row) c = static_cast<char>('1' + d.below(static_cast<uint32_t>(colours)));
    if (d.one_in(3)) { // large regions: rectangles of one colour
        for (int n = static_cast<int>(d.between(1, 12)); n > 0; --n) {
            int top = static_cast<int>(d.below(rows)), left = static_cast<int>(d.below(columns));
            int bottom = static_cast<int>(d.between(top, rows - 1)),
                right = static_cast<int>(d.between(left, columns - 1));
            char colour = static_cast<char>('1' + d.below(6));
            for (int r = top; r <= bottom; ++r)
                for (int c = left; c <= right; ++c) cell[r][c] = colour;
        }
    }
    if (d.one_in(6)) cell[rows - 1][columns - 1] = cell[0][0];
    std::string line_end = mode == 1 ? "\n" : mode == 2 ? "\r" : "\r\n";
    std::string text;
    for (int r = 0; r < rows; ++r) {
        std::string line(cell[r].begin(), cell[r].end());
        if (mode == 3) { // blanks, other digits, letters and code 26 between the colours
            static const std::array<std::string, 10> noise = {
                " ", " ", "0", "7", "9", "x", "\t", "\x1a", "\xFF", std::string(1, '\0')};
            std::string noisy;
            for (char c : line) {
                noisy += c;
                if (d.one_in(8)) noisy += d.pick(noise);
            }
            line = noisy;
        }
        if (mode == 4 && d.one_in(4)) line.resize(d.below(columns)); // a short line
        if (mode == 5 && d.one_in(8)) { // longer than a line that the front scan keeps
            auto length = static_cast<size_t>(d.between(200, 320));
            line += std::string(length, static_cast<char>('1' + d.below(6)));
        }
        text += line + line_end;
    }
    switch (mode) {
    case 6: // ends early: fewer than 1845 colours for one program, missing lines for the other
        text.resize(d.below(static_cast<uint32_t>(text.size())));
        break;
    case 7:
        text.resize(text.size() - line_end.size());
        break;
    case 8:
        text += "1111111111\r\nabc\r\n";
        break;
    case 9: // all on one line
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
        break;
    default:
        break;
    }
    return text;
}

} // namespace

std::vector<program_input> generated_inputs(const char *task, int count, uint64_t seed) {
    std::string name = task;
    const task_table::program_files *files = task_table::find_task(name);
    if (files == nullptr) return {};
    draw d(seed);
    std::vector<program_input> inputs;
    for (int i = 0; i < count; ++i) {
        program_input input{name, {}};
        std::string text = name == "train" ? train_text(d) : name == "vorta" ? vorta_text(d) : kesmo_text(d);
        // A few runs find no input file; some find an old output to replace or keep.
        if (!d.one_in(50)) input.files[std::string(files->input)] = text;
        if (d.one_in(4)) input.files[std::string(files->output)] = "old\r\n";
        inputs.push_back(std::move(input));
    }
    return inputs;
}

std::vector<generated_input> shared_generated_inputs() {
    constexpr int per_task = 1000;
    std::vector<generated_input> inputs;
    uint64_t seed = 1;
    for (const char *task : {"train", "vorta", "kesmo"}) {
        int number = 0;
        for (auto &input : generated_inputs(task, per_task, seed++))
            inputs.push_back(
                {std::string("generated ") + task + " input " + std::to_string(++number), input});
    }
    return inputs;
}

} // namespace agreement
