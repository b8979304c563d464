#include "textio/channel_internal.h"
#include "textio/number_text.h"

namespace textio {

namespace {

constexpr int blank = 32, carriage_return = 13, line_feed = 10;
constexpr int end_marker = 26;
constexpr size_t token_capacity = 32;

bool is_separator(int c) {
    return c <= blank && c != end_marker;
}

} // namespace

longint read_number(text_channel &channel) {
    if (!begin_read(channel)) return 0;
    int c;
    while ((c = peek_byte(channel)) >= 0 && is_separator(c)) consume_byte(channel);
    if (c < 0 || c == end_marker) return 0; // the 26 stays unread
    // A token stops at 32 characters; the next character begins the next token.
    char token[token_capacity];
    size_t length = 0;
    while (length < token_capacity && (c = peek_byte(channel)) > blank) {
        token[length++] = static_cast<char>(c);
        consume_byte(channel);
    }
    conversion result = convert_number(token, length);
    if (!result.ok || result.stop != length) {
        set_result(106, channel);
        return 0;
    }
    return result.value;
}

char read_char(text_channel &channel) {
    if (!begin_read(channel)) return end_of_file_char;
    int c = peek_byte(channel);
    if (c < 0) return end_of_file_char;
    consume_byte(channel);
    return static_cast<char>(c);
}

void read_line(text_channel &channel, short_string &destination, uint8_t capacity) {
    destination.length = 0;
    if (!begin_read(channel)) return;
    int c;
    while (destination.length < capacity && (c = peek_byte(channel)) >= 0 && c != carriage_return &&
           c != end_marker) {
        destination.chars[destination.length++] = static_cast<char>(c);
        consume_byte(channel);
    }
}

void end_read(text_channel &channel) {
    if (channel.flush_each_statement && io_result == 0) flush_buffer(channel);
}

void end_read_line(text_channel &channel) {
    if (begin_read(channel)) {
        // The LF after a CR may come with the next refill; a lone LF is no line end.
        for (int c; (c = peek_byte(channel)) >= 0 && c != end_marker;) {
            consume_byte(channel);
            if (c == carriage_return) {
                if (peek_byte(channel) == line_feed) consume_byte(channel);
                break;
            }
        }
    }
    end_read(channel);
}

} // namespace textio
