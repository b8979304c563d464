#include "textio/reals.h"
#include "textio/run_state.h"

namespace textio {

namespace {
// Before start_reals nothing traps, as after a reset of the hardware.
uint16_t current_control_word = masked_control_word;
uint8_t current_status_flags = 0;

// Only these three exceptions can stop a run; the masks of the others are
// kept in the control word but nothing is reported for them.
constexpr uint8_t trapping_flags = flag_invalid | flag_zero_divide | flag_overflow;
} // namespace

void reset_real_environment() {
    current_control_word = masked_control_word;
    current_status_flags = 0;
}

void start_reals() {
    current_control_word = program_control_word;
    current_status_flags = 0;
}

uint16_t control_word() {
    return current_control_word;
}
void set_control_word(uint16_t word) {
    current_control_word = word;
}
uint8_t status_flags() {
    return current_status_flags;
}
void clear_status_flags() {
    current_status_flags = 0;
}

void raise_flags(uint8_t flags, location where) {
    flags &= all_flags;
    current_status_flags |= flags;
    uint8_t unmasked = flags & trapping_flags & ~current_control_word;
    if (unmasked == 0) return;
    if (unmasked & flag_invalid) stop_with_error(207, where);
    if (unmasked & flag_zero_divide) stop_with_error(200, where);
    stop_with_error(205, where);
}

} // namespace textio
