// Digests of the extended arithmetic on seeded operand streams: operands,
// result bits in the ten-byte encoding and flags of every operation, the
// six-byte encoding both ways, and lines of write_real. Equal digests on two
// builds mean equal results, operation for operation.
#pragma once

#include <cstdint>
#include <vector>

namespace agreement {

struct arithmetic_kind {
    const char *name;
    uint64_t (*digest)();
};

const std::vector<arithmetic_kind> &arithmetic_kinds();

} // namespace agreement
