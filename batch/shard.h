// --shard K/N: part K of N of a batch's inputs, chosen by each input's
// result name alone, so that every machine given the same set makes the
// same split, whatever the order of listing or the number of cores.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace batch {

class input_list;

inline constexpr unsigned most_shards = 1'000'000;

struct shard_choice {
    unsigned part = 0, parts = 0; // 0 of 0: the whole set
};

// "K/N" with 1 <= K <= N <= most_shards; false for anything else.
bool parse_shard(const std::string &text, shard_choice &shard);

// The part, from 1 to `parts`, that holds the input whose results are named
// `stem`: the first 64 bits of the name's SHA-256 modulo `parts`, plus one.
unsigned shard_of(std::string_view stem, unsigned parts);

// The inputs of the chosen part, in the set's order.
input_list inputs_of_shard(const input_list &inputs, const shard_choice &shard);

} // namespace batch
