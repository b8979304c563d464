#include <algorithm>
#include <atomic>

#include "textio/channel_internal.h"
#include "textio/diagnostics.h"
#include "textio/system.h"

namespace textio {

bool begin_read(text_channel &channel) {
    if (io_result != 0) return false;
    if (channel.mode != channel_mode::reading) {
        set_result(104, channel);
        return false;
    }
    return true;
}

bool begin_write(text_channel &channel) {
    if (io_result != 0) return false;
    if (channel.mode != channel_mode::writing) {
        set_result(105, channel);
        return false;
    }
    return true;
}

// Only called when the buffer is exhausted.
static void fill_buffer(text_channel &channel) {
    const bool first = state_of(channel).counters.before_buffer == 0 && channel.end == 0;
    state_of(channel).counters.before_buffer += channel.end;
    uint16_t got = 0;
    uint16_t code = sys::read_block(channel.handle, channel.buffer.data(), buffer_size, got);
    channel.position = 0;
    channel.end = code == 0 ? got : 0;
    state_of(channel).at_end = channel.end == 0;
    if (code != 0) set_result(code, channel);
    if (first) state_of(channel).counters.utf16 = looks_like_utf16(channel.buffer.data(), channel.end);
}

int peek_byte(text_channel &channel) {
    if (channel.position >= channel.end) {
        fill_buffer(channel);
        if (channel.end == 0) return -1;
    }
    return channel.buffer[channel.position];
}

// The byte just consumed. The LF right after a CR belongs to that CR's line
// end, so the next line starts after it.
void count_line_end(text_channel &channel, int byte) {
    read_counters &at = state_of(channel).counters;
    const uint64_t next = read_offset(channel);
    if (byte == '\r') {
        ++at.lines_ended;
        at.line_start = next;
        at.past_cr = next + 1;
        at.lone_lf_line = 0;
    } else if (byte == '\n' && next == at.past_cr) {
        at.line_start = next;
    }
}

void flush_buffer(text_channel &channel) {
    uint16_t count = channel.position;
    if (count == 0) return;
    // The bytes leave the buffer before the system is given them: a user
    // break during the write then finds nothing to write out again, so a
    // broken run leaves a file that the whole run would have begun with.
    channel.position = 0;
    if (state_of(channel).write_refused) return;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    uint16_t code =
        sys::write_block(channel.handle, channel.buffer.data(), count, channel.flush_each_statement);
    if (code == 0) return;
    state_of(channel).write_refused = true;
    set_result(code, channel);
}

void put_bytes(text_channel &channel, const char *bytes, size_t count) {
    while (count > 0) {
        size_t room = buffer_size - channel.position;
        size_t n = std::min(room, count);
        std::copy_n(bytes, n, channel.buffer.data() + channel.position);
        channel.position = static_cast<uint16_t>(channel.position + n);
        bytes += n;
        count -= n;
        if (channel.position == buffer_size) flush_buffer(channel);
    }
}

void put_blanks(text_channel &channel, integer count) {
    static constexpr char blanks[32] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                        ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                        ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    while (count > 0) {
        integer n = std::min<integer>(count, 32);
        put_bytes(channel, blanks, static_cast<size_t>(n));
        count = static_cast<integer>(count - n);
    }
}

} // namespace textio
