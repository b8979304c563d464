// kesmo_flood: reads a 41 x 45 grid of colours 1 to 6 and writes the colour
// that, painted over the region of the top-left cell, reaches the most cells.
// Both the painting and the counting step only right and down.
#include <array>
#include <cstdint>

#include "textio/textio.h"

namespace kesmo_flood {

using namespace textio;

constexpr integer rows = 41;
constexpr integer columns = 45;
constexpr uint16_t cells = rows * columns; // 1845

// Cell (r, c), both from 1, is element (r - 1) * 45 + (c - 1).
using colour_grid = std::array<int8_t, cells>;
constexpr uint16_t cell(integer r, integer c) {
    return static_cast<uint16_t>((r - 1) * columns + (c - 1));
}

colour_grid grid;
int64_t skipped_bytes; // read and skipped as no colour, line ends aside (a file may hold more than 2^31)
integer corner_colour;
integer best_count;
integer answer;

// The context of one score_colour call, shared by both traversals.
struct scoring {
    integer colour;
    colour_grid work_grid;
    integer counter;
};

// The file ended before cell (r, c) was found. Where bytes were skipped, the
// file may look complete to the person, so the count says what happened.
[[noreturn]] void refuse_short_grid(integer r, integer c, location where = location::here()) {
    const stack_frame frame{sizeof(message) + 8};
    message what;
    if (skipped_bytes == 0) {
        what.append("the file ends after ")
            .append_number(cell(r, c))
            .append(" of the 1845 cells (characters \"1\" to \"6\") that the grid needs");
    } else {
        what.append("the file holds only ")
            .append_number(cell(r, c))
            .append(" of the 1845 cells (characters \"1\" to \"6\") that the grid needs; ")
            .append_number(skipped_bytes)
            .append(skipped_bytes == 1 ? " byte that is no colour (line ends aside) was skipped"
                                       : " bytes that are no colour (line ends aside) were skipped");
    }
    stop_with_error(100, file_of(std_input), what, where);
}

// Accepts the first 1845 characters "1" to "6" of the file, wherever they stand.
void read_grid() {
    const stack_frame frame{16};
    open_read(std_input, short_string("kesmo.in"));
    check_io();
    for (integer r = 1; r <= rows; ++r) {
        for (integer c = 1; c <= columns; ++c) {
            char ch;
            do {
                ch = read_char(std_input);
                end_read(std_input);
                check_io();
                // At the end of the file no character can be accepted any
                // more; a 26 that the file holds is skipped like any other.
                if (ch == end_of_file_char && reached_end_of_file(std_input)) refuse_short_grid(r, c);
                if ((ch < '1' || ch > '6') && ch != '\r' && ch != '\n') ++skipped_bytes;
            } while (ch < '1' || ch > '6');
            integer error_position;
            grid[cell(r, c)] = static_cast<int8_t>(parse_integer(char_text(ch), error_position));
        }
    }
}

// Repaints the cells of corner_colour reachable by steps right and down.
void recolour_region(scoring &context, integer r, integer c) {
    const stack_frame frame{12};
    if (context.work_grid[cell(r, c)] != corner_colour) return;
    context.work_grid[cell(r, c)] = static_cast<int8_t>(context.colour);
    if (c < columns) recolour_region(context, r, static_cast<integer>(c + 1));
    if (r < rows) recolour_region(context, static_cast<integer>(r + 1), c);
}

// Counts the cells of the candidate colour reachable by steps right and
// down, clearing each counted cell so that it counts once.
void count_region(scoring &context, integer r, integer c) {
    const stack_frame frame{12};
    if (r > rows || c > columns) return;
    if (context.work_grid[cell(r, c)] != context.colour) return;
    ++context.counter;
    context.work_grid[cell(r, c)] = 0;
    count_region(context, r, static_cast<integer>(c + 1));
    count_region(context, static_cast<integer>(r + 1), c);
}

integer score_colour(integer colour) {
    const stack_frame frame{cells + 16};
    scoring context;
    context.colour = colour;
    copy_block(grid.data(), context.work_grid.data(), cells);
    context.counter = 0;
    recolour_region(context, 1, 1);
    count_region(context, 1, 1);
    return context.counter;
}

void write_answer() {
    const stack_frame frame{8};
    open_write(std_output, short_string("kesmo.out"));
    check_io();
    write_number(std_output, answer, 0);
    end_line(std_output);
    check_io();
    close_channel(std_output);
    check_io();
}

// Equal scores keep the smaller colour; every score is at least 1.
void choose_colour() {
    const stack_frame frame{8};
    best_count = 0;
    corner_colour = grid[cell(1, 1)];
    for (integer k = 1; k <= 6; ++k) {
        if (k == grid[cell(1, 1)] || k == grid[cell(rows, columns)]) continue;
        integer n = score_colour(k);
        if (n > best_count) {
            best_count = n;
            answer = k;
        }
    }
}

void program() {
    start_program();
    const stack_frame frame{16};
    read_grid();
    choose_colour();
    write_answer();
    stop(0);
}

} // namespace kesmo_flood
