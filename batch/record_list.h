// The records of a batch by input, each packed into a few dozen bytes (the
// digest as 32 bytes, the texts with their lengths): a batch may hold a
// million, and a record's texts are most often empty. Copies share the bytes.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "batch/byte_store.h"
#include "batch/run.h"

namespace batch {

class record_list {
  public:
    record_list() = default;
    explicit record_list(size_t count) : packed_(count, nullptr) {}
    size_t size() const { return packed_.size(); }
    bool has(size_t i) const { return packed_[i] != nullptr; }
    // The record of input `i`, or none when it has not run.
    std::optional<run_record> operator[](size_t i) const;
    void set(size_t i, const run_record &record);
    // Record `k` of `other` as record `i`, its bytes shared rather than copied.
    void set(size_t i, const record_list &other, size_t k);
    void push_back(const std::optional<run_record> &record);

  private:
    std::shared_ptr<byte_store> bytes_ = std::make_shared<byte_store>();
    std::vector<const char *> packed_;
    std::vector<std::shared_ptr<byte_store>> shared_; // other lists' bytes that records here point into
};

} // namespace batch
