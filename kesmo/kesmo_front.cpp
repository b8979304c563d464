// kesmo_front: reads a 41 x 45 grid line by line and writes the colour of a
// cell found by a diagonal scan from the top-left corner, or a fallback.
#include <array>
#include <cstdint>

#include "textio/textio.h"

namespace kesmo_front {

using namespace textio;

constexpr integer rows = 41;
constexpr integer columns = 45;
constexpr uint16_t cells = rows * columns;
constexpr integer last_stage = 44;

constexpr uint16_t cell(integer r, integer c) {
    return static_cast<uint16_t>((r - 1) * columns + (c - 1));
}

std::array<uint8_t, cells> grid;
integer corner_colour;
integer far_colour;
bool found;
uint8_t chosen_colour;
integer stage;
integer first_row;
integer first_column;
text_channel input_channel;

// The data ends before line r of the grid: it and the lines after it read as
// empty lines. Told once.
void warn_short_grid(integer r) {
    const stack_frame frame{sizeof(message) + 8};
    message what;
    if (r == 1) {
        what.append("the file holds no line of the grid, so all 41 read as empty lines and every cell as 0");
    } else {
        what.append("the grid has only ")
            .append_number(r - 1)
            .append(" of its 41 lines before the data ends; the other ")
            .append_number(rows - r + 1)
            .append(" read as empty lines, so their cells are 0");
    }
    warn(warning::missing_lines, file_of(input_channel), what);
}

// Line r gives row r and character c gives cell (r, c): a digit its value,
// anything else, or a position past the line's end, 0.
void read_grid() {
    const stack_frame frame{2 * 256 + 16};
    open_read(input_channel, short_string("kesmo.in"));
    check_io();
    for (integer r = 1; r <= rows; ++r) {
        if (end_of_data(input_channel) && io_result == 0) warn_short_grid(r);
        short_string line;
        read_line(input_channel, line, 255);
        end_read_line(input_channel);
        check_io();
        for (integer c = 1; c <= columns; ++c) {
            short_string digit;
            store_text(digit, 255, substring(line, c, 1));
            integer error_position;
            grid[cell(r, c)] = static_cast<uint8_t>(parse_integer(digit, error_position));
        }
    }
}

bool qualifies(integer row, integer column) {
    const stack_frame frame{8};
    if (grid[cell(row, column)] == corner_colour || grid[cell(row, column)] == far_colour) return false;
    chosen_colour = grid[cell(row, column)];
    return true;
}

// Every call creates "kesmo.out" anew, holding only this colour.
void write_answer(uint8_t colour) {
    const stack_frame frame{sizeof(text_channel) + 8};
    text_channel output_channel;
    open_write(output_channel, short_string("kesmo.out"));
    check_io();
    write_number(output_channel, colour, 0);
    end_line(output_channel);
    check_io();
    close_channel(output_channel);
    check_io();
}

// The band of a stage widens to the left by 0, 1, 3, 6, 10, 15 or 21 columns.
integer stage_first_column(integer s) {
    const stack_frame frame{8};
    integer column = s;
    for (integer step = 1, threshold = 10; step <= 6; ++step, threshold = static_cast<integer>(threshold + 5))
        if (s > threshold) column = static_cast<integer>(column - step);
    return column;
}

// Every qualifying cell of the deciding stage writes the answer again.
void scan_diagonal() {
    const stack_frame frame{16};
    corner_colour = grid[cell(1, 1)];
    far_colour = grid[cell(rows, columns)];
    found = false;
    stage = 1;
    // found is tested between stages only: a stage once begun runs to its end.
    while (stage < last_stage + 1 && !found) {
        first_row = stage > rows - 1 ? static_cast<integer>(rows - 1) : stage;
        first_column = stage_first_column(stage);
        for (integer row = first_row; row <= first_row + 1; ++row) {
            for (integer column = first_column; column <= stage + 1; ++column) {
                if (qualifies(row, column)) {
                    found = true;
                    write_answer(chosen_colour);
                }
            }
        }
        ++stage;
    }
    if (!found) {
        uint8_t fallback = 1;
        while (fallback == corner_colour || fallback == far_colour) ++fallback;
        write_answer(fallback);
    }
}

void program() {
    start_program();
    const stack_frame frame{16};
    read_grid();
    scan_diagonal();
    stop(0);
}

} // namespace kesmo_front
