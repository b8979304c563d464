// The block layer under the read and write operations: state checks, filling
// and emptying the 128-byte buffer, and recording a failure.
#pragma once

#include <cstddef>

#include "textio/textio.h"

namespace textio {

// The library's own part of a channel, which programs cannot name.
struct channel_access {
    using state = text_channel::library_state;
    using read_counters = text_channel::read_counters;
    static state &of(text_channel &channel) { return channel.library_; }
    static const state &of(const text_channel &channel) { return channel.library_; }
};
using read_counters = channel_access::read_counters;
inline channel_access::state &state_of(text_channel &channel) {
    return channel_access::of(channel);
}
inline const channel_access::state &state_of(const text_channel &channel) {
    return channel_access::of(channel);
}

inline bool is_open(const text_channel &channel) {
    return channel.mode == channel_mode::reading || channel.mode == channel_mode::writing;
}

// Records a failure of an operation on `channel`; the first one pending wins.
// `creating` tells a refused open_write, which is a write to the file,
// from a refused open_read (the channel is closed during either).
void set_result(uint16_t code, const text_channel &channel, bool creating = false);
// Whether the program was started with arguments, which it ignores.
bool arguments_given();

// Every read operation opens this way: a pending error does nothing; a channel
// not reading fails with 104.
bool begin_read(text_channel &channel);
// Every write operation opens this way: a pending error does nothing; a
// channel not writing fails with 105.
bool begin_write(text_channel &channel);

// Next unread byte, refilling the buffer when it is exhausted; -1 at end of
// file (a refused refill counts as end of file, with io_result set).
int peek_byte(text_channel &channel);
// Counts a consumed CR or LF into the channel's line and column; other
// bytes up to CR pass through unchanged.
void count_line_end(text_channel &channel, int byte);
// `byte` is the one that peek_byte gave.
inline void consume_byte(text_channel &channel, int byte) {
    ++channel.position;
    if (byte <= '\r') [[unlikely]]
        count_line_end(channel, byte);
}
// Offset in the file of the next unread byte.
inline uint64_t read_offset(const text_channel &channel) {
    return state_of(channel).counters.before_buffer + channel.position;
}

// Copies bytes into the buffer, writing out each full block of 128.
void put_bytes(text_channel &channel, const char *bytes, size_t count);
void put_blanks(text_channel &channel, integer count);
// Writes out what the buffer holds and empties it, failure or not; once a
// write of the channel was refused, the bytes are dropped instead.
void flush_buffer(text_channel &channel);

} // namespace textio
