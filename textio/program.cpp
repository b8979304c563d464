#include <atomic>

#include "textio/channel_internal.h"
#include "textio/diagnostics.h"
#include "textio/place.h"
#include "textio/run_state.h"
#include "textio/system.h"

namespace textio {

uint16_t io_result = 0;
text_channel std_input;
text_channel std_output;

namespace {

// "Runtime error NNN at SSSS:OOOO." and CR LF: 31 characters before the line end.
void write_report(uint16_t code, location where) {
    error_address address = address_of(where);
    char report[] = "Runtime error 000 at 0000:0000.\r\n";
    unsigned status = code % 256;
    report[14] = static_cast<char>('0' + status / 100);
    report[15] = static_cast<char>('0' + status / 10 % 10);
    report[16] = static_cast<char>('0' + status % 10);
    for (int i = 0; i < 4; ++i) {
        report[21 + i] = hex_digits[(address.segment >> (12 - 4 * i)) & 0xF];
        report[26 + i] = hex_digits[(address.offset >> (12 - 4 * i)) & 0xF];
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

// The end sequence. It also runs from the user-break handler, so on that
// road it makes no call that is unsafe there: plain stores, the system's
// write and close, and the exit.
[[noreturn]] void end_program(uint16_t code, const location *where) {
    ending = true;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    uint16_t status = code;
    const bool given_location = where != nullptr;
    location at = given_location ? *where : location{};
    // A run that ends well answers for writing out and closing the standard
    // channels: their failure becomes its end. Any other end keeps its status.
    if (status == 0) io_result = 0;
    if (is_open(std_input)) close_channel(std_input);
    if (is_open(std_output)) close_channel(std_output);
    const bool closing_failed = status == 0 && io_result != 0;
    if (closing_failed) {
        status = io_result;
        at = location::here();
    }
    if (given_location || closing_failed) {
        write_report(status, at);
        write_diagnosis(status);
    }
    sys::exit_process(status % 256);
}

void user_break() {
    if (ending) return;
    user_broke = true;
    end_program(255, nullptr);
}

// Kept apart from the run's state, which start_program clears.
int argument_total = 0;

} // namespace

void set_result(uint16_t code, const text_channel &channel, bool creating) {
    if (io_result != 0) return;
    io_result = code;
    // A user break ends the run without a human line, and the system's words
    // are not safe to look up on its road.
    diagnose_failure(code, channel, !user_broke, creating || channel.mode == channel_mode::writing);
}

void note_arguments(int count) {
    argument_total = count;
}

bool arguments_given() {
    return argument_total > 0;
}

void start_program() {
    ending = false;
    user_broke = false;
    io_result = 0;
    reset_diagnostics();
    reset_stack();
    reset_real_environment();
    std_input = text_channel{};
    std_output = text_channel{};
    // A file opened with a standard handle missing would take its place.
    if (const uint16_t code = sys::open_standard_handles(); code != 0) {
        explain_error(
            static_cast<integer>(code), {},
            message("a standard input or output handle is closed, and neither the null device nor a "
                    "pipe can take its place, so the run does not start"));
        const location where = location::here();
        end_program(code, &where);
    }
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
