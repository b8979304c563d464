#include "textio/location.h"

#include <string_view>

namespace textio {

// The base name, not the path: the path depends on where the tree was built.
error_address address_of(location where) {
    std::string_view file = where.file != nullptr ? where.file : "";
    if (auto slash = file.find_last_of("/\\"); slash != std::string_view::npos) file.remove_prefix(slash + 1);
    uint32_t hash = 2166136261u; // FNV-1a
    for (char c : file) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
    uint32_t file_code = (hash ^ (hash >> 12) ^ (hash >> 24)) & 0xFFF;
    return {static_cast<uint16_t>(file_code << 4 | static_cast<uint8_t>(where.kind)),
            static_cast<uint16_t>(where.line)};
}

} // namespace textio
