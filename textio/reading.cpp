#include "textio/channel_internal.h"
#include "textio/diagnostics.h"
#include "textio/number_text.h"

namespace textio {

namespace {

constexpr int blank = 32, carriage_return = 13, line_feed = 10;
constexpr int end_marker = 26;
constexpr size_t token_capacity = 32;

bool is_separator(int c) {
    return c <= blank && c != end_marker;
}

// Line reading takes an LF alone as an ordinary byte. Data after one in the
// same line stands on a line of its own in an editor, so the person is told.
// Called for an LF, and for data while an LF alone is pending; says whether
// one still is.
bool watch_line_byte(text_channel &channel, int c) {
    read_counters &at = state_of(channel).counters;
    if (c == line_feed) {
        if (at.lone_lf_line == 0 && read_offset(channel) + 1 != at.past_cr)
            at.lone_lf_line = at.lines_ended + 1;
    } else if (c > blank && at.lone_lf_line != 0) {
        warn_lone_line_feed(channel);
    }
    return at.lone_lf_line != 0;
}

} // namespace

longint read_number(text_channel &channel, number_name name) {
    if (!begin_read(channel)) return 0;
    read_counters &at = state_of(channel).counters;
    ++at.numbers_taken;
    int c;
    while ((c = peek_byte(channel)) >= 0 && is_separator(c)) consume_byte(channel, c);
    if (c < 0 || c == end_marker) { // the 26 stays unread
        if (io_result == 0) warn_missing_number(channel, name, c == end_marker);
        return 0;
    }
    at.token_line = at.lines_ended + 1;
    at.token_column = read_offset(channel) - at.line_start + 1;
    // A token stops at 32 characters; the next character begins the next token.
    char token[token_capacity];
    size_t length = 0;
    while (length < token_capacity && (c = peek_byte(channel)) > blank) {
        token[length++] = static_cast<char>(c);
        consume_byte(channel, c);
    }
    conversion result = convert_number(token, length);
    if (!result.ok || result.stop != length) {
        set_result(106, channel);
        // Looking past the token must not refill: the buffer's end leaves it open.
        bool ended = channel.position < channel.end && channel.buffer[channel.position] <= blank;
        // A refill refused within the token is the failure that stands.
        if (io_result == 106)
            explain_malformed_number(channel, {token, length}, length == token_capacity && !ended);
        return 0;
    }
    if (at.utf16) [[unlikely]]
        warn_utf16(channel);
    if (length == token_capacity && peek_byte(channel) > blank)
        warn_split_token(channel, {token, length}, result.value);
    return result.value;
}

char read_char(text_channel &channel) {
    if (!begin_read(channel)) return end_of_file_char;
    int c = peek_byte(channel);
    if (c < 0) return end_of_file_char;
    if (read_offset(channel) == 0 && state_of(channel).counters.utf16) [[unlikely]]
        warn_utf16(channel);
    consume_byte(channel, c);
    return static_cast<char>(c);
}

void read_line(text_channel &channel, short_string &destination, uint8_t capacity) {
    destination.length = 0;
    if (!begin_read(channel)) return;
    const bool first_line = read_offset(channel) == 0;
    bool lone_lf = state_of(channel).counters.lone_lf_line != 0;
    int c;
    while (destination.length < capacity && (c = peek_byte(channel)) >= 0 && c != carriage_return &&
           c != end_marker) {
        if (c == line_feed || (lone_lf && c > blank)) [[unlikely]]
            lone_lf = watch_line_byte(channel, c);
        destination.chars[destination.length++] = static_cast<char>(c);
        consume_byte(channel, c);
    }
    if (first_line && state_of(channel).counters.utf16) warn_utf16(channel);
    if (first_line && begins_with_byte_order_mark(destination.view()))
        warn(warning::byte_order_mark, {file_of(channel).file, 1},
             message("the file starts with a UTF-8 byte-order mark, which is read as three characters "
                     "of this line; save the file without one"));
}

bool end_of_data(text_channel &channel) {
    if (io_result != 0 || channel.mode != channel_mode::reading) return true;
    const int c = peek_byte(channel);
    return c < 0 || c == end_marker;
}

bool reached_end_of_file(const text_channel &channel) {
    return state_of(channel).at_end;
}

void end_read(text_channel &channel) {
    if (channel.flush_each_statement && io_result == 0) flush_buffer(channel);
}

void end_read_line(text_channel &channel) {
    if (begin_read(channel)) {
        // The LF after a CR may come with the next refill; a lone LF is no line end.
        bool lone_lf = state_of(channel).counters.lone_lf_line != 0;
        for (int c; (c = peek_byte(channel)) >= 0 && c != end_marker;) {
            if (c == line_feed || (lone_lf && c > blank)) [[unlikely]]
                lone_lf = watch_line_byte(channel, c);
            consume_byte(channel, c);
            if (c == carriage_return) {
                if (peek_byte(channel) == line_feed) consume_byte(channel, line_feed);
                break;
            }
        }
    }
    end_read(channel);
}

} // namespace textio
