// Inside the platform layers whose system names a refused call by a C error
// number (errno): POSIX and WASI. Their numbers differ, but the names and
// what they mean agree, so one table serves both; the test holds it row by row.
#pragma once

#include <cstdint>

#include "textio/system.h"

namespace textio::sys {

enum class operation : uint8_t { open, read, write, close };

// The run-time error number for a refused call (errno), by what was asked.
uint16_t error_code(int os_error, operation op);

// The portable kind of a refusal and the system's own words for it.
refusal refusal_of(int os_error);

} // namespace textio::sys
