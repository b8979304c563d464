/*
 * Reads a K/N choice and picks that part's inputs by hashing each result stem, so a stem's part
 * depends on nothing but the stem and N.
 */
#include "batch/shard.h"

#include <charconv>

#include "batch/inputs.h"
#include "batch/sha256.h"

namespace batch {

namespace {

bool parse_count(const char *begin, const char *end, unsigned &count) {
    if (begin == end || *begin < '0' || *begin > '9') return false;
    auto [stop, fault] = std::from_chars(begin, end, count);
    // Overflow sets `fault`, and trailing characters leave `stop` short of the end, so "3x" and
    // the "2/3" of "1/2/3" both fail.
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
    // This refuses "0/0" as well, keeping zero parts for the unsharded batch.
    if (read.part < 1 || read.part > read.parts || read.parts > most_shards) return false;
    shard = read;
    return true;
}

unsigned shard_of(std::string_view stem, unsigned parts) {
    sha256 hash;
    hash.add(stem);
    std::string digest = hash.hex_digest();
    // Read from the digits, not from memory: the same on every byte order.
    uint64_t high = 0;
    // Sixteen hexadecimal digits fill the 64 bits exactly, so this cannot overflow.
    std::from_chars(digest.data(), digest.data() + 16, high, 16);
    // With `high` 10 and 4 parts the remainder is 2, giving part 3. `parts` must not be zero,
    // which inputs_of_shard rules out by returning early.
    return static_cast<unsigned>(high % parts) + 1;
}

input_list inputs_of_shard(const input_list &inputs, const shard_choice &shard) {
    if (shard.parts == 0) return inputs;
    input_list part = inputs.empty_sharing();
    for (size_t i = 0; i < inputs.size(); ++i)
        if (shard_of(stem_of(inputs.name(i)), shard.parts) == shard.part) part.push_back(inputs, i);
    return part;
}

} // namespace batch
