#include "batch/byte_store.h"

#include <cstring>

namespace batch {

std::string_view byte_store::keep(std::string_view bytes) {
    if (bytes.empty()) return {};
    char *place = nullptr;
    if (bytes.size() > block_size) {
        // A block of its own; the next small piece starts a new block.
        blocks_.emplace_back(new char[bytes.size()]);
        place = blocks_.back().get();
        used_ = block_size;
    } else {
        if (block_size - used_ < bytes.size()) {
            // Not zeroed: a block's pages take memory only as they are filled.
            blocks_.emplace_back(new char[block_size]);
            used_ = 0;
        }
        place = blocks_.back().get() + used_;
        used_ += bytes.size();
    }
    std::memcpy(place, bytes.data(), bytes.size());
    return {place, bytes.size()};
}

} // namespace batch
