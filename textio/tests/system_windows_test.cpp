// The Windows platform layer's table from the system's error numbers to
// run-time error numbers, row by row.
#include <gtest/gtest.h>

#include <cstdint>

#include "textio/system.h"

namespace {

using namespace textio;

TEST(SystemErrors, EveryRefusalHasItsNumber) {
    using sys::operation;
    struct {
        uint32_t os_error;
        operation op;
        uint16_t code;
    } cases[] = {
        // The numbers the run-time errors were written for pass as they are.
        {2, operation::open, 2},
        {3, operation::open, 3},
        {4, operation::open, 4},
        {5, operation::open, 5},
        // Other names of a missing folder or an impossible path.
        {15, operation::open, 3},   // invalid drive
        {53, operation::open, 3},   // network path not found
        {67, operation::open, 3},   // network name not found
        {123, operation::open, 3},  // a name the system cannot take
        {161, operation::open, 3},  // bad path name
        {206, operation::open, 3},  // name too long
        {267, operation::open, 3},  // a file where a folder was expected
        {1921, operation::open, 3}, // too many links to follow
        {36, operation::open, 4},   // the system's table of shared files is full
        // Held by another program, or refused otherwise: access denied.
        {32, operation::open, 5},   // sharing violation
        {33, operation::write, 5},  // lock violation
        {82, operation::open, 5},   // the folder entry cannot be made
        {108, operation::open, 5},  // drive locked
        {1224, operation::open, 5}, // a file mapped into memory cannot be emptied
        {1920, operation::open, 5}, // the file cannot be reached
        // Full.
        {39, operation::write, 101},
        {112, operation::write, 101},
        {223, operation::write, 101},  // file too large
        {1295, operation::write, 101}, // quota exceeded
        // The device errors: 150 plus the critical-error code.
        {19, operation::open, 150},   // write-protected medium
        {20, operation::read, 151},   // unknown unit
        {21, operation::read, 152},   // drive not ready
        {23, operation::read, 154},   // data error (CRC)
        {27, operation::read, 158},   // sector not found
        {28, operation::write, 159},  // printer out of paper
        {29, operation::write, 160},  // write fault
        {30, operation::read, 161},   // read fault
        {31, operation::close, 162},  // general failure
        {55, operation::open, 152},   // no such device
        {1167, operation::open, 152}, // device not connected
        // An input/output error by direction, as on POSIX.
        {1117, operation::write, 160},
        {1117, operation::read, 161},
        {1117, operation::close, 162},
        // Anything else: a general failure.
        {6, operation::read, 162},    // invalid handle
        {87, operation::open, 162},   // invalid parameter
        {109, operation::write, 162}, // broken pipe
        {232, operation::write, 162}, // the pipe is being closed
    };
    for (const auto &c : cases) EXPECT_EQ(sys::error_code(c.os_error, c.op), c.code) << c.os_error;
}

} // namespace
