// The one number conversion behind read_number and parse_integer.
#pragma once

#include <cstddef>

#include "textio/textio.h"

namespace textio {

struct conversion {
    bool ok; // false: the text is no number, whatever follows
    longint value;
    size_t stop; // index of the first character not used
};

// Decimal or "$" hexadecimal, with an optional sign. Success with stop short
// of the end means that a character was left over: the callers refuse that.
conversion convert_number(const char *text, size_t length);

} // namespace textio
