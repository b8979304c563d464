// write_real: the written text digit for digit, the table of powers of ten
// against exact integer arithmetic, the digits against the host's 80-bit
// hardware, and the channel and environment rules of a write operation.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/program_run.h"
#include "textio/real_digits.h"
#include "textio/reals.h"

namespace textio {
namespace {

constexpr uint16_t negative = 0x8000;
constexpr uint16_t one_exponent = exponent_bias; // of 1.0

// m × 2^(exponent field - 16383 - 63), sign in bit 15 of sign_exponent.
extended ext(uint16_t sign_exponent, uint64_t significand) {
    return {significand, sign_exponent};
}
extended power_of_two(int k) {
    return ext(static_cast<uint16_t>(one_exponent + k), integer_bit);
}
extended negated(extended x) {
    return ext_negate(x);
}
// Values with few significant bits, exact in the format.
extended exact(int32_t numerator, int shift) { // numerator / 2^shift
    extended x = ext_from_longint(numerator);
    if (x.sign_exponent != 0) x.sign_exponent = static_cast<uint16_t>(x.sign_exponent - shift);
    return x;
}

// A write statement into a file channel, read back after closing.
class WriteReal : public testing::Test {
  protected:
    void SetUp() override {
        io_result = 0;
        folder_ = test_support::make_folder();
        path_ = folder_ + "/out.txt";
        open_write(channel_, short_string(path_));
        ASSERT_EQ(io_result, 0);
    }
    void TearDown() override {
        io_result = 0;
        test_support::remove_folder(folder_);
    }
    std::string written() {
        close_channel(channel_);
        return test_support::read_file(path_);
    }

    text_channel channel_;
    std::string folder_, path_;
};

struct text_case {
    const char *what;
    extended x;
    integer width, decimals;
    std::string want;
};

const std::string digits_2_119 = "664613997892457936" + std::string(18, '0'); // then 18 zeros for the rest

const text_case text_cases[] = {
    // Fixed and scientific form of ordinary values.
    {"12.5", exact(25, 1), 10, 3, "    12.500"},
    {"12.5 sci", exact(25, 1), 23, -1, " 1.25000000000000E+0001"},
    {"0", ext(0, 0), 10, 3, "     0.000"},
    {"0 sci", ext(0, 0), 23, -1, " 0.00000000000000E+0000"},
    {"-3.5", exact(-7, 1), 10, 3, "    -3.500"},
    {"-3.5 sci", exact(-7, 1), 23, -1, "-3.50000000000000E+0000"},
    {"2^-20 sci", power_of_two(-20), 23, -1, " 9.53674316406250E-0007"},
    {"123456789", ext_from_longint(123456789), 0, 0, "123456789"},

    // Decimal rounding is half up on the 18-digit string.
    {"nearest to 0.0005", ext(0x3FF4, 0x8312'6E97'8D4F'DF3B), 10, 3, "     0.001"},
    {"-2^-20 rounds to -0", negated(power_of_two(-20)), 10, 3, "    -0.000"},
    {"0.5", exact(1, 1), 0, 0, "1"},
    {"1.5", exact(3, 1), 0, 0, "2"},
    {"2.5", exact(5, 1), 0, 0, "3"},
    {"-0.5", exact(-1, 1), 0, 0, "-1"},
    {"0.125", exact(1, 3), 10, 2, "      0.13"},
    {"0.375", exact(3, 3), 10, 2, "      0.38"},
    {"0.625", exact(5, 3), 10, 2, "      0.63"},
    {"12.5 to two digits", exact(25, 1), 9, -1, " 1.3E+0001"},
    {"carry through all nines", exact(2047, 11), 0, 3, "1.000"},          // 0.99951171875
    {"carry adds an integer digit", exact(199, 1), 0, 0, "100"},          // 99.5
    {"carry in scientific form", exact(10239, 10), 10, -1, " 1.0E+0001"}, // 9.9990234375
    {"carry from no kept digit", exact(1, 4), 0, 1, "0.1"},               // 0.0625
    {"no digit kept at all", exact(1, 4), 0, 0, "0"},
    // A carry through some kept digits that stops at a smaller one...
    {"1.96875", exact(63, 5), 0, 1, "2.0"},
    {"4.99609375", exact(1279, 8), 0, 2, "5.00"},
    {"2.99951171875", exact(6143, 11), 0, 3, "3.000"},
    {"12.49951171875, stops inside the fraction", exact(25599, 11), 0, 3, "12.500"},
    {"-1.96875", exact(-63, 5), 0, 1, "-2.0"},
    {"1.96875 sci", exact(63, 5), 10, -1, " 2.0E+0000"},
    {"1.998046875 sci", exact(1023, 9), 11, -1, " 2.00E+0000"},
    // ...and through all of them, adding a digit in front.
    {"0.96875", exact(31, 5), 0, 1, "1.0"},
    {"9.99951171875 in width 10", exact(20479, 11), 10, 3, "    10.000"},
    {"999.99951171875", exact(2047999, 11), 0, 3, "1000.000"},
    {"0.099609375 sci", exact(51, 9), 10, -1, " 1.0E-0001"},
    {"0.998046875 sci, the exponent turns positive", exact(511, 9), 10, -1, " 1.0E+0000"},
    {"-0.998046875 sci", exact(-511, 9), 10, -1, "-1.0E+0000"},
    {"1 - 2^-52 sci, 15 nines", ext(0x3FFE, 0xFFFF'FFFF'FFFF'F000), 23, -1, " 1.00000000000000E+0000"},

    // Width: right-aligned, never cut.
    {"12.5 in width 5", exact(25, 1), 5, 3, "12.500"},
    {"negative width", exact(25, 1), -4, 1, "12.5"},
    {"wide field", exact(1, 1), 40, 1, std::string(37, ' ') + "0.5"},

    // The form parameter: S = width - 8 within 2..18, at most 18 decimals.
    {"1/3, S = 2", ext(0x3FFD, 0xAAAA'AAAA'AAAA'AAAB), 0, -1, " 3.3E-0001"},
    {"1/3, S = 15", ext(0x3FFD, 0xAAAA'AAAA'AAAA'AAAB), 23, -1, " 3.33333333333333E-0001"},
    {"1/3, S = 3", ext(0x3FFD, 0xAAAA'AAAA'AAAA'AAAB), 11, -1, " 3.33E-0001"},
    {"1/3, S = 18", ext(0x3FFD, 0xAAAA'AAAA'AAAA'AAAB), 26, -1, " 3.33333333333333333E-0001"},
    {"1/3, S stays 18", ext(0x3FFD, 0xAAAA'AAAA'AAAA'AAAB), 30, -1, "     3.33333333333333333E-0001"},
    {"at most 18 decimals", exact(1, 1), 0, 25, "0.500000000000000000"},

    // From 10^36 up fixed form gives way to 18 significant digits.
    {"2^120", power_of_two(120), 10, 3, " 1.32922799578491587E+0036"},
    {"2^120 without decimals", power_of_two(120), 0, 0, " 1.32922799578491587E+0036"},
    {"2^119", power_of_two(119), 10, 3, digits_2_119 + ".000"},
    {"the longest text", negated(power_of_two(119)), 0, 18, "-" + digits_2_119 + "." + std::string(18, '0')},

    // The ends of the exponent range.
    {"largest extended", ext(0x7FFE, ~uint64_t{0}), 26, -1, " 1.18973149535723176E+4932"},
    {"smallest normal", ext(0x0001, integer_bit), 26, -1, " 3.36210314311209351E-4932"},
    {"an estimate one too high leaves a leading zero", power_of_two(-681), 26, -1,
     " 0.99671949510975675E-0205"},
    {"exact 10^27", ext(0x4058, 0xCECB'8F27'F420'0F3A), 26, -1, " 1.00000000000000000E+0027"},

    // Zeros and denormals have no digits; the sign stays.
    {"-0", ext(negative, 0), 10, 3, "    -0.000"},
    {"-0 sci", ext(negative, 0), 23, -1, "-0.00000000000000E+0000"},
    {"denormal", ext(0, 1), 10, 3, "     0.000"},
    {"negative denormal sci", ext(negative, integer_bit - 1), 10, -1, "-0.0E+0000"},

    // Infinities and NaNs.
    {"infinity", ext(max_exponent, integer_bit), 5, 3, "  INF"},
    {"-infinity", ext(negative | max_exponent, integer_bit), 0, -1, "-INF"},
    {"quiet NaN", ext(negative | max_exponent, 0xC000'0000'0000'0000), 0, 0, "NAN"},
    {"signalling NaN", ext(max_exponent, 0xA000'0000'0000'0000), 4, 2, " NAN"},
    {"a NaN is INF by its top 16 bits", ext(max_exponent, integer_bit | 1), 0, 0, "INF"},
};

TEST_F(WriteReal, WritesEachValueDigitForDigit) {
    for (const auto &c : text_cases) {
        write_real(channel_, c.x, c.width, c.decimals);
        end_line(channel_);
    }
    std::string text = written();
    size_t start = 0;
    for (const auto &c : text_cases) {
        size_t end = text.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(text.substr(start, end - start), c.want)
            << c.what << " (" << c.width << ", " << c.decimals << ")";
        start = end + 2;
    }
}

TEST_F(WriteReal, WritesNothingWhileAnErrorIsPending) {
    write_number(channel_, 1, 0);
    io_result = 101;
    write_real(channel_, exact(25, 1), 10, 3);
    EXPECT_EQ(io_result, 101);
    io_result = 0;
    EXPECT_EQ(written(), "1");
}

TEST_F(WriteReal, FailsWith105OnAChannelNotWriting) {
    text_channel unbound;
    write_real(unbound, exact(25, 1), 10, 3);
    EXPECT_EQ(io_result, 105);
}

// The conversion works with every exception masked and gives back the
// caller's control word and status flags as they were.
TEST_F(WriteReal, LeavesTheEnvironmentAsItWas) {
    start_reals();
    const extended third = ext(0x3FFD, 0xAAAA'AAAA'AAAA'AAAB); // scaling it is inexact
    write_real(channel_, third, 23, -1);
    EXPECT_EQ(control_word(), program_control_word);
    EXPECT_EQ(status_flags(), 0);

    raise_flags(flag_underflow, location::here());
    write_real(channel_, ext(0x7FFE, ~uint64_t{0}), 0, -1); // the largest value
    write_real(channel_, ext(0x0001, integer_bit), 0, 3);   // the smallest normal, rounded away
    EXPECT_EQ(control_word(), program_control_word);
    EXPECT_EQ(status_flags(), flag_underflow);

    set_control_word(masked_control_word);
    write_real(channel_, third, 0, 2);
    EXPECT_EQ(control_word(), masked_control_word);
    EXPECT_EQ(written(), " 3.33333333333333E-0001 1.2E+49320.0000.33");
    clear_status_flags();
}

// 10^(8 * 2^k) in 32-bit limbs, lowest first, and its nearest extended by
// round to nearest, ties to even.
struct big_integer {
    std::vector<uint32_t> limbs{1};

    void multiply(uint32_t factor) {
        uint64_t carry = 0;
        for (uint32_t &limb : limbs) {
            uint64_t product = uint64_t{limb} * factor + carry;
            limb = static_cast<uint32_t>(product);
            carry = product >> 32;
        }
        if (carry != 0) limbs.push_back(static_cast<uint32_t>(carry));
    }
    int bit_length() const {
        int top = 31;
        while ((limbs.back() >> top & 1) == 0) --top;
        return static_cast<int>(limbs.size() - 1) * 32 + top + 1;
    }
    bool bit(int i) const { return i >= 0 && (limbs[i / 32] >> (i % 32) & 1) != 0; }

    extended nearest_extended() const {
        int length = bit_length();
        uint64_t significand = 0;
        for (int i = 0; i < 64; ++i) significand = significand << 1 | (bit(length - 1 - i) ? 1 : 0);
        bool round = bit(length - 65), sticky = false;
        for (int i = 0; i < length - 65; ++i) sticky = sticky || bit(i);
        if (round && (sticky || (significand & 1) != 0)) {
            if (++significand == 0) {
                significand = integer_bit;
                ++length;
            }
        }
        return ext(static_cast<uint16_t>(exponent_bias + length - 1), significand);
    }
};

TEST(PowersOfTen, EachEntryIsTheNearestExtended) {
    big_integer power;
    int exponent = 0;
    for (size_t k = 0; k < large_powers_of_ten.size(); ++k) {
        for (; exponent < (8 << k); ++exponent) power.multiply(10);
        extended want = power.nearest_extended();
        EXPECT_EQ(large_powers_of_ten[k].sign_exponent, want.sign_exponent) << "10^" << exponent;
        EXPECT_EQ(large_powers_of_ten[k].significand, want.significand) << "10^" << exponent;
    }
}

// The same steps on the host's 80-bit hardware, where it has the format: the
// digits and the exponent must agree for values across the whole range.
#if LDBL_MANT_DIG == 64 && (defined(__x86_64__) || defined(__i386__))
constexpr bool host_has_the_format = true;
long double on_host(extended x) {
    long double v = 0;
    std::memcpy(&v, &x.significand, 8);
    std::memcpy(reinterpret_cast<char *>(&v) + 8, &x.sign_exponent, 2);
    return v;
}
#else
constexpr bool host_has_the_format = false;
long double on_host(extended) {
    return 0;
}
#endif

void digits_on_host(extended x, uint64_t &z_digits, int &exponent) {
    long double y = std::fabs(on_host(x));
    exponent = ((exponent_of(x) - exponent_bias) * 19728) >> 16;
    int n = 17 - exponent;
    if (n > 4096) {
        y *= on_host(large_powers_of_ten[9]);
        n -= 4096;
    } else if (n < -4096) {
        y /= on_host(large_powers_of_ten[9]);
        n += 4096;
    }
    if (n != 0) {
        int a = std::abs(n);
        long double p = std::pow(10.0L, a % 8);
        for (int k = 0; k < 10; ++k)
            if ((a / 8 >> k & 1) != 0) p *= on_host(large_powers_of_ten[k]);
        y = n > 0 ? y * p : y / p;
    }
    long double z = std::nearbyint(y);
    if (z >= 1e18L) {
        z = std::nearbyint(z / 10);
        ++exponent;
    }
    z_digits = static_cast<uint64_t>(z);
}

TEST(RealDigits, MatchTheHostHardware) {
    if (!host_has_the_format) GTEST_SKIP() << "the host's long double is not the 80-bit format";
    std::mt19937_64 random(1003);
    for (int i = 0; i < 500'000; ++i) {
        // Half over the whole range, half over the range of six-byte reals.
        uint16_t exponent = i % 2 == 0 ? static_cast<uint16_t>(1 + random() % 0x7FFE)
                                       : static_cast<uint16_t>(one_exponent - 128 + random() % 255);
        extended x = ext(static_cast<uint16_t>(exponent | (random() & negative)), random() | integer_bit);
        decimal_digits digits;
        ASSERT_TRUE(make_digits(x, digits));
        uint64_t z = 0;
        for (int d = 0; d < digits.count; ++d) z = z * 10 + digits.digit[d];
        uint64_t want = 0;
        int want_exponent = 0;
        digits_on_host(x, want, want_exponent);
        ASSERT_EQ(z, want) << std::hex << x.sign_exponent << ":" << x.significand;
        ASSERT_EQ(digits.exponent, want_exponent) << std::hex << x.sign_exponent << ":" << x.significand;
    }
}

} // namespace
} // namespace textio
