// Bytes kept on disk rather than in memory for the length of the process,
// and only their place in memory: a batch of a million inputs keeps each
// record there. One unnamed file in the temporary folder, written and read
// back by the main process alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace batch {

// The place of a copy of `bytes`, for unspill.
uint64_t spill(std::string_view bytes);
// The bytes kept at `place`; false when they cannot be read back.
bool unspill(uint64_t place, std::string &bytes);
// Why bytes could not be kept or read back, or "": what was lost is a fault
// of the batch, never a run that left nothing.
const std::string &spill_fault();

} // namespace batch
