#include <algorithm>

#include "textio/channel_internal.h"
#include "textio/system.h"

namespace textio {

// The previous binding is dropped as it stands: its file is not closed and
// its buffer is not written out.
static void bind_channel(text_channel &channel, const short_string &name) {
    channel = text_channel{};
    size_t length = std::min<size_t>(name.length, name_capacity);
    std::copy_n(name.chars.data(), length, channel.name.data());
    channel.mode = channel_mode::closed;
}

// The empty name stands for the process's own stream and opens nothing.
static bool open_bound(text_channel &channel, uint16_t standard_handle,
                       uint16_t (*open_file)(const char *name, uint16_t &handle)) {
    uint16_t handle = standard_handle;
    if (channel.name[0] != '\0') {
        if (uint16_t code = open_file(channel.name.data(), handle); code != 0) {
            set_result(code, channel);
            return false;
        }
    }
    channel.handle = handle;
    return true;
}

void open_read(text_channel &channel, const short_string &name) {
    bind_channel(channel, name);
    if (!open_bound(channel, 0, sys::open_read)) return;
    channel.mode = channel_mode::reading;
}

void open_write(text_channel &channel, const short_string &name) {
    bind_channel(channel, name);
    if (!open_bound(channel, 1, sys::open_write)) return;
    channel.flush_each_statement = sys::is_character_device(channel.handle);
    channel.mode = channel_mode::writing;
}

// Standard input, output and error belong to the process and stay open.
static bool is_standard_handle(uint16_t handle) {
    return handle <= 2;
}

void close_channel(text_channel &channel) {
    if (channel.mode != channel_mode::reading && channel.mode != channel_mode::writing) {
        set_result(103, channel);
        return;
    }
    uint16_t before = io_result;
    if (channel.mode == channel_mode::writing) flush_buffer(channel);
    if (!is_standard_handle(channel.handle)) {
        if (uint16_t code = sys::close_handle(channel.handle); code != 0) {
            // A refused close outweighs a write error of the same close.
            if (before == 0) io_result = 0;
            set_result(code, channel);
        }
    }
    channel.mode = channel_mode::closed;
    channel.position = channel.end = 0;
}

} // namespace textio
