// Inside the Windows platform layer: its table from the system's error
// numbers (GetLastError) to run-time error numbers, open to the test that
// holds it row by row.
#pragma once

#include <cstdint>

namespace textio::sys {

enum class operation : uint8_t { open, read, write, close };

// The run-time error number for a refused call, by what was asked.
uint16_t error_code(uint32_t os_error, operation op);

} // namespace textio::sys
