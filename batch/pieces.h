// A file written from a sequence of items, a piece of some 64 KiB at a time,
// so that neither the file nor its items are held whole.
#pragma once

#include <functional>
#include <string>

#include "batch/host.h"

namespace batch {

// Items 0 to `count` - 1, each appending its bytes to the piece (or none).
inline piece_source pieces_of(size_t count, std::function<void(size_t, std::string &)> item) {
    constexpr size_t piece_size = 64 << 10;
    return [count, item = std::move(item), next = size_t{0}](std::string &piece, std::string &) mutable {
        while (next < count && piece.size() < piece_size) item(next++, piece);
        return true;
    };
}

} // namespace batch
