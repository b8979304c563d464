// The emulated 16384-byte stack of the program's routines.
#pragma once

namespace textio {

void reset_stack();

} // namespace textio
