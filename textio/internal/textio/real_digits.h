// Inside the real writer. The decimal digits of an extended value:
// scale by a power of ten into an integer below 10^18, take its 18 digits,
// then round the digit string decimally.
#pragma once

#include <array>
#include <cstdint>

#include "textio/extended.h"

namespace textio {

// The extended values nearest to 10^8, 10^16, 10^32, ..., 10^4096: entry k
// stands for 10^(8 * 2^k). The first two are exact.
extern const std::array<extended, 10> large_powers_of_ten;

// y scaled by 10^n, built from exact small powers and the table, each product
// or quotient one rounded extended operation. |n| stays below 8192.
extended scale_by_ten(extended y, int n, uint8_t &flags);

constexpr int max_digits = 18;

struct decimal_digits {
    std::array<uint8_t, max_digits> digit{};
    int count = 0;    // digits at or past the end read as 0
    int exponent = 0; // the power of ten of digit[0]

    uint8_t at(int i) const { return i >= 0 && i < count ? digit[i] : 0; }
};

// The 18 digits of a finite, non-zero y with a non-zero exponent field, with
// leading zeros where the scaled integer is below 10^17. False when the scaled
// value is no integer below 10^18 (only an unnormal operand gets there).
bool make_digits(extended y, decimal_digits &digits);

// Keeps the first `keep` digits, adding 1 to the last kept one when the first
// dropped digit is 5 or more (half up on the digit string, whatever follows).
// A carry out of the first digit leaves the single digit 1 one power higher;
// a negative keep empties the string.
void round_digits(decimal_digits &digits, int keep);

// The text of write_real before it is right-aligned.
struct real_text {
    static constexpr int capacity = 64; // the longest text has 56 characters
    std::array<char, capacity> chars{};
    int length = 0;

    void put(char c) {
        if (length < capacity) chars[length++] = c;
    }
};

real_text format_real(extended x, int width, int decimals);

} // namespace textio
