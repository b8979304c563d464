#include <algorithm>

#include "textio/channel_internal.h"
#include "textio/diagnostics.h"
#include "textio/system.h"

namespace textio {

// The previous binding is dropped as it stands: its file is not closed and
// its buffer is not written out.
static void bind_channel(text_channel &channel, std::string_view name) {
    channel = text_channel{};
    size_t length = std::min<size_t>(name.size(), name_capacity);
    std::copy_n(name.data(), length, channel.name.data());
    channel.mode = channel_mode::closed;
}

// Records a refused open; the channel then stays closed.
static bool opened(text_channel &channel, uint16_t code, bool creating) {
    if (code != 0) set_result(code, channel, creating);
    return code == 0;
}

// The empty name stands for the process's own stream and opens nothing.
void open_read(text_channel &channel, std::string_view name) {
    bind_channel(channel, name);
    if (channel.name[0] != '\0' && arguments_given()) [[unlikely]]
        warn(warning::arguments_ignored, {},
             message("arguments are ignored; ")
                 .append(sys::program_name())
                 .append(" reads ")
                 .append(channel.name.data())
                 .append(" from the current folder"));
    uint16_t handle = sys::standard_input;
    if (channel.name[0] != '\0' && !opened(channel, sys::open_read(channel.name.data(), handle), false))
        return;
    channel.handle = handle;
    channel.mode = channel_mode::reading;
}

void open_write(text_channel &channel, std::string_view name) {
    bind_channel(channel, name);
    uint16_t handle = sys::standard_output;
    bool device = false;
    bool created = false;
    if (channel.name[0] == '\0')
        device = sys::is_character_device(handle);
    else if (!opened(channel, sys::open_write(channel.name.data(), handle, device, created), true))
        return;
    if (created) note_created(channel);
    channel.handle = handle;
    channel.flush_each_statement = device;
    channel.mode = channel_mode::writing;
}

// Standard input, output and error belong to the process and stay open.
static bool is_standard_handle(uint16_t handle) {
    return handle <= sys::standard_error;
}

void close_channel(text_channel &channel) {
    if (!is_open(channel)) {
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
