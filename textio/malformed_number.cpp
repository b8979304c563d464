// The run-time error 106 in words: the token as the file holds it, and what
// to change in it; and the warning for a token that reads as two numbers.
#include <algorithm>

#include "textio/channel_internal.h"
#include "textio/diagnostics.h"

namespace textio {

namespace {

bool is_decimal(char c) {
    return c >= '0' && c <= '9';
}
bool is_hexadecimal(char c) {
    return is_decimal(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Digits alone after the optional sign (and "$"): a number the conversion
// refused only for its size.
bool only_digits(std::string_view token, bool hexadecimal) {
    if (!token.empty() && (token[0] == '+' || token[0] == '-')) token.remove_prefix(1);
    if (hexadecimal) {
        if (token.empty() || token[0] != '$') return false;
        token.remove_prefix(1);
    }
    return !token.empty() &&
           std::all_of(token.begin(), token.end(), hexadecimal ? is_hexadecimal : is_decimal);
}

} // namespace

void explain_malformed_number(const text_channel &channel, std::string_view token, bool maybe_cut) {
    const file_position where = token_position(channel);
    message what;
    what.append_quoted(token);
    if (state_of(channel).counters.utf16) {
        what.append(
            " is not a whole number: the file looks like UTF-16 text (two bytes a character); save it "
            "as plain text (ASCII or UTF-8)");
    } else if (begins_with_byte_order_mark(token)) {
        what.append(" is not a whole number: ");
        what.append(where.line == 1 && where.column == 1
                        ? "the file starts with a UTF-8 byte-order mark; save it without one"
                        : "it begins with a UTF-8 byte-order mark; remove the mark");
    } else if (only_digits(token, false)) {
        what.append(" is outside the 32-bit range -2147483648 to 2147483647");
    } else if (only_digits(token, true)) {
        what.append(" has more than 8 significant hexadecimal digits");
    } else {
        what.append(" is not a whole number");
    }
    if (maybe_cut) what.append(" (a number token ends after 32 characters)");
    explain_error(106, where, what);
}

void warn_split_token(const text_channel &channel, std::string_view token, longint value) {
    message what("the number ");
    what.append_quoted(token).append(
        "... is longer than 32 characters, so it is read as two numbers: its first 32 "
        "characters as ");
    what.append_number(value).append(" and the rest as the next number");
    warn(warning::split_token, token_position(channel), what);
}

} // namespace textio
