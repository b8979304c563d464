// A program that reaches into the library: its build must fail, as the
// internal header is on no include path a program has.
#include "textio/channel_internal.h"
#include "textio/textio.h"

int main() {
    textio::start_program();
    textio::set_result(162, textio::std_input);
    textio::check_io();
}
