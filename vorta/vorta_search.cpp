// vorta_search: moves units one at a time from the total read into a count of
// link units until twice the link count plus the remaining units splits evenly
// over the nodes, then lays the remaining units out as a quotient and a
// remainder with every other link marked. Reads "vorta.in" (N, then the total),
// writes "vorta.out": N lines "node_value link_value", or "no".
#include <array>
#include <cstdint>
#include <limits>

#include "textio/reals.h"
#include "textio/textio.h"

namespace vorta_search {

using namespace textio;

constexpr integer max_nodes = 1000;
constexpr integer input_limits_error = 201;
// The real constant 2.0 of the even test; exact in single precision.
constexpr extended two = make_extended(false, exponent_bias + 1, integer_bit);

// Program-wide state; zero at start, which the unset links rely on.
integer node_count; // N: the low 16 bits of the first number
longint unit_total; // S: units not yet moved; the remainder after write_table
longint link_count; // T: units moved so far
bool searching;
std::array<integer, max_nodes + 1> node_value; // entry 0 unused
std::array<integer, max_nodes + 1> link_value; // entry 0 unused
text_channel input;

void read_input() {
    const stack_frame frame{4};
    open_read(input, short_string("vorta.in"));
    check_io();
    node_count = keep_low_16_bits(read_number(input, {"the node count"}), input, {"the node count"});
    end_read(input);
    check_io();
    unit_total = read_number(input, {"the unit total"});
    end_read(input);
    check_io();
    close_channel(input);
    check_io();
}

void write_no() {
    const stack_frame frame{sizeof(text_channel) + 4};
    text_channel output;
    open_write(output, short_string("vorta.out"));
    check_io();
    write_text(output, short_string("no"), 0);
    end_line(output);
    check_io();
    close_channel(output);
    check_io();
}

// A count of 0, or the most negative total over -1, stops the run with 200.
bool check_enough(longint total, integer count) {
    const stack_frame frame{sizeof(message) + 16};
    if (count == 0)
        explain_error(200, file_of(input),
                      message("the node count is 0, and no units can be shared among 0 nodes; an empty "
                              "vorta.in, or one without numbers, reads as 0"));
    if (count == -1 && total == std::numeric_limits<longint>::min())
        explain_error(200, file_of(input),
                      message("the total -2147483648 divided by the node count -1 does not fit in 32 bits"));
    if (int_div(total, count) >= 1) return true;
    write_no();
    return false;
}

// n / N in extended is a whole number exactly when N divides n: a 32-bit n
// over a 16-bit N leaves a fraction of at least 2^-15 on a quotient below
// 2^31, which 64 significant bits always keep.
bool splits_evenly() {
    const stack_frame frame{16};
    const longint n = wrapping_sum(wrapping_sum(link_count, link_count), unit_total);
    const longint nodes = node_count;
    const extended quotient = n / real_operand(nodes);
    return quotient == int_div(n, nodes);
}

bool is_even(longint value) {
    const stack_frame frame{12};
    const extended half = value / real_operand(two);
    return half == int_div(value, 2);
}

// An odd link count of 3 or more changes nothing, so the search would never end.
[[noreturn]] void refuse_endless_search(location where = location::here()) {
    const stack_frame frame{sizeof(message) + 8};
    stop_with_error(input_limits_error, file_of(input),
                    message("the search with ")
                        .append_number(node_count)
                        .append(" nodes and ")
                        .append_number(wrapping_sum(unit_total, link_count))
                        .append(" units reaches the odd link count ")
                        .append_number(link_count)
                        .append(", which can never end it"),
                    where);
}

// The first node of each kind, base + 1 and base units, shows whether the
// 16-bit table holds what the division gave.
void warn_if_wrapped(longint quotient, integer remainder) {
    const stack_frame frame{sizeof(message) + 16};
    for (const integer i : {integer{1}, static_cast<integer>(remainder + 1)}) {
        if (i > node_count || i > max_nodes) return;
        const longint units = i <= remainder ? quotient + 1 : quotient;
        if (node_value[i] != units) {
            warn(warning::wrapped_in_16_bits, {"vorta.out", static_cast<uint32_t>(i)},
                 message("node ")
                     .append_number(i)
                     .append(" holds ")
                     .append_number(units)
                     .append(" units, which the 16-bit table writes as ")
                     .append_number(node_value[i]));
            return;
        }
    }
}

void write_table() {
    const stack_frame frame{sizeof(text_channel) + sizeof(message) + 16};
    text_channel output;
    if (node_count > max_nodes)
        stop_with_error(
            input_limits_error, file_of(input),
            message("the node count ").append_number(node_count).append(" is above the limit of 1000"));

    const longint quotient = int_div(unit_total, node_count);
    const integer base = static_cast<integer>(quotient);
    // The product is formed in 16 bits; its low 16 bits, and so those of r,
    // are still those of the true remainder.
    unit_total = wrapping_sum(unit_total, -static_cast<integer>(base * node_count));
    const integer remainder = static_cast<integer>(unit_total);
    // Both tables hold what follows: a positive N has a total of at least N
    // (check_enough) less link_count <= N moved units, so 0 <= remainder < N
    // and link_count <= N <= 1000; a negative N comes here only with link
    // count 0 and N dividing the total, so with remainder 0 and no line.

    for (integer i = 1; i <= remainder; ++i) node_value[i] = static_cast<integer>(base + 1);
    for (integer i = remainder + 1; i <= max_nodes; ++i) node_value[i] = base;
    warn_if_wrapped(quotient, remainder);
    // Marks past the last table entry can show on no line, so they are dropped.
    integer position = remainder + 1;
    for (integer i = 1; i <= link_count; ++i) {
        if (position <= max_nodes) link_value[position] = 1;
        position = static_cast<integer>(position + 2);
    }

    open_write(output, short_string("vorta.out"));
    check_io();
    for (integer i = 1; i <= node_count; ++i) {
        write_number(output, node_value[i], 0);
        write_char(output, ' ', 0);
        write_number(output, link_value[i], 0);
        end_line(output);
        check_io();
    }
    close_channel(output);
    check_io();
}

void program() {
    start_program();
    start_reals();
    const stack_frame frame{16};
    read_input();
    link_count = 0;
    if (check_enough(unit_total, node_count)) {
        searching = true;
        while (searching) {
            if (splits_evenly()) {
                if (is_even(link_count) || link_count == 1) {
                    searching = false;
                    write_table();
                } else {
                    refuse_endless_search();
                }
            } else {
                unit_total = wrapping_sum(unit_total, -1);
                link_count = link_count + 1;
            }
            if (node_count < link_count) {
                searching = false;
                write_no();
            }
        }
    }
    stop(0);
}

} // namespace vorta_search
