#include "textio/channel_internal.h"

namespace textio {

// Texts are padded with blanks on the left to the width and never cut.
static void put_padded(text_channel &channel, const char *text, size_t length, integer width) {
    if (width > 0 && static_cast<size_t>(width) > length)
        put_blanks(channel, static_cast<integer>(width - length));
    put_bytes(channel, text, length);
}

void write_number(text_channel &channel, longint value, integer width) {
    if (!begin_write(channel)) return;
    char text[11]; // "-2147483648"
    size_t start = sizeof text;
    // The magnitude in 32 unsigned bits: the most negative value has no positive twin.
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do {
        text[--start] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) text[--start] = '-';
    put_padded(channel, text + start, sizeof text - start, width);
}

void write_char(text_channel &channel, char c, integer width) {
    if (!begin_write(channel)) return;
    put_padded(channel, &c, 1, width);
}

void write_text(text_channel &channel, std::string_view text, integer width) {
    if (!begin_write(channel)) return;
    text = text.substr(0, short_string_capacity);
    put_padded(channel, text.data(), text.size(), width);
}

void end_line(text_channel &channel) {
    if (!begin_write(channel)) return;
    put_bytes(channel, "\r\n", 2);
    if (channel.flush_each_statement) flush_buffer(channel);
}

} // namespace textio
