#include "tests/agreement/arithmetic_digest.h"

#include <cstdio>
#include <string>

#include "tests/support/input_record.h"
#include "textio/extended.h"
#include "textio/reals.h"
#include "textio/tests/extended_operands.h"

namespace agreement {

namespace {

using namespace extended_operands;
using textio::extended;

// The streams are those of the hardware comparison, drawer, seed and count,
// so on a host with the x87 unit every result digested here is one that the
// comparison holds to the hardware.
constexpr int operations = 2'000'000;
constexpr int real_lines = 300'000;

class digest {
  public:
    void add(extended x) { add_bytes(textio::bytes_of(x)); }
    void add(uint8_t byte) {
        hash_ = test_support::text_hash({reinterpret_cast<const char *>(&byte), 1}, hash_);
    }
    template <size_t N> void add_bytes(const std::array<uint8_t, N> &bytes) {
        hash_ = test_support::text_hash({reinterpret_cast<const char *>(bytes.data()), N}, hash_);
    }
    uint64_t value() const { return hash_; }

  private:
    uint64_t hash_ = test_support::text_hash("");
};

using binary_operation = extended (*)(extended, extended, uint8_t &);

template <typename Operands>
uint64_t binary_digest(binary_operation operation, uint64_t seed, Operands operands) {
    operand_source source(seed);
    digest d;
    for (int i = 0; i < operations; ++i) {
        auto [a, b] = operands(source);
        uint8_t flags = 0;
        extended z = operation(a, b, flags);
        d.add(a), d.add(b), d.add(z), d.add(flags);
    }
    return d.value();
}

uint64_t round_digest() {
    operand_source source(6);
    digest d;
    for (int i = 0; i < operations; ++i) {
        extended a = rounding_operand(source);
        uint8_t flags = 0;
        d.add(a), d.add(textio::ext_round_to_integer(a, flags)), d.add(flags);
    }
    return d.value();
}

uint64_t compare_digest() {
    operand_source source(7);
    digest d;
    for (int i = 0; i < operations; ++i) {
        extended a = source.value();
        extended b = source.below(4) == 0 ? a : source.partner(a);
        if (source.below(2)) std::swap(a, b);
        uint8_t flags = 0;
        textio::ordering order = textio::ext_compare(a, b, flags);
        d.add(a), d.add(b), d.add(static_cast<uint8_t>(order)), d.add(flags);
    }
    return d.value();
}

uint64_t from_longint_digest() {
    operand_source source(8);
    digest d;
    for (int i = 0; i < operations; ++i) d.add(textio::ext_from_longint(longint_operand(source, i)));
    return d.value();
}

// Narrowing and widening. Values beyond the six-byte range would stop the
// run, so their exponents are drawn again within it, up to the top binade.
uint64_t six_byte_digest() {
    constexpr int offset = textio::exponent_bias - 129; // extended exponent of six-byte exponent 0
    operand_source source(9);
    digest d;
    for (int i = 0; i < operations; ++i) {
        extended x = source.value();
        if (textio::exponent_of(x) > offset + 254) {
            auto exponent = static_cast<uint16_t>(offset - 40 + static_cast<int>(source.below(295)));
            x = textio::make_extended(textio::sign_of(x), exponent, x.significand | textio::integer_bit);
        }
        textio::real48 narrow = textio::store_real48(x);
        d.add(x), d.add_bytes(narrow.bytes), d.add(textio::load_real48(narrow));
        textio::real48 any;
        for (auto &byte : any.bytes) byte = static_cast<uint8_t>(source.bits());
        d.add_bytes(any.bytes), d.add(textio::load_real48(any));
    }
    return d.value();
}

// Values of every kind, whole numbers and quotients of them, in both layouts
// and every width and decimals, written by write_real into a file of the
// current folder, in this process: a build for WebAssembly cannot start
// another. The status is 1 when the channel failed.
constexpr const char *reals_file = "arithmetic_digest_reals.txt";

uint8_t write_real_lines() {
    operand_source source(10);
    textio::text_channel channel;
    textio::open_write(channel, textio::short_string(reals_file));
    for (int i = 0; i < real_lines; ++i) {
        extended x = source.value();
        uint8_t flags = 0;
        if (source.below(3) == 0) x = textio::ext_from_longint(longint_operand(source, i));
        if (source.below(4) == 0) { // each draw a statement of its own, in a fixed order
            extended dividend = textio::ext_from_longint(longint_operand(source, 8));
            extended divisor = textio::ext_from_longint(static_cast<int32_t>(source.below(1000)) + 1);
            x = textio::ext_div(dividend, divisor, flags);
        }
        auto width = static_cast<textio::integer>(source.below(30));
        auto decimals = static_cast<textio::integer>(static_cast<int>(source.below(41)) - 20);
        textio::write_real(channel, x, width, decimals);
        textio::end_line(channel);
    }
    textio::close_channel(channel);
    return textio::io_result != 0 ? 1 : 0;
}

uint64_t write_real_digest() {
    digest d;
    d.add(write_real_lines());
    std::string lines;
    if (std::FILE *in = std::fopen(reals_file, "rb")) {
        char block[65536];
        for (size_t n; (n = std::fread(block, 1, sizeof block, in)) > 0;) lines.append(block, n);
        std::fclose(in);
    }
    std::remove(reals_file);
    return test_support::text_hash(lines, d.value());
}

} // namespace

const std::vector<arithmetic_kind> &arithmetic_kinds() {
    static const std::vector<arithmetic_kind> kinds = {
        {"add", [] { return binary_digest(textio::ext_add, 1, any_pair); }},
        {"subtract", [] { return binary_digest(textio::ext_sub, 2, any_pair); }},
        {"multiply", [] { return binary_digest(textio::ext_mul, 3, any_pair); }},
        {"divide", [] { return binary_digest(textio::ext_div, 4, any_pair); }},
        {"divide_near_halfway", [] { return binary_digest(textio::ext_div, 5, near_halfway_quotient); }},
        {"multiply_near_edges", [] { return binary_digest(textio::ext_mul, 7, near_edge_product); }},
        {"divide_near_edges", [] { return binary_digest(textio::ext_div, 8, near_edge_quotient); }},
        {"round_to_integer", round_digest},
        {"compare", compare_digest},
        {"from_longint", from_longint_digest},
        {"six_byte", six_byte_digest},
        {"write_real", write_real_digest},
    };
    return kinds;
}

} // namespace agreement
