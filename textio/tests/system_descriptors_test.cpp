// The table from the C library's error numbers to run-time error numbers,
// row by row, and the kind of refusal each number is.
#include <gtest/gtest.h>

#include <cerrno>

#include "textio/system_descriptors.h"

namespace {

using namespace textio;

TEST(SystemErrors, EveryRefusalHasItsNumber) {
    using sys::operation;
    struct {
        int os_error;
        operation op;
        uint16_t code;
    } cases[] = {
        {ENOENT, operation::open, 2},   {ENOTDIR, operation::open, 3},   {ENAMETOOLONG, operation::open, 3},
        {ELOOP, operation::open, 3},    {EMFILE, operation::open, 4},    {ENFILE, operation::open, 4},
        {EACCES, operation::open, 5},   {EPERM, operation::open, 5},     {EISDIR, operation::open, 5},
        {ETXTBSY, operation::open, 5},  {EROFS, operation::open, 150},   {ENXIO, operation::open, 152},
        {ENODEV, operation::open, 152}, {EIO, operation::write, 160},    {EIO, operation::read, 161},
        {EIO, operation::close, 162},   {ENOSPC, operation::write, 101}, {EDQUOT, operation::write, 101},
        {EFBIG, operation::write, 101}, {EBADF, operation::read, 162},   {EPIPE, operation::write, 162},
    };
    for (const auto &c : cases) EXPECT_EQ(sys::error_code(c.os_error, c.op), c.code) << c.os_error;
}

// Where the limit on open files is too low for the channels test to open
// them, the handles at the edge of 16 bits.
TEST(SystemHandles, EveryHandleOf16BitsFitsAChannel) {
    EXPECT_TRUE(sys::fits_a_channel(0));
    EXPECT_TRUE(sys::fits_a_channel(65535));
    EXPECT_FALSE(sys::fits_a_channel(65536));
}

TEST(SystemErrors, EveryRefusalHasItsKindAndTheSystemsWords) {
    using sys::refusal_kind;
    struct {
        int os_error;
        refusal_kind kind;
    } cases[] = {
        {ENOENT, refusal_kind::missing}, {ENOTDIR, refusal_kind::missing}, {EACCES, refusal_kind::denied},
        {EPERM, refusal_kind::denied},   {EISDIR, refusal_kind::other},    {EIO, refusal_kind::other},
    };
    for (const auto &c : cases) {
        sys::refusal what = sys::refusal_of(c.os_error);
        EXPECT_EQ(what.kind, c.kind) << c.os_error;
        EXPECT_NE(what.words[0], '\0') << c.os_error;
    }
    EXPECT_EQ(sys::refusal_of(0).kind, refusal_kind::none);
    EXPECT_EQ(sys::refusal_of(0).words[0], '\0');
}

} // namespace
