#include "textio/textio.h"

namespace textio {

integer keep_low_16_bits(longint value, const text_channel &source, std::string_view name) {
    const auto kept = static_cast<integer>(value);
    if (kept != value) {
        message what;
        if (!name.empty()) what.append(name).append(" ");
        what.append_number(value).append(" does not fit in 16 bits and is read as ").append_number(kept);
        warn(warning::cut_to_16_bits, {token_position(source).file, token_position(source).line}, what);
    }
    return kept;
}

} // namespace textio
