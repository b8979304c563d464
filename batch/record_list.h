// The records of a batch by input, each packed into a few dozen bytes (the
// digest as 32 bytes, the texts with their lengths) and kept on disk, with
// only its place in memory: a batch may hold a million. Copies share the bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "batch/run.h"

namespace batch {

class record_list {
  public:
    record_list() = default;
    explicit record_list(size_t count) : places_(count, 0) {}
    size_t size() const { return places_.size(); }
    bool has(size_t i) const { return places_[i] != 0; }
    // The record of input `i`, or none when it has not run. A record that
    // cannot be read back is a batch_run failure (and spill_fault says why).
    std::optional<run_record> operator[](size_t i) const;
    void set(size_t i, const run_record &record);
    // Record `k` of `other` as record `i`, its bytes shared rather than copied.
    void set(size_t i, const record_list &other, size_t k) { places_[i] = other.places_[k]; }
    void push_back(const std::optional<run_record> &record);

  private:
    std::vector<uint64_t> places_; // on disk, plus 1; 0: none
};

} // namespace batch
