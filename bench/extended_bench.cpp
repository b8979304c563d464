// Nanoseconds per extended operation, on arrays of operands that a branch
// predictor cannot learn: normal values of mixed signs and exponents, and a
// set rich in denormal operands, underflowing results and exact ties.
//
// Throughput: every operation of a pass is independent; the operands come
// from two arrays, and the results stay in registers. Latency: each operation
// takes the result of the one before as its left operand, x := x op b[i].
//
// Where the host has an x87 unit, every iteration also runs the same pass
// through it, in turn with the software one: the operands loaded into its
// registers and the operation there, the result left in a register (a
// latency chain stays there throughout). The counters give both medians per operation and their
// ratio, and the run stops with an error if the two ever differ in a bit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "textio/extended.h"

namespace {

using textio::extended;
using textio::make_extended;

constexpr size_t pass_size = 1 << 14; // far more branch outcomes than a predictor holds
constexpr int bias = textio::exponent_bias;
constexpr uint64_t integer_bit = textio::integer_bit;

enum class op { add, sub, mul, div, round, compare, from_longint };
enum class mix { normal, hard };

struct operands {
    std::vector<extended> a, b;
    std::vector<int32_t> whole; // for from_longint
};

struct drawer {
    std::mt19937_64 bits{0x5EED};
    uint64_t word() { return bits(); }
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(bits); }
    bool coin() { return (bits() & 1) != 0; }
    // A normal value with a random significand, 2^e times [1, 2).
    extended normal(int e) {
        return make_extended(coin(), static_cast<uint16_t>(bias + e), integer_bit | word() >> 1);
    }
    // A normal value with an exponent field just above the denormals.
    extended low_normal() {
        return make_extended(coin(), static_cast<uint16_t>(between(1, 70)), integer_bit | word() >> 1);
    }
    extended denormal() { return make_extended(coin(), 0, word() >> between(1, 63)); }
    int32_t longint() {
        int width = between(0, 31);
        uint32_t magnitude =
            width == 0 ? 0 : static_cast<uint32_t>(word() >> (64 - width)) | uint32_t{1} << (width - 1);
        return static_cast<int32_t>(coin() ? 0 - magnitude : magnitude);
    }
};

// x with the lowest `count` bits of its significand set to exactly half a unit
// of the bit above them: adding it to a value `count` binades higher, or
// rounding it to an integer, meets a tie.
extended with_half_below(extended x, int count) {
    uint64_t low = (uint64_t{1} << count) - 1;
    x.significand = (x.significand & ~low) | uint64_t{1} << (count - 1);
    return x;
}

void draw_pair(drawer &d, op operation, mix kind, extended &a, extended &b) {
    if (kind == mix::normal) {
        a = d.normal(d.between(-32, 32));
        b = d.normal(d.between(-32, 32));
        if (operation == op::round) a = d.normal(d.between(-2, 66)); // the rounding point anywhere
        if (operation == op::compare && d.between(0, 7) == 0) b = d.coin() ? a : textio::ext_negate(a);
        return;
    }
    int which = d.between(0, 2);
    switch (operation) {
    case op::add:
    case op::sub:
        if (which == 0) { // denormal operands
            a = d.denormal();
            b = d.coin() ? d.denormal() : d.low_normal();
        } else if (which == 1) { // the bits shifted out are exactly one half
            int shift = d.between(1, 8);
            int e = d.between(-32, 32);
            a = d.normal(e);
            b = with_half_below(d.normal(e - shift), shift);
        } else { // near-cancellation at the bottom of the range: denormal results
            a = d.low_normal();
            b = make_extended(!textio::sign_of(a), static_cast<uint16_t>(d.between(1, 3)),
                              integer_bit | d.word() >> 1);
        }
        break;
    case op::mul:
        if (which == 0) {
            a = d.denormal();
            b = d.normal(d.between(-10, 16000));
        } else if (which == 1) { // (1 + odd/2^63) * 1.5: the product ends in exactly one half
            a = make_extended(d.coin(), static_cast<uint16_t>(bias + d.between(-32, 32)),
                              integer_bit | d.word() >> 3 | 1);
            b = make_extended(d.coin(), static_cast<uint16_t>(bias + d.between(-32, 32)), uint64_t{3} << 62);
        } else { // products below the smallest normal
            int e = d.between(-16450, -16370);
            a = d.normal(e / 2);
            b = d.normal(e - e / 2);
        }
        break;
    case op::div:
        if (which == 0) {
            a = d.denormal();
            b = d.normal(d.between(-100, 100));
        } else if (which == 1) { // exact quotients, powers of two
            a = d.normal(d.between(-32, 32));
            b = make_extended(d.coin(), static_cast<uint16_t>(bias + d.between(-32, 32)), a.significand);
        } else { // quotients below the smallest normal
            int e = d.between(-16450, -16370);
            a = d.normal(e / 2);
            b = d.normal(-(e - e / 2));
        }
        break;
    case op::round:
        if (which == 0) {
            a = d.denormal();
        } else if (which == 1) { // halfway between two integers
            int e = d.between(0, 62);
            a = with_half_below(d.normal(e), 63 - e);
        } else { // below one, one half included
            a = d.coin() ? d.normal(d.between(-70, -1)) : make_extended(d.coin(), bias - 1, integer_bit);
        }
        b = a;
        break;
    case op::compare:
        if (which == 0) { // denormals and zeros
            a = d.denormal();
            b = d.coin() ? d.denormal() : make_extended(d.coin(), 0, 0);
        } else if (which == 1) { // equal values, or one unit apart
            a = d.normal(d.between(-32, 32));
            b = a;
            if (d.coin()) b.significand ^= 1;
        } else { // zeros of both signs
            a = make_extended(d.coin(), 0, 0);
            b = make_extended(d.coin(), 0, 0);
        }
        break;
    case op::from_longint:
        break;
    }
}

operands draw_operands(op operation, mix kind) {
    drawer d;
    operands in;
    in.a.resize(pass_size);
    in.b.resize(pass_size);
    in.whole.resize(pass_size);
    for (size_t i = 0; i < pass_size; ++i) {
        draw_pair(d, operation, kind, in.a[i], in.b[i]);
        int32_t edges[] = {0, INT32_MIN, 1, -1};
        in.whole[i] = kind == mix::normal || d.coin() ? d.longint() : edges[d.between(0, 3)];
    }
    return in;
}

// What a pass leaves: every result, as bits, so the two units can be held
// against each other.
struct results {
    std::vector<extended> values = std::vector<extended>(pass_size);
    std::vector<uint8_t> orders = std::vector<uint8_t>(pass_size);
};

// The software operation on pair i; a compare's ordering comes back as the
// significand.
template <op operation> extended software_operation(const operands &in, size_t i, uint8_t &flags) {
    if constexpr (operation == op::add) return textio::ext_add(in.a[i], in.b[i], flags);
    if constexpr (operation == op::sub) return textio::ext_sub(in.a[i], in.b[i], flags);
    if constexpr (operation == op::mul) return textio::ext_mul(in.a[i], in.b[i], flags);
    if constexpr (operation == op::div) return textio::ext_div(in.a[i], in.b[i], flags);
    if constexpr (operation == op::round) return textio::ext_round_to_integer(in.a[i], flags);
    if constexpr (operation == op::compare)
        return {static_cast<uint64_t>(textio::ext_compare(in.a[i], in.b[i], flags)), 0};
    if constexpr (operation == op::from_longint) return textio::ext_from_longint(in.whole[i]);
}

// The timed pass keeps each result in registers, folded into a checksum so
// that nothing of it can be left out, as the x87 pass keeps its result on the
// register stack; the stored pass is the one whose bits are checked.
template <op operation> void software_pass(const operands &in, results &out, bool stored) {
    uint8_t flags = 0;
    uint64_t checksum = 0;
    for (size_t i = 0; i < pass_size; ++i) {
        extended result = software_operation<operation>(in, i, flags);
        if (!stored) {
            checksum ^= result.significand ^ result.sign_exponent;
        } else if (operation == op::compare) {
            out.orders[i] = static_cast<uint8_t>(result.significand);
        } else {
            out.values[i] = result;
        }
    }
    benchmark::DoNotOptimize(flags);
    benchmark::DoNotOptimize(checksum);
    benchmark::ClobberMemory();
}

template <op operation> extended software_chain(const operands &in) {
    uint8_t flags = 0;
    extended x = in.a[0];
    for (size_t i = 0; i < pass_size; ++i) {
        if constexpr (operation == op::add) x = textio::ext_add(x, in.b[i], flags);
        if constexpr (operation == op::sub) x = textio::ext_sub(x, in.b[i], flags);
        if constexpr (operation == op::mul) x = textio::ext_mul(x, in.b[i], flags);
        if constexpr (operation == op::div) x = textio::ext_div(x, in.b[i], flags);
    }
    benchmark::DoNotOptimize(flags);
    return x;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
constexpr bool have_x87 = true;
static_assert(sizeof(extended) == 16, "the x87 passes step through the arrays 16 bytes at a time");

// One pass in assembly, so that nothing but the operation and its loads runs
// on the unit. The timed passes leave each result in a register and drop it
// (storing the ten bytes costs the unit more than the operation); the stored
// pass is the one whose bits are checked. fninit: every exception masked,
// 64-bit precision, nearest-even. (The assembler's fsubrp and fdivrp are
// st(1) := st(1) op st(0).)
#define X87_BINARY_PASS(name, instruction, result)                                                           \
    void name(const extended *a, const extended *b, extended *r, size_t n) {                                 \
        asm volatile("fninit\n"                                                                              \
                     "1:\n\t"                                                                                \
                     "fldt (%[a])\n\t"                                                                       \
                     "fldt (%[b])\n\t" instruction " %%st, %%st(1)\n\t" result "\n\t"                        \
                     "add $16, %[a]\n\t"                                                                     \
                     "add $16, %[b]\n\t"                                                                     \
                     "add $16, %[r]\n\t"                                                                     \
                     "dec %[n]\n\t"                                                                          \
                     "jnz 1b"                                                                                \
                     : [a] "+r"(a), [b] "+r"(b), [r] "+r"(r), [n] "+r"(n)                                    \
                     :                                                                                       \
                     : "memory", "cc", "st", "st(1)");                                                       \
    }
#define X87_KEPT "fstp %%st(0)"
#define X87_STORED "fstpt (%[r])"
X87_BINARY_PASS(x87_add, "faddp", X87_KEPT)
X87_BINARY_PASS(x87_sub, "fsubrp", X87_KEPT)
X87_BINARY_PASS(x87_mul, "fmulp", X87_KEPT)
X87_BINARY_PASS(x87_div, "fdivrp", X87_KEPT)
X87_BINARY_PASS(x87_add_stored, "faddp", X87_STORED)
X87_BINARY_PASS(x87_sub_stored, "fsubrp", X87_STORED)
X87_BINARY_PASS(x87_mul_stored, "fmulp", X87_STORED)
X87_BINARY_PASS(x87_div_stored, "fdivrp", X87_STORED)

// x := x op b[i], x on the register stack throughout.
#define X87_CHAIN(name, instruction)                                                                         \
    extended name(extended x, const extended *b, size_t n) {                                                 \
        asm volatile("fninit\n\t"                                                                            \
                     "fldt %[x]\n"                                                                           \
                     "1:\n\t"                                                                                \
                     "fldt (%[b])\n\t" instruction " %%st, %%st(1)\n\t"                                      \
                     "add $16, %[b]\n\t"                                                                     \
                     "dec %[n]\n\t"                                                                          \
                     "jnz 1b\n\t"                                                                            \
                     "fstpt %[x]"                                                                            \
                     : [x] "+m"(x), [b] "+r"(b), [n] "+r"(n)                                                 \
                     :                                                                                       \
                     : "memory", "cc", "st", "st(1)");                                                       \
        return x;                                                                                            \
    }
X87_CHAIN(x87_add_chain, "faddp")
X87_CHAIN(x87_sub_chain, "fsubrp")
X87_CHAIN(x87_mul_chain, "fmulp")
X87_CHAIN(x87_div_chain, "fdivrp")

// One operand of `type` a step of `stride` bytes, loaded and worked on by `load`.
#define X87_UNARY_PASS(name, type, stride, load, result)                                                     \
    void name(const type *a, extended *r, size_t n) {                                                        \
        asm volatile("fninit\n"                                                                              \
                     "1:\n\t" load "\n\t" result "\n\t"                                                      \
                     "add $" stride ", %[a]\n\t"                                                             \
                     "add $16, %[r]\n\t"                                                                     \
                     "dec %[n]\n\t"                                                                          \
                     "jnz 1b"                                                                                \
                     : [a] "+r"(a), [r] "+r"(r), [n] "+r"(n)                                                 \
                     :                                                                                       \
                     : "memory", "cc", "st");                                                                \
    }
X87_UNARY_PASS(x87_round, extended, "16", "fldt (%[a])\n\tfrndint", X87_KEPT)
X87_UNARY_PASS(x87_round_stored, extended, "16", "fldt (%[a])\n\tfrndint", X87_STORED)
X87_UNARY_PASS(x87_from_longint, int32_t, "4", "fildl (%[a])", X87_KEPT)
X87_UNARY_PASS(x87_from_longint_stored, int32_t, "4", "fildl (%[a])", X87_STORED)

// fcomi sets CF for less, ZF for equal, all three of CF ZF PF for unordered;
// 2 - 2 CF - ZF + 4 PF numbers them as the ordering enumeration does.
void x87_compare(const extended *a, const extended *b, uint8_t *r, size_t n) {
    asm volatile("fninit\n"
                 "1:\n\t"
                 "fldt (%[b])\n\t"
                 "fldt (%[a])\n\t"
                 "fcomip %%st(1), %%st\n\t"
                 "fstp %%st(0)\n\t"
                 "setb %%al\n\t"
                 "sete %%cl\n\t"
                 "setp %%dl\n\t"
                 "add %%al, %%al\n\t"
                 "add %%cl, %%al\n\t"
                 "shl $2, %%dl\n\t"
                 "sub %%al, %%dl\n\t"
                 "add $2, %%dl\n\t"
                 "mov %%dl, (%[r])\n\t"
                 "add $16, %[a]\n\t"
                 "add $16, %[b]\n\t"
                 "inc %[r]\n\t"
                 "dec %[n]\n\t"
                 "jnz 1b"
                 : [a] "+r"(a), [b] "+r"(b), [r] "+r"(r), [n] "+r"(n)
                 :
                 : "memory", "cc", "rax", "rcx", "rdx", "st", "st(1)");
}

template <op operation> void x87_pass(const operands &in, results &out, bool stored) {
    const extended *a = in.a.data(), *b = in.b.data();
    extended *r = out.values.data();
    if constexpr (operation == op::add) (stored ? x87_add_stored : x87_add)(a, b, r, pass_size);
    if constexpr (operation == op::sub) (stored ? x87_sub_stored : x87_sub)(a, b, r, pass_size);
    if constexpr (operation == op::mul) (stored ? x87_mul_stored : x87_mul)(a, b, r, pass_size);
    if constexpr (operation == op::div) (stored ? x87_div_stored : x87_div)(a, b, r, pass_size);
    if constexpr (operation == op::round) (stored ? x87_round_stored : x87_round)(a, r, pass_size);
    if constexpr (operation == op::compare) x87_compare(a, b, out.orders.data(), pass_size);
    if constexpr (operation == op::from_longint)
        (stored ? x87_from_longint_stored : x87_from_longint)(in.whole.data(), r, pass_size);
}

template <op operation> extended x87_chain(const operands &in) {
    if constexpr (operation == op::add) return x87_add_chain(in.a[0], in.b.data(), pass_size);
    if constexpr (operation == op::sub) return x87_sub_chain(in.a[0], in.b.data(), pass_size);
    if constexpr (operation == op::mul) return x87_mul_chain(in.a[0], in.b.data(), pass_size);
    if constexpr (operation == op::div) return x87_div_chain(in.a[0], in.b.data(), pass_size);
}
#else
constexpr bool have_x87 = false;
template <op> void x87_pass(const operands &, results &, bool) {}
template <op> extended x87_chain(const operands &) {
    return {};
}
#endif

bool same_bits(extended x, extended y) {
    return x.significand == y.significand && x.sign_exponent == y.sign_exponent;
}
bool same_results(const results &x, const results &y) {
    return std::equal(x.values.begin(), x.values.end(), y.values.begin(), same_bits) && x.orders == y.orders;
}

template <typename Pass> double seconds_of(Pass pass) {
    auto begin = std::chrono::steady_clock::now();
    pass();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

double median(std::vector<double> samples) {
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return samples[samples.size() / 2];
}

// A new order of the operand pairs before every pass: over the same order
// again and again a branch predictor learns the outcomes, which no program's
// data would let it do.
void shuffle(operands &in, std::mt19937_64 &bits) {
    for (size_t i = pass_size - 1; i > 0; --i) {
        size_t j = bits() % (i + 1);
        std::swap(in.a[i], in.a[j]);
        std::swap(in.b[i], in.b[j]);
        std::swap(in.whole[i], in.whole[j]);
    }
}

// The software and the x87 pass in turn, each first every other iteration.
template <typename Software, typename Hardware, typename Same>
void interleaved(benchmark::State &state, operands &in, Software software, Hardware hardware, Same same) {
    std::vector<double> software_times, hardware_times;
    std::mt19937_64 bits(1);
    bool software_first = true;
    for (auto _ : state) {
        shuffle(in, bits);
        double software_time = 0, hardware_time = 0;
        if (software_first) software_time = seconds_of(software);
        if (have_x87) hardware_time = seconds_of(hardware);
        if (!software_first) software_time = seconds_of(software);
        software_first = !software_first;
        state.SetIterationTime(software_time);
        software_times.push_back(software_time);
        hardware_times.push_back(hardware_time);
    }
    if (have_x87 && !same()) {
        state.SkipWithError("the software and the x87 unit gave different bits");
        return;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pass_size));
    double software_ns = median(software_times) * 1e9 / pass_size;
    state.counters["ns"] = software_ns;
    if (have_x87) {
        double hardware_ns = median(hardware_times) * 1e9 / pass_size;
        state.counters["x87_ns"] = hardware_ns;
        state.counters["ratio"] = software_ns / hardware_ns;
    }
}

template <op operation> void throughput(benchmark::State &state, mix kind) {
    operands in = draw_operands(operation, kind);
    results software, hardware;
    interleaved(
        state, in, [&] { software_pass<operation>(in, software, false); },
        [&] { x87_pass<operation>(in, hardware, false); },
        [&] {
            software_pass<operation>(in, software, true);
            x87_pass<operation>(in, hardware, true);
            return same_results(software, hardware);
        });
}

template <op operation> void latency(benchmark::State &state, mix kind) {
    operands in = draw_operands(operation, kind);
    extended software{}, hardware{};
    interleaved(
        state, in, [&] { software = software_chain<operation>(in); },
        [&] { hardware = x87_chain<operation>(in); }, [&] { return same_bits(software, hardware); });
}

void register_all() {
    struct named_mix {
        const char *name;
        mix kind;
    };
    const named_mix mixes[] = {{"normal", mix::normal}, {"hard", mix::hard}};
    for (const named_mix &m : mixes) {
        auto add = [&](const char *operation, void (*run)(benchmark::State &, mix)) {
            benchmark::RegisterBenchmark((std::string("throughput/") + operation + "/" + m.name).c_str(), run,
                                         m.kind)
                ->UseManualTime();
        };
        add("add", throughput<op::add>);
        add("sub", throughput<op::sub>);
        add("mul", throughput<op::mul>);
        add("div", throughput<op::div>);
        add("round_to_integer", throughput<op::round>);
        add("compare", throughput<op::compare>);
        add("from_longint", throughput<op::from_longint>);
    }
    // A chain on the hard set soon leaves it (sums grow, products vanish), so
    // latency is measured on the normal set alone.
    auto add = [](const char *operation, void (*run)(benchmark::State &, mix)) {
        benchmark::RegisterBenchmark((std::string("latency/") + operation + "/normal").c_str(), run,
                                     mix::normal)
            ->UseManualTime();
    };
    add("add", latency<op::add>);
    add("sub", latency<op::sub>);
    add("mul", latency<op::mul>);
    add("div", latency<op::div>);
}

[[maybe_unused]] const bool registered = (register_all(), true);

} // namespace
