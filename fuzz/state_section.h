// The globals of a program built into a fuzz target, put in two sections of
// their own by the pragma below, which program_fuzz.cpp opens before the
// program's source and closes after it: the target puts them back as they
// were at start-up before each input, so a run inside the fuzzing process
// starts as a fresh process would. The library needs none of this, as
// start_program resets its state.
#pragma clang section bss = "textio_fuzz_bss" data = "textio_fuzz_data"
