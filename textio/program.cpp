#include <algorithm>
#include <atomic>
#include <cstring>

#include "textio/channel_internal.h"
#include "textio/person_lines.h"
#include "textio/place.h"
#include "textio/stack.h"
#include "textio/system.h"

namespace textio {

uint16_t io_result = 0;
text_channel std_input;
text_channel std_output;

namespace {

uint16_t exit_code = 0;
bool has_location = false;
location error_location;

// What the human line says about the first failure: the file, and the
// system's own words when the system refused.
struct failure_record {
    std::array<char, name_capacity + 1> file{};
    sys::refusal refused; // kind none: the system did not refuse
    bool named = false;   // a file of the program, not a standard stream
};
failure_record failure;
uint16_t failure_code = 0; // the io_result that the record describes

bool is_system_error(uint16_t code) {
    return code < 100 || code == 101 || code >= 150;
}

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
        return code >= 150 && code <= 181 ? "device failure" : "input/output error";
    }
}

template <size_t N> void copy_text(std::array<char, N> &destination, std::string_view text) {
    size_t length = std::min(text.size(), N - 1);
    std::memcpy(destination.data(), text.data(), length);
    destination[length] = '\0';
}

// What to check about a refused file, when the system's words leave it open.
const char *advice_on(uint16_t code, sys::refusal_kind refused, const char *file) {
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
        if (!facts.exists) return "check that you may create files in this folder";
        if (!facts.regular) return nullptr;
        // A readable file is refused only for writing.
        if (!facts.owner_may_write)
            return facts.readable ? "the file exists and its owner has no write permission; make it writable "
                                    "or remove it"
                                  : "its owner has neither read nor write permission";
        if (!facts.readable) return "you have no permission to read it";
        return nullptr;
    default:
        return nullptr;
    }
}

// "<program>: [<file>[:line:column]: ]<what happened> (run-time error N)" on
// standard error.
void write_human_line(uint16_t code) {
    message line;
    line.append(sys::program_name()).append(": ");
    if (!append_explanation(line, code)) {
        bool file_error = code == failure_code && failure.file[0] != '\0';
        if (file_error) line.append(failure.file.data()).append(": ");
        if (file_error && failure.refused.kind != sys::refusal_kind::none) {
            line.append(failure.refused.words.data());
            const char *advice =
                failure.named ? advice_on(code, failure.refused.kind, failure.file.data()) : nullptr;
            if (advice != nullptr) line.append("; ").append(advice);
        } else {
            line.append(cause_of(code));
        }
    }
    line.append(" (run-time error ").append_number(code).append(")\n");
    sys::write_standard_error(line.view().data(), line.view().size());
}

// "Runtime error NNN at SSSS:OOOO." and CR LF: 31 characters before the line end.
void write_report(uint16_t code, location where) {
    static constexpr char hex[] = "0123456789ABCDEF";
    error_address address = address_of(where);
    char report[] = "Runtime error 000 at 0000:0000.\r\n";
    unsigned status = code % 256;
    report[14] = static_cast<char>('0' + status / 100);
    report[15] = static_cast<char>('0' + status / 10 % 10);
    report[16] = static_cast<char>('0' + status % 10);
    for (int i = 0; i < 4; ++i) {
        report[21 + i] = hex[(address.segment >> (12 - 4 * i)) & 0xF];
        report[26 + i] = hex[(address.offset >> (12 - 4 * i)) & 0xF];
    }
    sys::write_standard_output(report, sizeof report - 1);
}

// Set once the end sequence has begun: a user break is then ignored, so the
// run ends with the status, report and line it was ending with. Lock-free
// atomics may be used from a signal handler and need no signal header, which
// a system without signals lacks.
std::atomic<bool> ending{false};
std::atomic<bool> user_broke{false};
static_assert(std::atomic<bool>::is_always_lock_free);

bool is_open(const text_channel &channel) {
    return channel.mode == channel_mode::reading || channel.mode == channel_mode::writing;
}

// The end sequence. It also runs from the user-break handler, so on that
// road it makes no call that is unsafe there: plain stores, the system's
// write and close, and the exit.
[[noreturn]] void end_program(uint16_t code, const location *where) {
    ending = true;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    exit_code = code;
    has_location = where != nullptr;
    if (has_location) error_location = *where;
    // A run that ends well answers for writing out and closing the standard
    // channels: their failure becomes its end. Any other end keeps its status.
    if (exit_code == 0) io_result = 0;
    if (is_open(std_input)) close_channel(std_input);
    if (is_open(std_output)) close_channel(std_output);
    if (exit_code == 0 && io_result != 0) {
        exit_code = io_result;
        has_location = true;
        error_location = location::here();
    }
    if (has_location) {
        write_report(exit_code, error_location);
        write_human_line(exit_code);
    }
    sys::exit_process(exit_code % 256);
}

void user_break() {
    if (ending) return;
    user_broke = true;
    end_program(255, nullptr);
}

} // namespace

void set_result(uint16_t code, const text_channel &channel) {
    if (io_result != 0) return;
    io_result = code;
    failure_code = code;
    copy_text(failure.file, file_of(channel).file);
    failure.named = channel.name[0] != '\0';
    // A user break ends the run without a human line, and the system's words
    // are not safe to look up on its road.
    failure.refused = is_system_error(code) && !user_broke ? sys::last_refusal() : sys::refusal{};
}

void start_program() {
    ending = false;
    user_broke = false;
    io_result = 0;
    exit_code = 0;
    has_location = false;
    failure = failure_record{};
    failure_code = 0;
    forget_person_lines();
    reset_stack();
    std_input = text_channel{};
    std_output = text_channel{};
    sys::open_standard_handles();
    sys::on_user_break(user_break);
    open_read(std_input, short_string{});
    open_write(std_output, short_string{});
}

void stop(integer code) {
    end_program(static_cast<uint16_t>(code), nullptr);
}

void stop_with_error(integer code, location where) {
    record_place(where);
    end_program(static_cast<uint16_t>(code), &where);
}

void check_io(location where) {
    where = mark_place(where, place_kind::io_check);
    if (io_result != 0) stop_with_error(static_cast<integer>(io_result), where);
}

} // namespace textio
