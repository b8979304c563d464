#include "batch/byte_store.h"

#include <cstring>

namespace batch {

std::string_view byte_store::keep(std::string_view bytes) {
    if (bytes.empty()) return {};
    char *place = nullptr;
    if (bytes.size() > block_size) {
        // A block of its own; the next small piece starts a new block.
        blocks_.push_back(std::make_unique<char[]>(bytes.size()));
        place = blocks_.back().get();
        used_ = block_size;
    } else {
        if (block_size - used_ < bytes.size()) {
            blocks_.push_back(std::make_unique<char[]>(block_size));
            used_ = 0;
        }
        place = blocks_.back().get() + used_;
        used_ += bytes.size();
    }
    std::memcpy(place, bytes.data(), bytes.size());
    return {place, bytes.size()};
}

} // namespace batch
