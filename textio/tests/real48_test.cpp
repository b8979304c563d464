// Six-byte reals: the byte layout, exact widening, the one-bit rounding of
// narrowing, the flush to zero below 2^-128 and the stop beyond 2^127.
#include <cstdio>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "textio/real48_bits.h"
#include "textio/reals.h"

namespace textio {
namespace {

constexpr uint16_t negative = 0x8000;

std::string hex(extended x) {
    char text[32];
    std::snprintf(text, sizeof text, "%04X:%016llX", x.sign_exponent,
                  static_cast<unsigned long long>(x.significand));
    return text;
}

std::string hex(real48 x) {
    std::string text;
    for (uint8_t b : x.bytes) {
        char part[4];
        std::snprintf(part, sizeof part, "%02X ", b);
        text += part;
    }
    return text;
}

// m × 2^(exponent field - 16383 - 63), sign in bit 15 of sign_exponent.
extended ext(uint16_t sign_exponent, uint64_t significand) {
    return {significand, sign_exponent};
}

constexpr uint16_t one_exponent = exponent_bias; // of 1.0
constexpr uint64_t bit(int k) {
    return uint64_t{1} << k;
}

struct store_case {
    const char *what;
    extended x;
    real48 want;
};

const store_case store_cases[] = {
    // Layout: exponent byte, fraction lowest byte first, sign in the top bit of byte 5.
    {"1.0", ext(one_exponent, integer_bit), {{129, 0, 0, 0, 0, 0}}},
    {"-1.0", ext(negative | one_exponent, integer_bit), {{129, 0, 0, 0, 0, 0x80}}},
    {"0.5", ext(one_exponent - 1, integer_bit), {{128, 0, 0, 0, 0, 0}}},
    {"fraction bytes in order",
     ext(negative | (one_exponent + 3), integer_bit | 0x12'3456'789Aull << 24),
     {{132, 0x9A, 0x78, 0x56, 0x34, 0x92}}},

    // Rounding looks at bit 23 alone and rounds ties away from zero.
    {"even tie rounds up", ext(one_exponent, integer_bit | bit(23)), {{129, 1, 0, 0, 0, 0}}},
    {"negative tie grows in magnitude",
     ext(negative | one_exponent, integer_bit | bit(23)),
     {{129, 1, 0, 0, 0, 0x80}}},
    {"odd tie rounds up", ext(one_exponent, integer_bit | bit(24) | bit(23)), {{129, 2, 0, 0, 0, 0}}},
    {"bits below 23 are not looked at",
     ext(one_exponent, integer_bit | (bit(23) - 1)),
     {{129, 0, 0, 0, 0, 0}}},
    {"above a tie rounds up", ext(one_exponent, integer_bit | bit(23) | 1), {{129, 1, 0, 0, 0, 0}}},
    {"all ones carry into the exponent", ext(one_exponent, ~uint64_t{0}), {{130, 0, 0, 0, 0, 0}}},
    {"negative carry into the exponent",
     ext(negative | one_exponent, ~uint64_t{0}),
     {{130, 0, 0, 0, 0, 0x80}}},

    // The top of the range.
    {"largest value", ext(one_exponent + 126, ~uint64_t{0} << 24), {{255, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}}},
    {"just below the round-up to 2^127",
     ext(one_exponent + 126, 0xFFFF'FFFF'FF7F'FFFF),
     {{255, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}}},

    // The bottom: +0 below 2^-128, without rounding first.
    {"2^-128", ext(one_exponent - 128, integer_bit), {{1, 0, 0, 0, 0, 0}}},
    {"-2^-128", ext(negative | (one_exponent - 128), integer_bit), {{1, 0, 0, 0, 0, 0x80}}},
    {"just below 2^-128", ext(one_exponent - 129, ~uint64_t{0}), {}},
    {"1.99 x 2^-129", ext(one_exponent - 129, 0xFEB8'51EB'851E'B852), {}},
    {"negative underflow is +0", ext(negative | (one_exponent - 129), integer_bit), {}},
    {"+0", ext(0, 0), {}},
    {"-0", ext(negative, 0), {}},
    {"denormal", ext(negative, 1), {}},
};

TEST(StoreReal48, RoundsAndLaysOut) {
    for (const auto &c : store_cases)
        EXPECT_EQ(hex(store_real48(c.x)), hex(c.want)) << c.what << ", x = " << hex(c.x);
}

// Where death tests exist (not under WASI, which cannot start a process).
#if GTEST_HAS_DEATH_TEST
// Beyond the range the run stops with 205; infinities and NaNs included.
TEST(StoreReal48DeathTest, StopsBeyondTheRange) {
    const extended too_large[] = {
        ext(one_exponent + 126, ~uint64_t{0} << 23), // rounds up to 2^127
        ext(negative | (one_exponent + 126), ~uint64_t{0}),
        ext(one_exponent + 127, integer_bit), // 2^127
        ext(max_exponent, integer_bit),       // +infinity
        ext(negative | max_exponent, integer_bit),
        ext(max_exponent, 0xC000'0000'0000'0000), // NaN
        ext(0x7FFE, ~uint64_t{0}),                // the largest extended
    };
    for (extended x : too_large) EXPECT_EXIT(store_real48(x), testing::ExitedWithCode(205), "") << hex(x);
}
#endif

struct load_case {
    real48 x;
    extended want;
};

const load_case load_cases[] = {
    {{{129, 0, 0, 0, 0, 0}}, ext(one_exponent, integer_bit)},
    {{{1, 0, 0, 0, 0, 0x80}}, ext(negative | (one_exponent - 128), integer_bit)},
    {{{255, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}, ext(negative | (one_exponent + 126), ~uint64_t{0} << 24)},
    {{{132, 0x9A, 0x78, 0x56, 0x34, 0x92}},
     ext(negative | (one_exponent + 3), integer_bit | 0x12'3456'789Aull << 24)},
    // Exponent byte 0 is zero whatever the other bytes hold, and zero has no sign.
    {{{0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}, ext(0, 0)},
    {{{0, 0, 0, 0, 0, 0x80}}, ext(0, 0)},
};

TEST(LoadReal48, WidensExactly) {
    for (const auto &c : load_cases) EXPECT_EQ(hex(load_real48(c.x)), hex(c.want)) << hex(c.x);
}

// Every six-byte value comes back unchanged: widening is exact and the
// narrowing of an exact value drops only zero bits.
TEST(Real48, LoadThenStoreGivesTheSameBytes) {
    std::mt19937_64 random(48);
    for (int e = 1; e <= 255; ++e) {
        for (int i = 0; i < 200; ++i) {
            uint64_t r = random();
            real48 x{{static_cast<uint8_t>(e), static_cast<uint8_t>(r), static_cast<uint8_t>(r >> 8),
                      static_cast<uint8_t>(r >> 16), static_cast<uint8_t>(r >> 24),
                      static_cast<uint8_t>(r >> 32)}};
            ASSERT_EQ(hex(store_real48(load_real48(x))), hex(x));
        }
    }
}

// A real variable narrows on every assignment and widens on every read.
// The six bytes as one number: the plain copy where the machine allows it
// against the byte-by-byte form, both ways.
TEST(Real48, BitsAgreeWithTheBytewiseForm) {
    std::mt19937_64 random(48);
    for (int i = 0; i < 10000; ++i) {
        uint64_t bits = random() >> 16;
        real48 x = real48_from_bits_portable(bits);
        ASSERT_EQ(real48_from_bits(bits | random() << 48).bytes, x.bytes) << std::hex << bits;
        ASSERT_EQ(real48_bits(x), bits) << hex(x);
        ASSERT_EQ(real48_bits_portable(x), bits) << hex(x);
    }
}

// The worked example of the user's guide, one tenth, number for number.
TEST(Real48, TheGuidesTenth) {
    uint8_t flags = 0;
    const extended tenth = ext_div(ext_from_longint(1), ext_from_longint(10), flags);
    EXPECT_EQ(hex(tenth), "3FFB:CCCCCCCCCCCCCCCD");
    EXPECT_EQ(flags, flag_inexact);
    const real48 stored = store_real48(tenth);
    EXPECT_EQ(hex(stored), "7D CD CC CC CC 4C ");
    const extended back = load_real48(stored);
    EXPECT_EQ(hex(back), "3FFB:CCCCCCCCCD000000");
    message text;
    append_real(text, back, 18).append(" ");
    append_real(text, tenth, 18).append(" ");
    append_real(text, ext_sub(back, tenth, flags), -1);
    EXPECT_EQ(text.view(), "0.100000000000022737 0.100000000000000000 2.3E-0014");
}

TEST(RealVariable, NarrowsOnAssignmentAndWidensOnRead) {
    real r;
    EXPECT_EQ(hex(extended(r)), hex(ext(0, 0))) << "a fresh variable holds +0";

    r = ext(one_exponent, integer_bit | bit(23)); // 1 + 2^-40, a tie
    EXPECT_EQ(hex(r.stored()), hex(real48{{129, 1, 0, 0, 0, 0}}));
    EXPECT_EQ(hex(extended(r)), hex(ext(one_exponent, integer_bit | bit(24))));

    r = ext(negative | (one_exponent + 1), integer_bit | bit(62)); // -3, exact
    EXPECT_EQ(hex(extended(r)), hex(ext(negative | (one_exponent + 1), integer_bit | bit(62))));

    real s;
    s = r; // a copy keeps the six bytes
    EXPECT_EQ(hex(s.stored()), hex(r.stored()));
}

#if GTEST_HAS_DEATH_TEST
TEST(RealVariableDeathTest, AssignmentBeyondTheRangeStops) {
    real r;
    EXPECT_EXIT(r = ext(one_exponent + 127, integer_bit), testing::ExitedWithCode(205), "");
}
#endif

} // namespace
} // namespace textio
