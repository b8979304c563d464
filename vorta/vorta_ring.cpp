// vorta_ring: spreads M units over a ring of N nodes and the N links between
// them so that every node sees the same sum k of its own units and the units
// on its two links. Reads "vorta.in" (N, then M), writes "vorta.out": N lines
// "node_value link_value", or "NO" when M < N or N < 3.
#include <array>
#include <cstdint>
#include <limits>

#include "textio/textio.h"

namespace vorta_ring {

using namespace textio;

constexpr longint max_nodes = 1000;
constexpr longint max_longint = std::numeric_limits<longint>::max();
constexpr integer input_limits_error = 201;

// Program-wide state; zero at start, which the unset links rely on.
longint node_count;                            // N
longint unit_total;                            // M
longint level;                                 // k
longint link_count;                            // d = N*k - M
std::array<longint, max_nodes + 1> node_value; // entry 0 unused
std::array<longint, max_nodes + 1> link_value; // entry 0 unused
longint loop_index;                            // shared by every loop of the main body

void read_input() {
    const stack_frame frame{4};
    open_read(std_input, short_string("vorta.in"));
    check_io();
    node_count = read_number(std_input, {"the node count"});
    end_read(std_input);
    check_io();
    unit_total = read_number(std_input, {"the unit total"});
    end_read(std_input);
    check_io();
}

// The answer needs both tables to hold N entries and N*k to fit in a longint;
// anything else is refused before "vorta.out" is touched. N*floor(max/N) is
// the largest multiple of N that fits, so M above it has no fitting k.
void check_limits() {
    const stack_frame frame{sizeof(message) + 12};
    if (node_count > max_nodes)
        stop_with_error(
            input_limits_error, file_of(std_input),
            message("the node count ").append_number(node_count).append(" is above the limit of 1000"));
    if (unit_total > node_count * int_div(max_longint, node_count)) {
        const int64_t k = (static_cast<int64_t>(unit_total) - 1) / node_count + 1; // ceil(M/N), M > 0
        stop_with_error(input_limits_error, file_of(std_input),
                        message("with N = ")
                            .append_number(node_count)
                            .append(" and M = ")
                            .append_number(unit_total)
                            .append(", N x ceil(M/N) = ")
                            .append_number(node_count)
                            .append(" x ")
                            .append_number(k)
                            .append(" = ")
                            .append_number(k * node_count)
                            .append(" is beyond 32 bits"));
    }
}

// The least positive k with N*k >= M, taken directly as ceil(M/N) instead of
// counting k up (7e8 steps for N = 3 and M near 2^31). Needs N > 0; the
// limits check guarantees that N*k fits.
void find_level(longint &links, longint &k) {
    const stack_frame frame{12};
    if (unit_total <= node_count) {
        k = 1;
    } else {
        k = int_div(unit_total - 1, node_count) + 1;
    }
    links = k * node_count - unit_total;
}

// k less the two links of node i: link i-1 on its left (link N for node 1)
// and link i on its right.
longint compute_node(longint i) {
    const stack_frame frame{12};
    if (i == 1) return level - (link_value[node_count] + link_value[1]);
    if (i == node_count) return level - (link_value[node_count - 1] + link_value[node_count]);
    return level - (link_value[i - 1] + link_value[i]);
}

void program() {
    start_program();
    const stack_frame frame{16};
    read_input();
    const bool refused = unit_total < node_count || node_count < 3;
    if (!refused) check_limits();

    // Created before the answer is decided, so a "NO" run empties it too.
    open_write(std_output, short_string("vorta.out"));
    check_io();
    if (refused) {
        write_text(std_output, short_string("NO"), 0);
        end_line(std_output);
        check_io();
    } else {
        find_level(link_count, level);
        for (loop_index = 1; loop_index <= link_count; ++loop_index) link_value[loop_index] = 1;
        for (loop_index = 1; loop_index <= node_count; ++loop_index)
            node_value[loop_index] = compute_node(loop_index);
        for (loop_index = 1; loop_index <= node_count; ++loop_index) {
            write_number(std_output, node_value[loop_index], 0);
            write_char(std_output, ' ', 0);
            write_number(std_output, link_value[loop_index], 0);
            end_line(std_output);
            check_io();
        }
    }
    close_channel(std_output);
    check_io();
    stop(0);
}

} // namespace vorta_ring
