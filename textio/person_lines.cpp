// The explanations of run-time errors and the warnings, kept for the run in
// fixed storage.
#include <algorithm>

#include "textio/channel_internal.h"
#include "textio/person_lines.h"
#include "textio/system.h"

namespace textio {

namespace {

struct explanation {
    uint16_t code = 0; // 0: nothing explained
    std::array<char, name_capacity + 1> file{};
    uint8_t file_length = 0;
    uint32_t line = 0;
    uint32_t column = 0;
    message what;
};
explanation explained;

uint8_t warned = 0; // one bit for each kind of warning given

} // namespace

// An unnamed channel is one of the process's streams: the one it was opened
// on (handle 1 for output, 0 for input, kept after a close), or for a
// channel never opened, std_input or std_output by its own identity. Any
// other channel never opened has no file to name.
file_place file_of(const text_channel &channel) {
    if (channel.name[0] != '\0') return {channel.name.data()};
    if (channel.mode == channel_mode::unbound) {
        if (&channel == &std_output) return {"standard output"};
        if (&channel == &std_input) return {"standard input"};
        return {""};
    }
    return {channel.handle == 1 ? "standard output" : "standard input"};
}

file_place token_place(const text_channel &channel) {
    return {file_of(channel).file, channel.counters.token_line, channel.counters.token_column};
}

void explain_error(integer code, file_place where, const message &what) {
    explained.code = static_cast<uint16_t>(code);
    explained.file_length = static_cast<uint8_t>(std::min<size_t>(where.file.size(), name_capacity));
    std::copy_n(where.file.data(), explained.file_length, explained.file.data());
    explained.line = where.line;
    explained.column = where.column;
    explained.what = what;
}

void stop_with_error(integer code, file_place where, const message &what, location at) {
    explain_error(code, where, what);
    stop_with_error(code, at);
}

bool append_explanation(message &line, uint16_t code) {
    if (explained.code == 0 || explained.code != code) return false;
    append_place(line, {{explained.file.data(), explained.file_length}, explained.line, explained.column});
    line.append(explained.what.view());
    return true;
}

void warn(warning kind, file_place where, const message &what) {
    const auto bit = static_cast<uint8_t>(1u << static_cast<unsigned>(kind));
    if ((warned & bit) != 0) return;
    warned |= bit;
    message line;
    line.append(sys::program_name()).append(": warning: ");
    append_place(line, where);
    line.append(what.view()).append("\n");
    sys::write_standard_error(line.view().data(), line.view().size());
}

void warn_lone_line_feed(text_channel &channel) {
    warn(warning::lone_line_feed, {file_of(channel).file, channel.counters.lone_lf_line},
         message("an LF alone is no line end here, so the lines after it are read as part of this one; "
                 "save the file with CR LF line ends"));
    channel.counters.lone_lf_line = 0;
}

void forget_person_lines() {
    explained = explanation{};
    warned = 0;
}

} // namespace textio
