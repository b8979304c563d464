// The error address of a place: the same for one source whoever compiled it
// and wherever, and different for places that differ in line or kind.
#include <gtest/gtest.h>

#include <string>

#include "textio/location.h"

namespace {

using textio::address_of;
using textio::error_address;
using textio::location;
using textio::place_kind;

bool same(error_address a, error_address b) {
    return a.segment == b.segment && a.offset == b.offset;
}

TEST(ErrorAddress, NothingButBaseNameLineAndKindCounts) {
    const location place = {"train_step.cpp", 0x7B, 12, place_kind::add};
    const struct {
        location other;
        const char *what;
    } alike[] = {
        {{"/home/build/train/train_step.cpp", 0x7B, 12, place_kind::add}, "the folder"},
        {{"C:\\src\\train\\train_step.cpp", 0x7B, 12, place_kind::add}, "a folder written with backslashes"},
        {{"train_step.cpp", 0x7B, 31, place_kind::add},
         "the column, which compilers count from different tokens"},
    };
    for (const auto &c : alike) EXPECT_TRUE(same(address_of(place), address_of(c.other))) << c.what;
    EXPECT_EQ(address_of(place).offset, 0x7B);
    EXPECT_FALSE(same(address_of(place), address_of({"train_step.cpp", 0x7C, 12, place_kind::add})));
    EXPECT_NE(address_of(place).segment,
              address_of({"train_segments.cpp", 0x7B, 12, place_kind::add}).segment);
}

// Every kind has its own last digit under one file's first three.
TEST(ErrorAddress, KindIsTheLastDigit) {
    const uint16_t file_code = address_of({"vorta_search.cpp", 9, 1, place_kind::stop}).segment >> 4;
    for (int kind = 0; kind <= static_cast<int>(place_kind::store); ++kind) {
        error_address a = address_of({"vorta_search.cpp", 9, 1, static_cast<place_kind>(kind)});
        EXPECT_EQ(a.segment, file_code << 4 | kind) << "kind " << kind;
    }
}

// A location taken as a default argument names the caller's line; two on one
// line differ only in the column, which leaves the address alone.
TEST(ErrorAddress, CapturedAtTheCaller) {
    auto site = [](location where = location::here()) { return where; };
    const uint32_t line = __LINE__ + 1;
    location first = site(), second = site();
    EXPECT_EQ(first.line, line);
    EXPECT_NE(first.column, second.column);
    EXPECT_TRUE(same(address_of(first), address_of(second)));
    EXPECT_NE(std::string(first.file).find("location_test.cpp"), std::string::npos);
}

} // namespace
