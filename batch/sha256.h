// SHA-256 of a byte stream fed in pieces, for the report's record of which
// input a result belongs to.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace batch {

class sha256 {
  public:
    sha256();
    void add(std::string_view bytes);
    // The digest as 64 lower-case hexadecimal digits; ends the stream.
    std::string hex_digest();

  private:
    void compress(const uint8_t *block);
    std::array<uint32_t, 8> state_;
    std::array<uint8_t, 64> block_{};
    size_t filled_ = 0;
    uint64_t length_ = 0; // bytes so far
};

} // namespace batch
