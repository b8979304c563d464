// A program of the library on its standard streams alone, for the tests of
// the standard handles: it reads a number from standard input (0 where there
// is none) and writes it to standard output.
#include "textio/textio.h"

using namespace textio;

int main() {
    start_program();
    const longint number = read_number(std_input);
    end_read(std_input);
    check_io();
    write_number(std_output, number, 0);
    end_line(std_output);
    check_io();
    stop(0);
}
