/*
 * Converts between an extended and its ten-byte form with shifts alone, so the bytes come out the
 * same whatever the machine's own byte order, and each function undoes the other.
 */
#include "textio/extended.h"

namespace textio {

extended extended_from_bytes(const std::array<uint8_t, 10> &bytes) {
    extended x;
    for (int i = 7; i >= 0; --i) x.significand = (x.significand << 8) | bytes[i];
    x.sign_exponent = static_cast<uint16_t>(bytes[8] | (bytes[9] << 8));
    return x;
}

std::array<uint8_t, 10> bytes_of(extended x) {
    std::array<uint8_t, 10> bytes{};
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(x.significand >> (8 * i));
    bytes[8] = static_cast<uint8_t>(x.sign_exponent);
    bytes[9] = static_cast<uint8_t>(x.sign_exponent >> 8);
    return bytes;
}

} // namespace textio
