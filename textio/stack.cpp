/*
 * Keeps a running count of free emulated stack, which a stack_frame lowers by its size after the
 * check and raises again when destroyed.
 */
#include "textio/place.h"
#include "textio/run_state.h"
#include "textio/textio.h"

namespace textio {

namespace {

constexpr uint32_t stack_size = 16384;
constexpr uint32_t stack_reserve = 512; // kept free for the library's own calls
uint32_t stack_free = stack_size;

} // namespace

void reset_stack() {
    stack_free = stack_size;
}

void check_stack(uint16_t frame_size, location where) {
    where = mark_place(where, place_kind::stack_check);
    uint32_t needed = uint32_t{frame_size} + stack_reserve;
    // Equality stops too: with all 16384 bytes free, a frame of 15871 passes and 15872 does not.
    if (needed >= stack_free) stop_with_error(202, where);
}

stack_frame::stack_frame(uint16_t frame_size, location where) : size_(frame_size) {
    check_stack(frame_size, where);
    stack_free -= frame_size;
}

stack_frame::~stack_frame() {
    stack_free += size_;
}

} // namespace textio
