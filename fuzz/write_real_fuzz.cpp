// Fuzz target for write_real: any ten bytes as the value, any width and
// decimals, after any number of bytes already in the channel's buffer, with
// any caller's control word and flags, and also with an error pending or the
// channel closed. The text must be exactly the one that the conversion's
// steps give when each extended operation is done by MPFR (correctly rounded
// to 64 bits, nearest-even, the powers of ten rounded from their exact
// values), right-aligned and never cut; and the caller's control word and
// flags must stay as they were.
//
// Input: the value's ten bytes (lowest first), width and decimals (16 bits
// each, lowest byte first), the count of bytes already written, a case byte
// (0 plain, 1 an error pending, 2 the channel closed), the caller's control
// word (16 bits) and status flags. Bytes past the end read as 0.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <mpfr.h>
#include <string>
#include <string_view>

#include "fuzz/in_process.h"
#include "textio/reals.h"
#include "textio/textio.h"

namespace {

using namespace textio;
using std::string_view;

constexpr const char *file_name = "write_real.out";
constexpr uint16_t some_pending_error = 162;
text_channel channel;

struct reader {
    const uint8_t *data;
    size_t size;
    size_t next = 0;
    uint8_t byte() { return next < size ? data[next++] : 0; }
    uint16_t word() {
        const uint8_t low = byte();
        return static_cast<uint16_t>(low | byte() << 8);
    }
};

// Extended operations as MPFR does them: 64-bit significands, nearest-even.
// No value of the conversion leaves the format's normal range, so MPFR's
// wider exponent changes nothing.
struct extended_reference {
    mpfr_t powers[10]; // 10^8, 10^16, ..., 10^4096, each rounded once
    mpfr_t y, p, z, ten, limit;

    extended_reference() {
        for (int k = 0; k < 10; ++k) {
            mpfr_init2(powers[k], 64);
            mpfr_ui_pow_ui(powers[k], 10, 8ul << k, MPFR_RNDN);
        }
        for (mpfr_ptr v : {y, p, z, ten, limit}) mpfr_init2(v, 64);
        mpfr_set_ui(ten, 10, MPFR_RNDN);
        mpfr_ui_pow_ui(limit, 10, 18, MPFR_RNDN); // exact
    }

    // y times 10^n, the power built from 10^(|n| mod 8) and the table.
    void scale_by_ten(int n) {
        if (n > 4096) {
            mpfr_mul(y, y, powers[9], MPFR_RNDN);
            n -= 4096;
        } else if (n < -4096) {
            mpfr_div(y, y, powers[9], MPFR_RNDN);
            n += 4096;
        }
        if (n == 0) return;
        const int a = n < 0 ? -n : n;
        mpfr_ui_pow_ui(p, 10, static_cast<unsigned long>(a % 8), MPFR_RNDN);
        for (int k = 0; k < 10; ++k)
            if ((a / 8 >> k & 1) != 0) mpfr_mul(p, p, powers[k], MPFR_RNDN);
        if (n > 0)
            mpfr_mul(y, y, p, MPFR_RNDN);
        else
            mpfr_div(y, y, p, MPFR_RNDN);
    }
};

struct digit_string {
    std::array<int, 18> digit{};
    int count = 0;
    int exponent = 0; // of digit 0
    int at(int i) const { return i >= 0 && i < count ? digit[i] : 0; }
};

// The 18 digits of a normal, finite x and its decimal exponent.
digit_string digits_of(extended x) {
    static extended_reference r;
    mpfr_set_uj(r.y, significand_of(x), MPFR_RNDN);
    mpfr_mul_2si(r.y, r.y, static_cast<long>(exponent_of(x)) - exponent_bias - 63, MPFR_RNDN);
    digit_string digits;
    const int32_t e = exponent_of(x) - exponent_bias;
    digits.exponent = static_cast<int>((e * 19728) >> 16); // rounds toward minus infinity
    r.scale_by_ten(17 - digits.exponent);
    mpfr_rint(r.z, r.y, MPFR_RNDN);
    if (mpfr_cmp(r.z, r.limit) >= 0) {
        mpfr_div(r.z, r.z, r.ten, MPFR_RNDN);
        mpfr_rint(r.z, r.z, MPFR_RNDN);
        ++digits.exponent;
    }
    uintmax_t value = mpfr_get_uj(r.z, MPFR_RNDN);
    for (int i = 17; i >= 0; --i, value /= 10) digits.digit[i] = static_cast<int>(value % 10);
    digits.count = 18;
    return digits;
}

// Keeps `keep` digits, rounding half up on the digit string.
void round_half_up(digit_string &digits, int keep) {
    if (keep >= 18) return;
    if (keep < 0) {
        digits.count = 0;
        return;
    }
    const bool up = digits.at(keep) >= 5;
    digits.count = keep;
    for (int i = keep - 1; up && i >= -1; --i) {
        if (i == -1) {
            digits.digit[0] = 1;
            digits.count = 1;
            ++digits.exponent;
        } else if (++digits.digit[i] == 10) {
            digits.count = i;
        } else {
            break;
        }
    }
}

std::string repeated(char c, int count) {
    return std::string(static_cast<size_t>(std::max(count, 0)), c);
}

// The text that write_real must write for x, before the padding.
std::string expected_text(extended x, int width, int decimals) {
    const bool negative = sign_of(x);
    if (exponent_of(x) == max_exponent)
        return significand_of(x) >> 48 != 0x8000 ? "NAN" : negative ? "-INF" : "INF";
    // An unnormal (integer bit clear) is no number: the library's choice.
    if (exponent_of(x) != 0 && (significand_of(x) & integer_bit) == 0) return "NAN";

    int form = std::clamp(decimals >= 0 ? decimals : std::min(8 - width, -2), -18, 18);
    digit_string digits; // zeros and denormals: no digits, exponent 0, no rounding
    if (exponent_of(x) != 0) {
        digits = digits_of(x);
        if (form >= 0 && digits.exponent >= 36) form = -18;
        round_half_up(digits, form >= 0 ? form + digits.exponent + 1 : -form);
    }
    std::string text;
    int next = 0;
    auto take = [&](int count) {
        for (int i = 0; i < count; ++i) text += static_cast<char>('0' + digits.at(next++));
    };
    if (form >= 0) {
        if (negative) text += '-';
        if (digits.exponent < 0)
            text += '0';
        else
            take(digits.exponent + 1);
        if (form > 0) {
            const int zeros = std::min(std::max(-digits.exponent - 1, 0), form);
            text += '.' + repeated('0', zeros);
            take(form - zeros);
        }
    } else {
        text += negative ? '-' : ' ';
        take(1);
        if (-form > 1) {
            text += '.';
            take(-form - 1);
        }
        char exponent[8];
        std::snprintf(exponent, sizeof exponent, "E%c%04d", digits.exponent < 0 ? '-' : '+',
                      digits.exponent < 0 ? -digits.exponent : digits.exponent);
        text += exponent;
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    reader in{data, size};
    std::array<uint8_t, 10> bytes;
    for (uint8_t &b : bytes) b = in.byte();
    const extended x = extended_from_bytes(bytes);
    const integer width = static_cast<integer>(in.word()), decimals = static_cast<integer>(in.word());
    const std::string before(in.byte(), '#');
    const int which = in.byte() % 3;
    const uint16_t caller_word = in.word();
    const uint8_t caller_flags = in.byte() & all_flags;

    fuzz::start_library();
    fuzz::handle_guard handles;
    open_write(channel, short_string(file_name));
    write_text(channel, short_string(before), 0);
    if (which == 1) io_result = some_pending_error;
    if (which == 2) close_channel(channel);
    set_control_word(masked_control_word);
    raise_flags(caller_flags, location::here());
    set_control_word(caller_word);

    write_real(channel, x, width, decimals);

    if (control_word() != caller_word || status_flags() != caller_flags)
        fuzz::finding("write_real left control word %04X and flags %02X, the caller had %04X and %02X",
                      control_word(), status_flags(), caller_word, caller_flags);
    const uint16_t expected_result = which == 0 ? 0 : which == 1 ? some_pending_error : 105;
    if (io_result != expected_result)
        fuzz::finding("io_result %u after write_real, expected %u", io_result, expected_result);
    io_result = 0;
    if (channel.mode == channel_mode::writing) close_channel(channel);
    std::string file;
    fuzz::read_file(file_name, file);
    if (file.compare(0, before.size(), before) != 0) fuzz::finding("the bytes written before are lost");
    const string_view written = string_view(file).substr(std::min(before.size(), file.size()));
    const std::string text = which != 0 ? "" : expected_text(x, width, decimals);
    const std::string expected =
        which != 0 ? "" : repeated(' ', width - static_cast<int>(text.size())) + text;
    if (written != expected)
        fuzz::finding("value %04X:%016llX, width %d, decimals %d, case %d: wrote \"%s\", expected \"%s\"",
                      x.sign_exponent, static_cast<unsigned long long>(x.significand), width, decimals, which,
                      fuzz::shown(written).c_str(), fuzz::shown(expected).c_str());
    return 0;
}
