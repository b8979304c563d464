// mean: reads a count and then that many whole numbers from standard input
// and writes their mean, with three decimals, to standard output.
#include "textio/reals.h"
#include "textio/textio.h"

using namespace textio;

longint count;
real total; // a six-byte real: every assignment rounds to 40 significant bits

int main() {
    start_program();
    start_reals();
    count = read_number(std_input);
    end_read(std_input);
    check_io();
    for (longint i = 1; i <= count; ++i) {
        const longint number = read_number(std_input);
        end_read(std_input);
        check_io();
        total = total + number;
    }
    // No numbers make 0 / 0, which stops the run with run-time error 207.
    write_real(std_output, total / count, 0, 3);
    end_line(std_output);
    check_io();
    // Writes out what std_output still holds; returning from main would lose it.
    stop(0);
}
