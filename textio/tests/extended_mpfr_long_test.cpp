// Every extended operation against MPFR, result bits and the exception flags
// MPFR can judge, on every host. MPFR at 64 bits, rounding to nearest even, in
// an exponent range cut to the format's (values of the form 0.1xxx * 2^e with
// e from -16444, the smallest denormal, to 16384), with each result put on the
// denormal grid afterwards, gives the correctly rounded double-extended result
// with gradual underflow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#define MPFR_USE_INTMAX_T // the significand goes in and out as one uintmax_t
#include <mpfr.h>

#include "textio/ext_internal.h"
#include "textio/extended.h"
#include "textio/tests/extended_operands.h"

namespace {

using namespace extended_operands;
using textio::extended;

constexpr int cases_per_operation = 1'000'000;
constexpr int edge_cases = 200'000;
constexpr int failures_shown = 20;

constexpr uint8_t I = textio::flag_invalid, Z = textio::flag_zero_divide, O = textio::flag_overflow,
                  U = textio::flag_underflow, P = textio::flag_inexact;
// The denormal operand flag is the hardware's own report on its inputs, not a
// property of the result.
constexpr uint8_t compared_flags = textio::all_flags & ~textio::flag_denormal;

constexpr int precision = 64;
constexpr mpfr_exp_t smallest_denormal_exponent = -16444; // 2^-16445 = 0.1b * 2^-16444
constexpr mpfr_exp_t largest_exponent = 16384;            // (2 - 2^-63) * 2^16383
constexpr mpfr_exp_t smallest_normal_exponent = -16381;   // 2^-16382 = 0.1b * 2^-16381
constexpr int32_t denormal_scale = 16445;                 // a denormal's significand is x * 2^16445

// Skipped: the encodings the hardware refuses (a non-zero exponent with the
// integer bit clear) and the pseudo-denormals, neither of which has a value of
// its own in MPFR.
bool is_canonical(extended x) {
    return !textio::ext::is_unsupported(x) &&
           !(textio::exponent_of(x) == 0 && (x.significand & textio::integer_bit));
}

class mpfr_number {
  public:
    mpfr_number() { mpfr_init2(value_, precision); }
    ~mpfr_number() { mpfr_clear(value_); }
    mpfr_number(const mpfr_number &) = delete;
    mpfr_number &operator=(const mpfr_number &) = delete;
    mpfr_ptr get() { return value_; }

  private:
    mpfr_t value_;
};

// Exact: a finite value is its significand times 2^(max(exponent, 1) - 16383 - 63).
void set_extended(mpfr_ptr to, extended x) {
    bool sign = textio::sign_of(x);
    int32_t exp = textio::exponent_of(x);
    if (textio::ext::is_nan(x)) {
        mpfr_set_nan(to);
    } else if (textio::ext::is_infinity(x)) {
        mpfr_set_inf(to, sign ? -1 : 1);
    } else if (x.significand == 0) {
        mpfr_set_zero(to, sign ? -1 : 1);
    } else {
        mpfr_set_uj_2exp(to, x.significand, (exp == 0 ? 1 : exp) - textio::exponent_bias - 63, MPFR_RNDN);
        if (sign) mpfr_neg(to, to, MPFR_RNDN);
    }
}

// The result back in the format; any NaN stands for every NaN.
extended to_extended(mpfr_srcptr from) {
    if (mpfr_nan_p(from)) return textio::ext::default_nan;
    bool sign = mpfr_signbit(from) != 0;
    if (mpfr_inf_p(from)) return textio::ext::infinity(sign);
    if (mpfr_zero_p(from)) return textio::ext::zero(sign);
    int32_t biased = static_cast<int32_t>(mpfr_get_exp(from)) + textio::exponent_bias - 1;
    int32_t field = biased < 1 ? 0 : biased;
    mpfr_number scaled; // the significand as a whole number below 2^64
    mpfr_abs(scaled.get(), from, MPFR_RNDN);
    mpfr_mul_2si(scaled.get(), scaled.get(), biased < 1 ? denormal_scale : 64 - mpfr_get_exp(from),
                 MPFR_RNDN);
    return textio::make_extended(sign, static_cast<uint16_t>(field), mpfr_get_uj(scaled.get(), MPFR_RNDN));
}

struct reference_result {
    extended value;
    uint8_t flags;
    bool tiny_to_normal; // tiny, but on the denormal grid it rounded up to the smallest normal
};

using mpfr_binary = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t);

reference_result reference(mpfr_binary op, extended a, extended b) {
    mpfr_number x, y, z;
    set_extended(x.get(), a);
    set_extended(y.get(), b);
    mpfr_clear_flags();
    int ternary = op(z.get(), x.get(), y.get(), MPFR_RNDN);
    ternary = mpfr_check_range(z.get(), ternary, MPFR_RNDN);
    // The hardware judges tininess after rounding to 64 bits as if the
    // exponent had no lower bound: that is the result before it goes onto the
    // denormal grid. A result that MPFR itself underflowed is tiny too.
    bool tiny = mpfr_regular_p(z.get()) ? mpfr_get_exp(z.get()) < smallest_normal_exponent
                                        : mpfr_zero_p(z.get()) && ternary != 0;
    ternary = mpfr_subnormalize(z.get(), ternary, MPFR_RNDN);
    uint8_t flags = 0;
    if (ternary != 0) flags |= P;
    if (tiny && ternary != 0) flags |= U;
    if (mpfr_overflow_p()) flags |= O;
    if (mpfr_divby0_p()) flags |= Z;
    // MPFR has one kind of NaN: a NaN operand is invalid when it signals, a
    // NaN made from numbers always is.
    if (textio::ext::is_nan(a) || textio::ext::is_nan(b)) {
        if (textio::ext::is_signaling(a) || textio::ext::is_signaling(b)) flags |= I;
    } else if (mpfr_nanflag_p()) {
        flags |= I;
    }
    bool tiny_to_normal =
        tiny && mpfr_regular_p(z.get()) && mpfr_get_exp(z.get()) == smallest_normal_exponent;
    return {to_extended(z.get()), flags, tiny_to_normal};
}

bool same_result(extended got, extended want) {
    if (textio::ext::is_nan(want)) return textio::ext::is_nan(got);
    return got.significand == want.significand && got.sign_exponent == want.sign_exponent;
}

class ExtendedMpfr : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(mpfr_set_emin(smallest_denormal_exponent), 0);
        ASSERT_EQ(mpfr_set_emax(largest_exponent), 0);
    }
    void TearDown() override {
        mpfr_set_emin(saved_emin_);
        mpfr_set_emax(saved_emax_);
    }

  private:
    mpfr_exp_t saved_emin_ = mpfr_get_emin(), saved_emax_ = mpfr_get_emax();
};

using extended_binary = extended (*)(extended, extended, uint8_t &);

template <typename Operands = decltype(any_pair)>
void compare_binary(const char *name, mpfr_binary op, extended_binary compute, uint64_t seed, int cases,
                    uint8_t expected_flags, int expected_tiny_to_normal = 0, Operands operands = any_pair) {
    operand_source source(seed);
    flag_tally tally;
    int tiny_to_normal = 0, compared = 0, failures = 0;
    for (int i = 0; i < cases && failures < failures_shown; ++i) {
        auto [a, b] = operands(source);
        if (!is_canonical(a) || !is_canonical(b)) continue;
        ++compared;
        uint8_t flags = 0;
        extended got = compute(a, b, flags);
        flags &= compared_flags;
        reference_result want = reference(op, a, b);
        tally.count(want.flags);
        tiny_to_normal += want.tiny_to_normal;
        if (!same_result(got, want.value) || flags != want.flags) {
            ++failures;
            ADD_FAILURE() << name << " " << hex(a) << "  " << hex(b) << "  want " << hex(want.value)
                          << " flags " << int(want.flags) << "  got " << hex(got) << " flags " << int(flags);
        }
    }
    if (failures > 0) return;
    EXPECT_GE(compared, cases / 2) << name << ": most operands were skipped";
    tally.expect_each(expected_flags, name);
    EXPECT_GE(tiny_to_normal, expected_tiny_to_normal) << name << ": few tiny results rounded to normal";
}

// A sum that lands among the denormals is always exact (every operand is a
// multiple of the smallest denormal), so addition never flags underflow.
TEST_F(ExtendedMpfr, Add) {
    compare_binary("add", mpfr_add, textio::ext_add, 11, cases_per_operation, I | O | P);
}
TEST_F(ExtendedMpfr, Subtract) {
    compare_binary("sub", mpfr_sub, textio::ext_sub, 12, cases_per_operation, I | O | P);
}
TEST_F(ExtendedMpfr, Multiply) {
    compare_binary("mul", mpfr_mul, textio::ext_mul, 13, cases_per_operation, I | O | U | P);
}
TEST_F(ExtendedMpfr, Divide) {
    compare_binary("div", mpfr_div, textio::ext_div, 14, cases_per_operation, I | Z | O | U | P);
}
TEST_F(ExtendedMpfr, DivideNearHalfway) {
    compare_binary("div near halfway", mpfr_div, textio::ext_div, 15, edge_cases, U | P, 0,
                   near_halfway_quotient);
}

TEST_F(ExtendedMpfr, MultiplyNearEdges) {
    compare_binary("mul near edges", mpfr_mul, textio::ext_mul, 16, edge_cases, O | U | P, 1000,
                   near_edge_product);
}
TEST_F(ExtendedMpfr, DivideNearEdges) {
    compare_binary("div near edges", mpfr_div, textio::ext_div, 17, edge_cases, O | U | P, 1000,
                   near_edge_quotient);
}

TEST_F(ExtendedMpfr, RoundToInteger) {
    operand_source source(18);
    flag_tally tally;
    int failures = 0;
    mpfr_number x, z;
    for (int i = 0; i < cases_per_operation && failures < failures_shown; ++i) {
        extended a = rounding_operand(source);
        if (!is_canonical(a)) continue;
        uint8_t flags = 0;
        extended got = textio::ext_round_to_integer(a, flags);
        flags &= compared_flags;
        set_extended(x.get(), a);
        int ternary = mpfr_rint(z.get(), x.get(), MPFR_RNDN);
        uint8_t want_flags = ternary != 0 ? P : 0;
        if (textio::ext::is_signaling(a)) want_flags |= I;
        extended want = to_extended(z.get());
        tally.count(want_flags);
        if (!same_result(got, want) || flags != want_flags) {
            ++failures;
            ADD_FAILURE() << "round " << hex(a) << "  want " << hex(want) << " flags " << int(want_flags)
                          << "  got " << hex(got) << " flags " << int(flags);
        }
    }
    if (failures == 0) tally.expect_each(I | P, "round");
}

TEST_F(ExtendedMpfr, FromLongint) {
    operand_source source(19);
    int failures = 0;
    mpfr_number z;
    for (int i = 0; i < cases_per_operation && failures < failures_shown; ++i) {
        int32_t value = longint_operand(source, i);
        extended got = textio::ext_from_longint(value);
        ASSERT_EQ(mpfr_set_si(z.get(), value, MPFR_RNDN), 0);
        extended want = to_extended(z.get());
        if (got.significand != want.significand || got.sign_exponent != want.sign_exponent) {
            ++failures;
            ADD_FAILURE() << "from longint " << value << "  want " << hex(want) << "  got " << hex(got);
        }
    }
}

} // namespace
