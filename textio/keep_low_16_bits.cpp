/*
 * Narrows a 32-bit number to a 16-bit integer; when that changes the value, the caller still gets
 * the narrowed one, after a warning placed at the token in the source.
 */
#include "textio/diagnostics.h"
#include "textio/textio.h"

namespace textio {

integer keep_low_16_bits(longint value, const text_channel &source, number_name name,
                         std::string_view consequence) {
    // The low 16 bits read as two's complement: 70000 gives 4464, 40000 gives -25536.
    const auto kept = static_cast<integer>(value);
    if (kept != value) {
        message what;
        if (name.what.empty()) {
            what.append_number(value).append(" does not fit in 16 bits and is read as ").append_number(kept);
        } else {
            append_name(what, name);
            what.append(" is ").append_number(value).append(
                ", which does not fit in 16 bits, so it is read as ");
            what.append_number(kept);
        }
        if (!consequence.empty()) what.append("; ").append(consequence);
        warn(warning::cut_to_16_bits, {token_position(source).file, token_position(source).line}, what);
    }
    return kept;
}

} // namespace textio
