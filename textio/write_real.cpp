// write_real: the digits of the value, then one of two layouts, right-aligned.
#include <algorithm>

#include "textio/channel_internal.h"
#include "textio/real_digits.h"
#include "textio/reals.h"

namespace textio {

namespace {

constexpr int max_decimals = max_digits;  // and the most significant digits of scientific form
constexpr int min_significant = 2;        // scientific form never has fewer
constexpr int scientific_overhead = 8;    // sign, point, "E", exponent sign, four exponent digits
constexpr int fixed_form_limit = 36;      // from 10^36 up, fixed form gives way to 18 digits
constexpr uint16_t infinity_top = 0x8000; // top 16 significand bits of an infinity
constexpr int exponent_digits = 4;

// D >= 0 asks for fixed form with D decimals, D < 0 for scientific form with
// -D significant digits, as many as the width leaves beside the overhead.
int form_parameter(int width, int decimals) {
    int form = decimals >= 0 ? decimals : std::min(scientific_overhead - width, -min_significant);
    return std::clamp(form, -max_decimals, max_decimals);
}

void put_word(real_text &text, const char *word) {
    while (*word != '\0') text.put(*word++);
}

// -ddd.ddd: a sign only when negative, at least one integer digit, exactly
// `decimals` decimals. Digits past the end of the string are zeros.
void lay_out_fixed(const decimal_digits &digits, bool negative, int decimals, real_text &text) {
    if (negative) text.put('-');
    int next = 0;
    if (digits.exponent < 0) text.put('0');
    for (int i = 0; i <= digits.exponent; ++i) text.put(static_cast<char>('0' + digits.at(next++)));
    if (decimals == 0) return;
    text.put('.');
    int zeros = std::min(std::max(-digits.exponent - 1, 0), decimals);
    for (int i = 0; i < zeros; ++i) text.put('0');
    for (int i = zeros; i < decimals; ++i) text.put(static_cast<char>('0' + digits.at(next++)));
}

// " d.dddE+dddd" or "-d.dddE-dddd": `significant` digits, the exponent always
// signed and in four digits, so the text has significant + 8 characters.
void lay_out_scientific(const decimal_digits &digits, bool negative, int significant, real_text &text) {
    text.put(negative ? '-' : ' ');
    text.put(static_cast<char>('0' + digits.at(0)));
    if (significant > 1) {
        text.put('.');
        for (int i = 1; i < significant; ++i) text.put(static_cast<char>('0' + digits.at(i)));
    }
    text.put('E');
    text.put(digits.exponent < 0 ? '-' : '+');
    int magnitude = digits.exponent < 0 ? -digits.exponent : digits.exponent;
    for (int place = exponent_digits - 1, power = 1000; place >= 0; --place, power /= 10)
        text.put(static_cast<char>('0' + magnitude / power % 10));
}

} // namespace

real_text format_real(extended x, int width, int decimals) {
    real_text text;
    bool negative = sign_of(x);
    uint16_t exponent = exponent_of(x);
    if (exponent == max_exponent) {
        bool infinity = (significand_of(x) >> 48) == infinity_top;
        put_word(text, !infinity ? "NAN" : negative ? "-INF" : "INF");
        return text;
    }

    int form = form_parameter(width, decimals);
    decimal_digits digits; // empty with exponent 0: zeros and denormals are laid out as they are
    if (exponent != 0) {
        if (!make_digits(x, digits)) {
            // An unnormal (integer bit clear) is no number to the arithmetic.
            put_word(text, "NAN");
            return text;
        }
        if (form >= 0 && digits.exponent >= fixed_form_limit) form = -max_digits;
        round_digits(digits, form >= 0 ? form + digits.exponent + 1 : -form);
    }
    if (form >= 0)
        lay_out_fixed(digits, negative, form, text);
    else
        lay_out_scientific(digits, negative, -form, text);
    return text;
}

// The conversion computes with a flags byte of its own, which it drops: it
// never traps, and the caller's status flags stay as they were.
void write_real(text_channel &channel, extended value, integer width, integer decimals) {
    if (!begin_write(channel)) return;
    real_text text = format_real(value, width, decimals);
    // Right-aligned; a text longer than the width is not cut.
    if (width > text.length) put_blanks(channel, static_cast<integer>(width - text.length));
    put_bytes(channel, text.chars.data(), static_cast<size_t>(text.length));
}

message &append_real(message &text, extended value, integer decimals) {
    real_text digits = format_real(value, 0, decimals);
    std::string_view written(digits.chars.data(), static_cast<size_t>(digits.length));
    // Scientific form keeps a blank for the sign of a positive value.
    if (!written.empty() && written[0] == ' ') written.remove_prefix(1);
    return text.append(written);
}

} // namespace textio
