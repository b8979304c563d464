// Nanoseconds per extended operation, on arrays of operands that a branch
// predictor cannot learn: normal values of mixed signs and exponents, and a
// set rich in denormal operands, underflowing results and exact ties.
//
// Throughput: every operation of a pass is independent; the operands come
// from two arrays, and the results stay in registers. Latency: each operation
// takes the result of the one before as its left operand, x := x op b[i].
//
// Where the compiler targets an x87 unit, every iteration also runs the same
// pass through it, in turn with the software one: the same loop, each
// operation a call of the same kind, the unit's instruction behind it
// (x87_calls.cpp) as the library's operation behind the other. This program
// is linked without interprocedural optimisation, so the library's operations
// are called as any program built without it calls them. The counters give
// both medians per operation and their ratio, and the run stops with an error
// if the two ever differ in a bit of a result or a flag.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "textio/extended.h"
#include "x87_calls.h"

namespace {

using textio::extended;
using textio::make_extended;
using textio::ordering;

constexpr size_t pass_size = 1 << 14; // far more branch outcomes than a predictor holds
constexpr int bias = textio::exponent_bias;
constexpr uint64_t integer_bit = textio::integer_bit;

enum class op { add, sub, mul, div, round, compare, from_longint };
enum class mix { normal, hard };

struct operands {
    std::vector<extended> a, b;
    std::vector<int32_t> whole; // for from_longint
    // a and b in the x87 unit's own type, where the compiler targets one
    std::vector<long double> hardware_a = std::vector<long double>(pass_size);
    std::vector<long double> hardware_b = std::vector<long double>(pass_size);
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

// What a pass leaves: every result, as bits, and the flags of each operation,
// so the two units can be held against each other.
struct results {
    std::vector<extended> values = std::vector<extended>(pass_size);
    std::vector<uint8_t> orders = std::vector<uint8_t>(pass_size);
    std::vector<uint8_t> flags = std::vector<uint8_t>(pass_size);
};

// The public operations, each reached through a call into the library.
struct software {
    using value = extended;
    static const std::vector<extended> &left(const operands &in) { return in.a; }
    static const std::vector<extended> &right(const operands &in) { return in.b; }
    static void reset() {}
    static void clear_flags() {}
    static uint8_t status_flags(uint8_t flags) { return flags; }
    static extended add(extended a, extended b, uint8_t &flags) { return textio::ext_add(a, b, flags); }
    static extended sub(extended a, extended b, uint8_t &flags) { return textio::ext_sub(a, b, flags); }
    static extended mul(extended a, extended b, uint8_t &flags) { return textio::ext_mul(a, b, flags); }
    static extended div(extended a, extended b, uint8_t &flags) { return textio::ext_div(a, b, flags); }
    static extended round(extended a, uint8_t &flags) { return textio::ext_round_to_integer(a, flags); }
    static ordering compare(extended a, extended b, uint8_t &flags) {
        return textio::ext_compare(a, b, flags);
    }
    static extended from_longint(int32_t value) { return textio::ext_from_longint(value); }
    // The result kept in registers, folded into the checksum.
    static void keep(extended x, uint64_t &checksum) { checksum ^= x.significand ^ x.sign_exponent; }
    static extended bits(extended x) { return x; }
};

// The x87 instructions, each reached through a call of the same kind
// (x87_calls.cpp) on the unit's own type, the operands in its format in
// memory and its flags in its status word. Where the compiler targets no x87
// unit, nothing is run.
#if TEXTIO_BENCH_X87
struct hardware {
    static constexpr bool present = true;
    using value = long double;
    static const std::vector<long double> &left(const operands &in) { return in.hardware_a; }
    static const std::vector<long double> &right(const operands &in) { return in.hardware_b; }
    static void reset() { x87::reset(); }
    static void clear_flags() { x87::clear_flags(); }
    static uint8_t status_flags(uint8_t) { return x87::status_flags(); }
    static long double add(const long double &a, const long double &b, uint8_t &) { return x87::add(a, b); }
    static long double sub(const long double &a, const long double &b, uint8_t &) { return x87::sub(a, b); }
    static long double mul(const long double &a, const long double &b, uint8_t &) { return x87::mul(a, b); }
    static long double div(const long double &a, const long double &b, uint8_t &) { return x87::div(a, b); }
    static long double round(const long double &a, uint8_t &) { return x87::round_to_integer(a); }
    static ordering compare(const long double &a, const long double &b, uint8_t &) {
        return x87::compare(a, b);
    }
    static long double from_longint(int32_t value) { return x87::from_longint(value); }
    // The result left on the register stack and dropped there.
    static void keep(long double x, uint64_t &) { asm volatile("" : : "t"(x)); }
    static extended bits(long double x) { return x87::to_extended(x); }
};
void convert_for_hardware(operands &in) {
    for (size_t i = 0; i < pass_size; ++i) {
        in.hardware_a[i] = x87::from_extended(in.a[i]);
        in.hardware_b[i] = x87::from_extended(in.b[i]);
    }
}
#else
struct hardware : software {
    static constexpr bool present = false;
};
void convert_for_hardware(operands &) {}
#endif

constexpr bool have_x87 = hardware::present;
// Every operation, on either set of operands, is held to this many times the
// x87 instruction behind its call.
constexpr double ratio_goal = 4.0;

// The operation on pair i; a compare's ordering is kept as a number.
template <typename unit, op operation> auto apply(const operands &in, size_t i, uint8_t &flags) {
    const auto &a = unit::left(in), &b = unit::right(in);
    if constexpr (operation == op::add) return unit::add(a[i], b[i], flags);
    if constexpr (operation == op::sub) return unit::sub(a[i], b[i], flags);
    if constexpr (operation == op::mul) return unit::mul(a[i], b[i], flags);
    if constexpr (operation == op::div) return unit::div(a[i], b[i], flags);
    if constexpr (operation == op::round) return unit::round(a[i], flags);
    if constexpr (operation == op::compare) return static_cast<uint8_t>(unit::compare(a[i], b[i], flags));
    if constexpr (operation == op::from_longint) return unit::from_longint(in.whole[i]);
}

// The timed pass keeps each result as cheaply as the unit can, and gathers
// the flags as a program does; the stored pass keeps each result with its
// own flags, and is the one whose bits are checked.
template <typename unit, op operation> void pass(const operands &in, results &out, bool stored) {
    unit::reset();
    uint8_t flags = 0;
    uint64_t checksum = 0;
    for (size_t i = 0; i < pass_size; ++i) {
        if (stored) {
            unit::clear_flags();
            flags = 0;
        }
        auto result = apply<unit, operation>(in, i, flags);
        if constexpr (operation == op::compare) {
            checksum += result;
            if (stored) out.orders[i] = result;
        } else {
            if (!stored) unit::keep(result, checksum);
            if (stored) out.values[i] = unit::bits(result);
        }
        if (stored) out.flags[i] = unit::status_flags(flags);
    }
    benchmark::DoNotOptimize(flags);
    benchmark::DoNotOptimize(checksum);
    benchmark::ClobberMemory();
}

// x := x op b[i].
template <typename unit, op operation> extended chain(const operands &in) {
    unit::reset();
    uint8_t flags = 0;
    typename unit::value x = unit::left(in)[0];
    const auto &b = unit::right(in);
    for (size_t i = 0; i < pass_size; ++i) {
        if constexpr (operation == op::add) x = unit::add(x, b[i], flags);
        if constexpr (operation == op::sub) x = unit::sub(x, b[i], flags);
        if constexpr (operation == op::mul) x = unit::mul(x, b[i], flags);
        if constexpr (operation == op::div) x = unit::div(x, b[i], flags);
    }
    benchmark::DoNotOptimize(flags);
    return unit::bits(x);
}

bool same_bits(extended x, extended y) {
    return x.significand == y.significand && x.sign_exponent == y.sign_exponent;
}
bool same_results(const results &x, const results &y) {
    return std::equal(x.values.begin(), x.values.end(), y.values.begin(), same_bits) &&
           x.orders == y.orders && x.flags == y.flags;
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
    convert_for_hardware(in);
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
        state.counters["goal"] = ratio_goal;
    } else {
        state.SetLabel("no x87 unit to compare with");
    }
}

template <op operation> void throughput(benchmark::State &state, mix kind) {
    operands in = draw_operands(operation, kind);
    results by_software, by_hardware;
    interleaved(
        state, in, [&] { pass<software, operation>(in, by_software, false); },
        [&] { pass<hardware, operation>(in, by_hardware, false); },
        [&] {
            pass<software, operation>(in, by_software, true);
            pass<hardware, operation>(in, by_hardware, true);
            return same_results(by_software, by_hardware);
        });
}

template <op operation> void latency(benchmark::State &state, mix kind) {
    operands in = draw_operands(operation, kind);
    extended by_software{}, by_hardware{};
    interleaved(
        state, in, [&] { by_software = chain<software, operation>(in); },
        [&] { by_hardware = chain<hardware, operation>(in); },
        [&] { return same_bits(by_software, by_hardware); });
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
