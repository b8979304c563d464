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
    uint64_t line = 0;
    uint64_t column = 0;
    message what;
};
explanation explained;

uint16_t warned = 0; // one bit for each kind of warning given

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
    const auto bit = static_cast<uint16_t>(1u << static_cast<unsigned>(kind));
    if ((warned & bit) != 0) return;
    warned |= bit;
    message line;
    line.append(sys::program_name()).append(": warning: ");
    append_place(line, where);
    line.append(what.view()).append("\n");
    sys::write_standard_error(line.view().data(), line.view().size());
}

void warn_lone_line_feed(text_channel &channel) {
    // In text of two bytes a character every line end looks so; that is what to tell.
    if (channel.counters.utf16) {
        warn_utf16(channel);
        channel.counters.lone_lf_line = 0;
        return;
    }
    warn(warning::lone_line_feed, {file_of(channel).file, channel.counters.lone_lf_line},
         message("an LF alone is no line end here, so the lines after it are read as part of this one; "
                 "save the file with CR LF line ends"));
    channel.counters.lone_lf_line = 0;
}

bool looks_like_utf16(const uint8_t *bytes, size_t count) {
    if (count < 2) return false;
    if ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF)) return true;
    const size_t line = static_cast<size_t>(std::find(bytes, bytes + count, '\r') - bytes);
    if (line < 2) return false;
    // Little-endian text has its zeros in the odd places, big-endian in the even ones.
    const bool zeros_odd = bytes[1] == 0;
    for (size_t i = 0; i < line; ++i)
        if ((bytes[i] == 0) != ((i % 2 == 1) == zeros_odd)) return false;
    return true;
}

void warn_utf16(const text_channel &channel) {
    warn(warning::utf16, file_of(channel),
         message("the file looks like UTF-16 text (two bytes a character), but it is read one byte a "
                 "character; save it as plain text (ASCII or UTF-8)"));
}

namespace {

message &append_ordinal(message &line, uint64_t n) {
    line.append_number(static_cast<int64_t>(n));
    if (n % 100 >= 11 && n % 100 <= 13) return line.append("th");
    switch (n % 10) {
    case 1:
        return line.append("st");
    case 2:
        return line.append("nd");
    case 3:
        return line.append("rd");
    default:
        return line.append("th");
    }
}

} // namespace

void warn_missing_number(const text_channel &channel, number_name name, bool end_marker) {
    const read_counters &at = channel.counters;
    message what;
    file_place where = file_of(channel);
    if (at.numbers_taken == 1 && read_offset(channel) == 0 && !end_marker) {
        what.append("the file is empty, so ");
        if (name.what.empty()) {
            what.append("every number the program needs reads as 0");
        } else {
            append_name(what, name);
            what.append(" and every number after it read as 0");
        }
    } else {
        if (end_marker) {
            where.line = at.lines_ended + 1;
            what.append("the data ends at a byte 26 (Ctrl-Z) before the ");
        } else {
            what.append("the file ends before the ");
        }
        append_ordinal(what, at.numbers_taken).append(" number that the program needs");
        if (!name.what.empty()) append_name(what.append(", "), name);
        what.append("; it and every number after it read as 0");
    }
    warn(warning::missing_numbers, where, what);
}

void forget_person_lines() {
    explained = explanation{};
    warned = 0;
}

} // namespace textio
