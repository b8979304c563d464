// The diagnostics: the warnings, each kind given once in a run, and the one
// record of what went wrong that the line for a person is built from when
// the run stops, all kept in fixed storage.
#include <algorithm>
#include <iterator>

#include "textio/channel_internal.h"
#include "textio/diagnostics.h"
#include "textio/run_state.h"
#include "textio/system.h"

namespace textio {

namespace {

// The latest failure and what the line for a person says of it: where, and
// the words of the program or of the reading rules, or else the system's
// words when the system refused.
struct diagnosis {
    uint16_t code = 0; // the run-time error described; 0: none
    std::array<char, name_capacity + 1> file{};
    uint8_t file_length = 0;
    uint64_t line = 0;
    uint64_t column = 0;
    message what;         // empty: the refusal or the bare cause tells it
    sys::refusal refused; // kind none: the system did not refuse
    bool named = false;   // a file of the program, not a standard stream
    bool writing = false; // refused while created, emptied or written, not read
};
diagnosis diagnosed;

uint16_t warned = 0; // one bit for each kind of warning given

// The latest file that the run created itself.
std::array<char, name_capacity + 1> created_file{};

void diagnose(uint16_t code, file_position where) {
    diagnosed = diagnosis{};
    diagnosed.code = code;
    diagnosed.file_length = static_cast<uint8_t>(std::min<size_t>(where.file.size(), name_capacity));
    std::copy_n(where.file.data(), diagnosed.file_length, diagnosed.file.data());
    diagnosed.line = where.line;
    diagnosed.column = where.column;
}

bool is_system_error(uint16_t code) {
    return code < 100 || code == 101 || code >= 150;
}

// A device failure is 150 plus the device's own error code, which names
// what failed.
constexpr const char *device_causes[] = {
    "write-protected medium", "unknown unit",         "drive not ready", "unknown command",
    "data error (CRC)",       "bad request length",   "seek error",      "unknown medium",
    "sector not found",       "printer out of paper", "write fault",     "read fault",
    "general failure",
};

const char *cause_of(uint16_t code) {
    switch (code) {
    case 2:
        return "file not found";
    case 3:
        return "path not found";
    case 4:
        return "too many open files";
    case 5:
        return "access denied";
    case 100:
        return "input ended early";
    case 101:
        return "disk full";
    case 103:
        return "file not open";
    case 104:
        return "file not open for input";
    case 105:
        return "file not open for output";
    case 106:
        return "malformed number";
    case 200:
        return "division by zero";
    case 201:
        return "input outside the program's limits";
    case 202:
        return "stack overflow";
    case 205:
        return "floating-point overflow";
    case 207:
        return "invalid floating-point operation";
    default:
        if (code >= 150 && code <= 181) {
            const auto device_code = static_cast<size_t>(code - 150);
            return device_code < std::size(device_causes) ? device_causes[device_code] : "device failure";
        }
        return "input/output error";
    }
}

// What to check about a refused file, when the system's words leave it open.
const char *advice_on(uint16_t code, sys::refusal_kind refused, const char *file, bool writing) {
    const sys::file_facts facts = sys::look_up_file(file);
    switch (code) {
    case 2:
        if (facts.symbolic_link && !facts.target_exists) return "it is a symbolic link to a missing file";
        return "the program reads it from the folder where it runs, under exactly this name";
    case 3:
        if (refused != sys::refusal_kind::missing) return nullptr;
        return facts.symbolic_link ? "a folder on the path of its symbolic link is missing or is not a folder"
                                   : "a folder on its path is missing or is not a folder";
    case 5:
        if (refused != sys::refusal_kind::denied) return nullptr;
        // A name the run cannot look up was to be created, or stands in a
        // folder that may not be searched.
        if (!facts.exists) return writing ? "check that you may create files in this folder" : nullptr;
        if (!facts.regular) return nullptr;
        if (!facts.owner_may_write && std::string_view(file) == created_file.data())
            return "this run created the file itself a moment before, and the creation mask (umask) left its "
                   "owner no write permission, so it cannot be written again; run with a mask that keeps it, "
                   "such as umask 022";
        if (!facts.owner_may_write) return sys::unwritable_file_advice(facts.readable);
        if (!facts.readable) return "you have no permission to read it";
        // A file this user may read is refused only for writing, as the
        // system's words say.
        return nullptr;
    default:
        return nullptr;
    }
}

} // namespace

// An unnamed channel is one of the process's streams: the one it was opened
// on (its handle is kept after a close), or for a
// channel never opened, std_input or std_output by its own identity. Any
// other channel never opened has no file to name.
file_position file_of(const text_channel &channel) {
    if (channel.name[0] != '\0') return {channel.name.data()};
    if (channel.mode == channel_mode::unbound) {
        if (&channel == &std_output) return {"standard output"};
        if (&channel == &std_input) return {"standard input"};
        return {""};
    }
    return {channel.handle == sys::standard_output ? "standard output" : "standard input"};
}

file_position token_position(const text_channel &channel) {
    return {file_of(channel).file, state_of(channel).counters.token_line,
            state_of(channel).counters.token_column};
}

void explain_error(integer code, file_position where, const message &what) {
    diagnose(static_cast<uint16_t>(code), where);
    diagnosed.what = what;
}

void stop_with_error(integer code, file_position where, const message &what, location at) {
    explain_error(code, where, what);
    stop_with_error(code, at);
}

void diagnose_failure(uint16_t code, const text_channel &channel, bool with_refusal, bool writing) {
    diagnose(code, file_of(channel));
    diagnosed.named = channel.name[0] != '\0';
    diagnosed.writing = writing;
    if (with_refusal && is_system_error(code)) diagnosed.refused = sys::last_refusal();
}

void write_diagnosis(uint16_t code) {
    message line;
    line.append(sys::program_name()).append(": ");
    if (diagnosed.code == code) {
        const std::array<char, name_capacity + 1> &file = diagnosed.file;
        append_file_position(line, {{file.data(), diagnosed.file_length}, diagnosed.line, diagnosed.column});
        if (!diagnosed.what.view().empty()) {
            line.append(diagnosed.what.view());
        } else if (diagnosed.refused.kind != sys::refusal_kind::none) {
            line.append(diagnosed.refused.words.data());
            const char *advice = diagnosed.named
                                     ? advice_on(code, diagnosed.refused.kind, file.data(), diagnosed.writing)
                                     : nullptr;
            if (advice != nullptr) line.append("; ").append(advice);
        } else {
            line.append(cause_of(code));
        }
    } else {
        line.append(cause_of(code));
    }
    line.append(" (run-time error ").append_number(code).append(")\n");
    sys::write_standard_error(line.view().data(), line.view().size());
}

void warn(warning kind, file_position where, const message &what) {
    const auto bit = static_cast<uint16_t>(1u << static_cast<unsigned>(kind));
    if ((warned & bit) != 0) return;
    warned |= bit;
    message line;
    line.append(sys::program_name()).append(": warning: ");
    append_file_position(line, where);
    line.append(what.view()).append("\n");
    sys::write_standard_error(line.view().data(), line.view().size());
}

void warn_lone_line_feed(text_channel &channel) {
    // In text of two bytes a character every line end looks so; that is what to tell.
    if (state_of(channel).counters.utf16) {
        warn_utf16(channel);
        state_of(channel).counters.lone_lf_line = 0;
        return;
    }
    warn(warning::lone_line_feed, {file_of(channel).file, state_of(channel).counters.lone_lf_line},
         message("an LF alone is no line end here, so the lines after it are read as part of this one; "
                 "save the file with CR LF line ends"));
    state_of(channel).counters.lone_lf_line = 0;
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
    const read_counters &at = state_of(channel).counters;
    message what;
    file_position where = file_of(channel);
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

void note_created(const text_channel &channel) {
    const std::string_view name = file_of(channel).file;
    const size_t length = std::min(name.size(), name_capacity + size_t{0});
    std::copy_n(name.data(), length, created_file.data());
    created_file[length] = '\0';
}

void reset_diagnostics() {
    diagnosed = diagnosis{};
    warned = 0;
    created_file[0] = '\0';
}

} // namespace textio
