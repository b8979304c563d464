// The lookup in the platform's table of errors, the same on every platform.
#include "textio/system.h"

namespace textio::sys {

namespace {

// Errors of input/output are numbered by direction.
constexpr uint16_t io_error_by_operation[] = {162, 161, 160, 162};

} // namespace

uint16_t error_code(uint32_t os_error, operation op) {
    for (const error_mapping &row : error_table()) {
        if (os_error < row.first || os_error > row.last) continue;
        if (row.code == 0) return io_error_by_operation[static_cast<int>(op)];
        return static_cast<uint16_t>(row.code + (os_error - row.first));
    }
    return 162; // any other refusal: a general failure
}

} // namespace textio::sys
