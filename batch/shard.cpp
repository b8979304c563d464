#include "batch/shard.h"

#include <charconv>

#include "batch/inputs.h"
#include "batch/sha256.h"

namespace batch {

namespace {

bool parse_count(const char *begin, const char *end, unsigned &count) {
    if (begin == end || *begin < '0' || *begin > '9') return false;
    auto [stop, fault] = std::from_chars(begin, end, count);
    return fault == std::errc() && stop == end;
}

} // namespace

bool parse_shard(const std::string &text, shard_choice &shard) {
    size_t slash = text.find('/');
    if (slash == std::string::npos) return false;
    shard_choice read;
    const char *begin = text.data(), *end = text.data() + text.size();
    if (!parse_count(begin, begin + slash, read.part) || !parse_count(begin + slash + 1, end, read.parts))
        return false;
    if (read.part < 1 || read.part > read.parts || read.parts > most_shards) return false;
    shard = read;
    return true;
}

unsigned shard_of(const std::string &stem, unsigned parts) {
    sha256 hash;
    hash.add(stem);
    std::string digest = hash.hex_digest();
    // Read from the digits, not from memory: the same on every byte order.
    uint64_t high = 0;
    std::from_chars(digest.data(), digest.data() + 16, high, 16);
    return static_cast<unsigned>(high % parts) + 1;
}

std::vector<input> inputs_of_shard(const std::vector<input> &inputs, const shard_choice &shard) {
    if (shard.parts == 0) return inputs;
    std::vector<input> part;
    for (const input &one : inputs)
        if (shard_of(one.result_stem, shard.parts) == shard.part) part.push_back(one);
    return part;
}

} // namespace batch
