// The main of every program, built into each with TEXTIO_PROGRAM naming it:
// a program's source holds its algorithm alone, in the namespace of its
// name, whose program() is the whole run, from start_program to stop.
#include "textio/textio.h"

#ifndef TEXTIO_PROGRAM
#error "TEXTIO_PROGRAM names the namespace of the program that this main starts"
#endif

namespace TEXTIO_PROGRAM {
void program();
}

// The programs take no arguments; their count is given before the run
// starts, so that the run can say they are ignored.
int main(int argc, char **) {
    textio::note_arguments(argc - 1);
    TEXTIO_PROGRAM::program();
}
