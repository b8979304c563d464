// Runs of equal steps of a six-byte accumulator: x := store_real48(x + increment).
//
// A six-byte value x with |x| in [2^k, 2^(k+1)] is a whole number M of units
// u = 2^(k-39), and an even number of the extended grid g = 2^(k-63). While the
// exact sum x + increment lies in [2^k, 2^(k+1)) with the sign of x, the
// extended addition rounds it to the grid g with ties to even; moving a value
// by an even number of grid steps moves neither a tie nor its even neighbour,
// so the sum rounds to x plus the increment rounded on g alone. store_real48
// then rounds the magnitude half-up on the grid u, and a whole number of units
// does not move that rounding either. So every such step adds the same whole
// number of units, whatever M is, and a run of them is one multiplication.
//
// Header only: the program that uses it is a single source file.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>

#include "textio/reals.h"

namespace train {

using textio::extended;

// What follows from x for the steps x := store_real48(x + increment).
struct step_run {
    int unit_exponent = 0; // x and every state of the run are whole multiples of 2^unit_exponent
    int64_t start = 0;     // x in units, signed
    int64_t step = 0;      // what each step of the run adds, in units, signed
    uint64_t length = 0;   // how many steps from x on add `step`; 0: take the next one literally
};

constexpr uint64_t unlimited = UINT64_MAX;

namespace detail {

constexpr int significand_bits = 64;
constexpr int kept_bits = 40; // significant bits of a six-byte value
constexpr int dropped_bits = significand_bits - kept_bits;
constexpr int64_t binade_low = int64_t{1} << (kept_bits - 1); // 2^k in units of 2^(k-39)
constexpr int64_t binade_high = int64_t{1} << kept_bits;      // 2^(k+1) in the same units

// Binades far inside the six-byte range, so that no step of a run can reach
// the range's ends, where store_real48 flushes to zero or stops with 205.
constexpr int lowest_binade = -120;
constexpr int highest_binade = 120;

constexpr bool is_zero(extended x) {
    return textio::exponent_of(x) == 0 && x.significand == 0;
}

// The power of two of a value's significand bit 0; denormals share the
// exponent of the smallest normal.
constexpr int grid_exponent(extended x) {
    return std::max<int>(textio::exponent_of(x), 1) - textio::exponent_bias - (significand_bits - 1);
}

// A value in units of 2^unit_exponent (a whole number there) as extended.
constexpr extended from_units(int64_t units, int unit_exponent) {
    if (units == 0) return {};
    uint64_t magnitude = units < 0 ? uint64_t(0) - uint64_t(units) : uint64_t(units);
    int top = std::bit_width(magnitude) - 1;
    return textio::make_extended(units < 0,
                                 static_cast<uint16_t>(unit_exponent + top + textio::exponent_bias),
                                 magnitude << (significand_bits - 1 - top));
}

// The magnitude of a six-byte value x in units of 2^(k-39), or -1 when x does
// not lie in [2^k, 2^(k+1)] with the given sign.
constexpr int64_t magnitude_in_binade(extended x, bool sign, int k) {
    if (is_zero(x) || textio::sign_of(x) != sign) return -1;
    int shift = int{textio::exponent_of(x)} - textio::exponent_bias - k;
    if (shift < 0 || shift > 1) return -1;
    int64_t magnitude = int64_t(x.significand >> dropped_bits) << shift;
    return magnitude <= binade_high ? magnitude : -1;
}

// The largest whole X with X * 2^unit_exponent < limit, held to +-2^62 (far
// beyond any state of a run, which stays below 2^41 units). On a grid
// coarser than whole numbers, X < limit / 2^e holds for X up to
// ceil(limit / 2^e) - 1; floor by shifting.
constexpr int64_t last_units_below_coarse(int32_t limit, int unit_exponent) {
    int shift = std::min(unit_exponent, 62);
    int64_t ceiling = -((-int64_t{limit}) >> shift);
    return ceiling - 1;
}

constexpr int64_t units_bound = int64_t{1} << 62;

// On a finer grid X is limit * 2^-e - 1, which needs up to 31 + 62 bits before
// it is held. The portable form is always built, so a test can hold the wide
// one to it.
constexpr int64_t last_units_below_portable(int32_t limit, int unit_exponent) {
    if (unit_exponent > 0) return last_units_below_coarse(limit, unit_exponent);
    if (limit == 0) return -1;
    int shift = -unit_exponent;
    uint32_t magnitude = limit < 0 ? uint32_t(0) - uint32_t(limit) : uint32_t(limit);
    int width = std::bit_width(magnitude);
    if (width + shift <= 62) return int64_t{limit} * (int64_t{1} << shift) - 1; // below 2^62 in size
    if (limit < 0) return -units_bound;
    // limit * 2^shift is 2^62 or more: one below it is the bound unless it is 2^62 itself.
    return std::has_single_bit(magnitude) && width - 1 + shift == 62 ? units_bound - 1 : units_bound;
}

#if defined(__SIZEOF_INT128__)
constexpr int64_t last_units_below_wide(int32_t limit, int unit_exponent) {
    if (unit_exponent > 0) return last_units_below_coarse(limit, unit_exponent);
    if (limit == 0) return -1;
    int shift = -unit_exponent;
    if (shift > 90) return limit > 0 ? units_bound : -units_bound;
    constexpr __int128 bound = units_bound;
    __int128 below = (__int128{limit} << shift) - 1;
    return int64_t(std::clamp(below, -bound, bound));
}
#endif

constexpr int64_t last_units_below(int32_t limit, int unit_exponent) {
#if defined(__SIZEOF_INT128__)
    return last_units_below_wide(limit, unit_exponent);
#else
    return last_units_below_portable(limit, unit_exponent);
#endif
}

} // namespace detail

// x := store_real48(x + increment) in whole numbers, for the states the runs
// pass between: x a six-byte value in a binade [2^k, 2^(k+1)] far inside the
// range, and a normal increment below 2^(k-1) in size, so that the exact sum
// keeps the sign of x and lies in the binade of x or in one of its two
// neighbours. On the grid g = 2^(k-63) of the binade, x is the whole number
// a = M * 2^24 and the increment is t / 2^s, s = k - (its exponent); the
// extended sum rounds a +- t / 2^s to nearest, ties to even, on the grid of
// the binade the exact sum lies in (g, 2g above 2^(k+1), g/2 below 2^k),
// and store_real48 then rounds its significand half up at bit 23. Empty for
// every other state, and for a sum just below 2^k, which the caller leaves to
// the extended operations.
inline std::optional<extended> whole_step(extended x, extended increment) {
    using namespace detail;
    int k = int{textio::exponent_of(x)} - textio::exponent_bias;
    int s = k - (int{textio::exponent_of(increment)} - textio::exponent_bias);
    if (is_zero(x) || k < lowest_binade || k > highest_binade || s < 2 || s > 62 ||
        textio::exponent_of(increment) == 0 || (increment.significand & textio::integer_bit) == 0)
        return std::nullopt;
    const uint64_t a = x.significand, t = increment.significand;
    const uint64_t top = textio::integer_bit;
    uint64_t q = t >> s, rest = t & ((uint64_t{1} << s) - 1), half = uint64_t{1} << (s - 1);
    uint64_t significand;
    int e = k;
    if (textio::sign_of(x) == textio::sign_of(increment)) {
        uint64_t sum = a + q; // the exact sum is sum + rest / 2^s
        if (sum >= a) {       // below 2^(k+1): the grid g
            significand = sum + (rest > half || (rest == half && (sum & 1) != 0));
            if (significand == 0) significand = top, e = k + 1; // rounded up to 2^(k+1)
        } else { // a carry: at or above 2^(k+1), on the grid 2g, where a is a/2 exactly
            uint64_t q2 = t >> (s + 1), rest2 = t & ((uint64_t{1} << (s + 1)) - 1);
            uint64_t sum2 = (a >> 1) + q2; // below 2^63 + 2^61: no carry from here
            significand = sum2 + (rest2 > half * 2 || (rest2 == half * 2 && (sum2 & 1) != 0));
            e = k + 1;
        }
    } else {
        uint64_t d = a - q;           // the exact difference is d - rest / 2^s, above 2^62
        if (d >= top + (rest != 0)) { // at or above 2^k: the grid g
            significand = d - (rest > half || (rest == half && (d & 1) != 0));
        } else if (d < top) { // below 2^k: twice the difference on the grid g/2
            uint64_t d2 = 2 * d - (rest >> (s - 1)), rest2 = rest & (half - 1), half2 = half >> 1;
            significand = d2 - (rest2 > half2 || (rest2 == half2 && (d2 & 1) != 0));
            e = k - 1;
        } else {
            return std::nullopt; // just below 2^k: twice it would not fit
        }
    }
    uint64_t kept = (significand >> dropped_bits) + ((significand >> (dropped_bits - 1)) & 1);
    if (kept == uint64_t(binade_high)) kept = uint64_t(binade_low), e += 1;
    return textio::make_extended(textio::sign_of(x), static_cast<uint16_t>(e + textio::exponent_bias),
                                 kept << dropped_bits);
}

// One step x := store_real48(x + increment), in whole numbers where it can be.
inline extended next_state(extended x, extended increment) {
    if (std::optional<extended> next = whole_step(x, increment)) return *next;
    uint8_t flags = 0;
    return textio::load_real48(textio::store_real48(textio::ext_add(x, increment, flags)));
}

// The run of equal steps that starts at x (a six-byte value as extended).
inline step_run plan_run(extended x, extended increment) {
    using namespace detail;
    step_run run;
    if (is_zero(increment)) {
        // x + 0 is x exactly, and storing a six-byte value gives it back.
        run.length = unlimited;
        if (!is_zero(x)) {
            int k = int{textio::exponent_of(x)} - textio::exponent_bias;
            run.unit_exponent = k - (kept_bits - 1);
            run.start = magnitude_in_binade(x, textio::sign_of(x), k) * (textio::sign_of(x) ? -1 : 1);
        }
        return run;
    }
    if (is_zero(x)) return run; // the first step out of zero has no binade to follow

    bool sign = textio::sign_of(x);
    bool grows = textio::sign_of(increment) == sign; // the magnitude grows
    int k = int{textio::exponent_of(x)} - textio::exponent_bias;
    int64_t magnitude = int64_t(x.significand >> dropped_bits);
    // A power of two that shrinks steps into the binade below: follow it there.
    if (!grows && magnitude == binade_low) {
        k -= 1;
        magnitude = binade_high;
    }
    if (k < lowest_binade || k > highest_binade) return run;
    int unit_exponent = k - (kept_bits - 1);

    // |increment| / u as whole units rounded down and up.
    int shift = unit_exponent - grid_exponent(increment);
    if (shift <= 0) return run; // an increment of 2^63 units or more leaves any binade
    uint64_t units_down = shift >= significand_bits ? 0 : increment.significand >> shift;
    bool exact =
        shift >= significand_bits ? false : (increment.significand & ((uint64_t{1} << shift) - 1)) == 0;
    uint64_t units_up = units_down + (exact ? 0 : 1);
    if (units_down >= uint64_t(binade_low)) return run;

    // The states M from which the exact sum stays inside the binade:
    // M + |increment|/u < 2^40 when growing, M - |increment|/u >= 2^39 when shrinking.
    int64_t bound = grows ? binade_high - 1 - int64_t(units_down) : binade_low + int64_t(units_up);
    if (grows ? magnitude > bound : magnitude < bound) return run;

    // The step itself, taken once as the literal loop takes it.
    extended next = next_state(x, increment);
    int64_t next_magnitude = magnitude_in_binade(next, sign, k);
    if (next_magnitude < 0) return run;
    int64_t change = next_magnitude - magnitude;
    if (grows ? change < 0 : change > 0) return run;

    run.unit_exponent = unit_exponent;
    run.start = sign ? -magnitude : magnitude;
    run.step = sign ? -change : change;
    if (change == 0)
        run.length = unlimited; // the increment rounds away: x stays where it is
    else
        run.length =
            uint64_t((grows ? bound - magnitude : magnitude - bound) / (grows ? change : -change)) + 1;
    return run;
}

// The state after `steps` steps of the run (at most run.length of them).
inline extended run_value(const step_run &run, uint64_t steps) {
    if (run.step == 0) return detail::from_units(run.start, run.unit_exponent);
    return detail::from_units(run.start + int64_t(steps) * run.step, run.unit_exponent);
}

// How many steps of the run keep every new state below `limit`, given that
// the run's start is below it.
inline uint64_t steps_below(const step_run &run, int32_t limit) {
    if (run.step <= 0) return unlimited;
    int64_t last = detail::last_units_below(limit, run.unit_exponent);
    if (last < run.start) return 0;
    return uint64_t((last - run.start) / run.step);
}

} // namespace train
