/*
 * Checks UTF-8 and turns arbitrary bytes into valid UTF-8 text and back. The whole-text check and
 * the encoder both advance by the same one-character test. What it rejects is escaped, as are
 * bytes below 0x20 and the percent sign, so decoding restores the exact bytes.
 */
#include "batch/utf8.h"

#include <charconv>
#include <cstdio>

namespace batch {

size_t utf8_length(const std::string &text, size_t at) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    // C0 and C1 could only start overlong forms, and F5 upwards only values past U+10FFFF, so they
    // get 0 like a stray continuation byte.
    size_t length = lead < 0x80                    ? 1
                    : lead >= 0xc2 && lead <= 0xdf ? 2
                    : lead >= 0xe0 && lead <= 0xef ? 3
                    : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                   : 0;
    if (length == 0 || at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i)
        if ((byte(at + i) & 0xc0) != 0x80) return 0;
    // No overlong forms, surrogates or values past U+10FFFF.
    if (length == 3 && ((lead == 0xe0 && byte(at + 1) < 0xa0) || (lead == 0xed && byte(at + 1) >= 0xa0)))
        return 0;
    if (length == 4 && ((lead == 0xf0 && byte(at + 1) < 0x90) || (lead == 0xf4 && byte(at + 1) >= 0x90)))
        return 0;
    return length;
}

bool is_utf8(const std::string &text) {
    for (size_t i = 0; i < text.size();) {
        size_t length = utf8_length(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string percent_encoded(const std::string &bytes) {
    std::string text;
    for (size_t i = 0; i < bytes.size();) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        size_t length = utf8_length(bytes, i);
        if (length != 0 && c >= 0x20 && c != '%') {
            text.append(bytes, i, length);
            i += length;
            continue;
        }
        char escape[4];
        std::snprintf(escape, sizeof escape, "%%%02X", c);
        text += escape;
        // Passes one byte only, so a valid character after a bad byte is still copied: FF 41
        // becomes "%FFA".
        ++i;
    }
    return text;
}

bool percent_decoded(const std::string &text, std::string &bytes) {
    bytes.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes += text[i];
            continue;
        }
        unsigned value = 0;
        const char *digits = text.data() + i + 1;
        // "%4" is too short, and "%4G" stops the parse after one digit; on failure bytes keeps
        // what was decoded before it.
        if (i + 2 >= text.size() || std::from_chars(digits, digits + 2, value, 16).ptr != digits + 2)
            return false;
        bytes += static_cast<char>(value);
        i += 2;
    }
    return true;
}

} // namespace batch
