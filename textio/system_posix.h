// Inside the POSIX platform layer: its table from the system's error numbers
// to run-time error numbers, open to the test that holds it row by row.
#pragma once

#include <cstdint>

namespace textio::sys {

enum class operation : uint8_t { open, read, write, close };

// The run-time error number for a refused call (errno), by what was asked.
uint16_t error_code(int os_error, operation op);

} // namespace textio::sys
