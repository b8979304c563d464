// The rules of writing that hold on every platform, on its one write call.
#include "textio/system.h"

namespace textio::sys {

uint16_t write_block(uint16_t handle, const uint8_t *bytes, uint16_t count, bool device) {
    size_t left = count;
    while (left > 0) {
        size_t taken = 0;
        if (const uint16_t code = write_some(handle, bytes, left, taken); code != 0) return code;
        if (device) return 0;
        // The system took nothing and said nothing: the disk is full.
        if (taken == 0) return refuse_full_disk();
        bytes += taken;
        left -= taken;
    }
    return 0;
}

void write_all(uint16_t handle, const char *bytes, size_t count) {
    while (count > 0) {
        size_t taken = 0;
        if (write_some(handle, reinterpret_cast<const uint8_t *>(bytes), count, taken) != 0 || taken == 0)
            return;
        bytes += taken;
        count -= taken;
    }
}

} // namespace textio::sys
