// Inside the platform layers whose system opens files as numbered
// descriptors of its C library and names a refused call by a C error number
// (errno): POSIX and WASI. Their numbers differ, but the calls, the names and
// what they mean agree, so system_descriptors.cpp makes the file calls of
// both, and each platform's own file answers the questions at the end.
#pragma once

#include <cstdint>
#include <sys/stat.h>

#include "textio/system.h"

namespace textio::sys {

enum class operation : uint8_t { open, read, write, close };

// The run-time error number for a refused call (errno), by what was asked.
uint16_t error_code(int os_error, operation op);

// The portable kind of a refusal and the system's own words for it.
refusal refusal_of(int os_error);

// Whether an existing file, as its handle describes it, may be emptied and
// written; also the human line's word on its owner's write permission.
bool may_write_existing(const struct stat &info);

// The error number a refusal counts as: the system's own, unless the system
// has a number of its own for a failure that a common one already names.
int counted_error(int os_error);

} // namespace textio::sys
