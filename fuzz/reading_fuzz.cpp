// Fuzz target for the reading layer. A script of operations (read_number,
// read_char, read_line, end_read, end_read_line, parse_integer and substring,
// closing and reopening, and clearing a pending error as a caller that goes
// on would) runs over a file twice: on a channel, which refills its 128-byte
// buffer as it goes, and on a model that reads the whole file as one array.
// Every result and every pending error must agree, and at the end both must
// stand at the same byte, so a slip at a refill boundary shows.
//
// Input: one byte n, n bytes of script, then the file.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unistd.h>

#include "fuzz/in_process.h"
#include "textio/textio.h"

namespace {

using namespace textio;
using std::string_view;

constexpr int blank = 32, carriage_return = 13, line_feed = 10, end_marker = 26;

struct converted {
    bool ok;
    int32_t value;
    size_t stop; // first character not used
};

// The value of a decimal or hexadecimal digit, or -1.
int digit_value(char c, int base) {
    if (c >= '0' && c <= '9') return c - '0';
    if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The number conversion, on 64-bit values so that every limit is a plain
// comparison with the rule's own bound.
converted convert(string_view text) {
    if (text.empty()) return {false, 0, 0};
    size_t i = 0;
    const bool minus = text[0] == '-';
    if (minus || text[0] == '+') {
        if (++i == text.size()) return {false, 0, i};
    }
    uint64_t value = 0;
    if (text[i] == '$') {
        if (++i == text.size()) return {false, 0, i};
        for (int digit; i < text.size() && (digit = digit_value(text[i], 16)) >= 0; ++i) {
            if (value * 16 + static_cast<uint64_t>(digit) > 0xFFFF'FFFF) return {false, 0, i};
            value = value * 16 + static_cast<uint64_t>(digit);
        }
        const uint32_t bits = static_cast<uint32_t>(minus ? (1ull << 32) - value : value);
        return {true, static_cast<int32_t>(bits), i};
    }
    for (int digit; i < text.size() && (digit = digit_value(text[i], 10)) >= 0; ++i) {
        if (value >= 268'435'456) return {false, 0, i};
        value = value * 10 + static_cast<uint64_t>(digit);
    }
    const int64_t signed_value = minus ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
    if (signed_value < INT32_MIN || signed_value > INT32_MAX) return {false, 0, i};
    return {true, static_cast<int32_t>(signed_value), i};
}

int32_t model_parse_integer(string_view text, int &error_position) {
    size_t start = text.find_first_not_of(' ');
    if (start == string_view::npos) start = text.size();
    const converted result = convert(text.substr(start));
    if (!result.ok || start + result.stop < text.size()) {
        error_position = static_cast<int>(start + result.stop + 1);
        return 0;
    }
    error_position = 0;
    return result.value;
}

string_view model_substring(string_view text, int start, int count) {
    start = std::max(start, 1);
    count = std::max(count, 0);
    if (static_cast<size_t>(start) > text.size()) return {};
    return text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count));
}

// The reading rules on the whole file at once.
struct model_channel {
    string_view file;
    size_t position = 0;
    bool reading = true;
    uint16_t result = 0; // the pending failure

    int peek() const { return position < file.size() ? static_cast<unsigned char>(file[position]) : -1; }
    void fail(uint16_t code) {
        if (result == 0) result = code;
    }
    bool begin() {
        if (result != 0) return false;
        if (!reading) fail(104);
        return result == 0;
    }

    int32_t read_number() {
        if (!begin()) return 0;
        while (peek() >= 0 && peek() <= blank && peek() != end_marker) ++position;
        std::string token;
        while (token.size() < 32 && peek() > blank) token += file[position++];
        if (token.empty()) return 0;
        const converted number = convert(token);
        if (!number.ok || number.stop != token.size()) {
            fail(106);
            return 0;
        }
        return number.value;
    }
    char read_char() {
        if (!begin() || peek() < 0) return end_marker;
        return file[position++];
    }
    std::string read_line(size_t capacity) {
        std::string line;
        if (!begin()) return line;
        while (line.size() < capacity && peek() >= 0 && peek() != carriage_return && peek() != end_marker)
            line += file[position++];
        return line;
    }
    void end_read_line() {
        if (!begin()) return;
        while (peek() >= 0 && peek() != end_marker) {
            if (file[position++] == carriage_return) {
                if (peek() == line_feed) ++position;
                return;
            }
        }
    }
    void close() {
        if (!reading) fail(103);
        reading = false;
    }
    void open() {
        reading = true;
        position = 0;
    }
};

// The script, read byte by byte; bytes past its end read as 0.
struct script_reader {
    string_view bytes;
    size_t next = 0;
    bool done() const { return next >= bytes.size(); }
    uint8_t byte() { return next < bytes.size() ? static_cast<uint8_t>(bytes[next++]) : 0; }
    int16_t word() {
        const uint8_t low = byte();
        return static_cast<int16_t>(low | byte() << 8);
    }
    string_view text() {
        const size_t length = std::min<size_t>(byte(), bytes.size() - std::min(next, bytes.size()));
        string_view text = bytes.substr(next, length);
        next += length;
        return text;
    }
};

constexpr const char *file_name = "reading.in";
text_channel channel;

void agree(const char *operation, size_t step, long long got, long long expected, uint16_t expected_result) {
    if (got != expected || io_result != expected_result)
        fuzz::finding("step %zu, %s: result %lld with io_result %u, the rules give %lld with io_result %u",
                      step, operation, got, io_result, expected, expected_result);
}

void agree_text(const char *operation, size_t step, string_view got, string_view expected,
                uint16_t expected_result) {
    if (got != expected || io_result != expected_result)
        fuzz::finding("step %zu, %s: \"%s\" with io_result %u, the rules give \"%s\" with io_result %u", step,
                      operation, fuzz::shown(got).c_str(), io_result, fuzz::shown(expected).c_str(),
                      expected_result);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const string_view input(reinterpret_cast<const char *>(data), size);
    const size_t script_length =
        input.empty() ? 0 : std::min<size_t>(static_cast<uint8_t>(input[0]), size - 1);
    script_reader script{input.substr(std::min<size_t>(1, size), script_length)};
    const string_view file = input.substr(std::min(size, 1 + script_length));

    fuzz::start_library();
    fuzz::handle_guard handles;
    fuzz::write_file(file_name, file);
    open_read(channel, short_string(file_name));
    model_channel model{file};
    agree("open_read", 0, 0, 0, 0);

    short_string line;
    std::string model_line;
    for (size_t step = 1; !script.done(); ++step) {
        switch (script.byte() % 10) {
        case 0:
            agree("read_number", step, read_number(channel), model.read_number(), model.result);
            break;
        case 1:
            agree("read_char", step, static_cast<uint8_t>(read_char(channel)),
                  static_cast<uint8_t>(model.read_char()), model.result);
            break;
        case 2: {
            const uint8_t capacity = std::max<uint8_t>(script.byte(), 1);
            read_line(channel, line, capacity);
            model_line = model.read_line(capacity);
            agree_text("read_line", step, line.view(), model_line, model.result);
            break;
        }
        case 3:
            end_read(channel);
            agree("end_read", step, 0, 0, model.result);
            break;
        case 4:
            end_read_line(channel);
            model.end_read_line();
            agree("end_read_line", step, 0, 0, model.result);
            break;
        case 5: {
            const string_view text = script.text();
            integer position = -1;
            int model_position = -1;
            agree("parse_integer", step, parse_integer(short_string(text), position),
                  model_parse_integer(text, model_position), model.result);
            agree("parse_integer position", step, position, model_position, model.result);
            break;
        }
        case 6: {
            // As kesmo_front takes its cells: a piece of the line, parsed.
            const integer start = script.word(), count = script.word();
            short_string piece;
            store_text(piece, 255, substring(line, start, count));
            const string_view model_piece = model_substring(model_line, start, count);
            agree_text("substring", step, piece.view(), model_piece, model.result);
            integer position = -1;
            int model_position = -1;
            agree("parse_integer of the piece", step, parse_integer(piece, position),
                  model_parse_integer(model_piece, model_position), model.result);
            agree("its position", step, position, model_position, model.result);
            break;
        }
        case 7:
            // A caller that goes on after a failure.
            io_result = 0;
            model.result = 0;
            break;
        case 8:
            close_channel(channel);
            model.close();
            agree("close_channel", step, 0, 0, model.result);
            break;
        case 9:
            // Reopening drops the handle without closing it; close it here,
            // so that a long script does not run out of handles.
            if (channel.mode == channel_mode::reading) close(channel.handle);
            open_read(channel, short_string(file_name));
            model.open();
            agree("open_read", step, 0, 0, model.result);
            break;
        }
    }

    // Both stand at the same byte: the rest of the file reads alike, and then
    // both are at its end.
    io_result = 0;
    model.result = 0;
    if (model.reading) {
        while (model.peek() >= 0)
            agree("read_char after the script", 0, static_cast<uint8_t>(read_char(channel)),
                  static_cast<uint8_t>(model.read_char()), 0);
        if (read_char(channel) != end_marker || channel.end != 0)
            fuzz::finding("the channel has bytes left where the file has ended");
        close_channel(channel);
    }
    return 0;
}
