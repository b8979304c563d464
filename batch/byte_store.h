// Bytes kept for the length of a batch, in blocks that never move: what is
// kept stays where it was put, and a store that grows never holds two
// copies of itself, as a string that doubles would.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

namespace batch {

class byte_store {
  public:
    // A copy of `bytes` that lives as long as the store.
    std::string_view keep(std::string_view bytes);

  private:
    static constexpr size_t block_size = 1 << 20;
    std::vector<std::unique_ptr<char[]>> blocks_;
    size_t used_ = block_size; // of the last block
};

} // namespace batch
