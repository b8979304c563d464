// The one check of the report line, for the tests and the fuzz targets alike:
// "Runtime error NNN at SSSS:OOOO." and CR LF, where NNN is the status in
// three digits and the location any four and four hexadecimal digits.
#pragma once

#include <string_view>

namespace test_support {

// True when `out` is exactly one report line for `code` (taken modulo 256,
// as the exit status is).
inline bool is_error_report(std::string_view out, int code) {
    constexpr std::string_view shape = "Runtime error NNN at HHHH:HHHH.\r\n";
    if (code < 0 || out.size() != shape.size()) return false; // -1: no exit status
    const unsigned status = static_cast<unsigned>(code) % 256;
    const char digits[3] = {static_cast<char>('0' + status / 100), static_cast<char>('0' + status / 10 % 10),
                            static_cast<char>('0' + status % 10)};
    for (size_t i = 0, digit = 0; i < shape.size(); ++i) {
        const char c = out[i];
        if (shape[i] == 'N') {
            if (c != digits[digit++]) return false;
        } else if (shape[i] == 'H') {
            if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
        } else if (c != shape[i]) {
            return false;
        }
    }
    return true;
}

} // namespace test_support
