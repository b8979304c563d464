// The six bytes of a six-byte real as one number, byte 0 lowest, and back.
// Where the machine stores numbers lowest byte first, that is a plain copy of
// six bytes; the portable form, byte by byte, is always built, so that a test
// can hold the copy to it.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "textio/reals.h"

namespace textio {

constexpr uint64_t real48_bits_portable(real48 x) {
    uint64_t bits = 0;
    for (int i = 5; i >= 0; --i) bits = bits << 8 | x.bytes[i];
    return bits;
}
constexpr real48 real48_from_bits_portable(uint64_t bits) {
    real48 z;
    for (int i = 0; i <= 5; ++i) z.bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
    return z;
}

// Four bytes and two, both ways: a wider load than the store before it would
// wait for the store to reach the cache.
inline uint64_t real48_bits(real48 x) {
    if constexpr (std::endian::native != std::endian::little) return real48_bits_portable(x);
    uint32_t low = 0;
    uint16_t high = 0;
    std::memcpy(&low, x.bytes.data(), sizeof low);
    std::memcpy(&high, x.bytes.data() + sizeof low, sizeof high);
    return uint64_t{high} << 32 | low;
}
// Bits 48 to 63 are not looked at.
inline real48 real48_from_bits(uint64_t bits) {
    if constexpr (std::endian::native != std::endian::little) return real48_from_bits_portable(bits);
    uint32_t low = static_cast<uint32_t>(bits);
    uint16_t high = static_cast<uint16_t>(bits >> 32);
    real48 z;
    std::memcpy(z.bytes.data(), &low, sizeof low);
    std::memcpy(z.bytes.data() + sizeof low, &high, sizeof high);
    return z;
}

} // namespace textio
