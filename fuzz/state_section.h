// Program-wide variables of every translation unit that includes this go to
// two sections of their own, so that a fuzz target can put all of them back
// as they were at start-up before each input: a run inside the fuzzing
// process then starts as a fresh process would.
#pragma clang section bss = "textio_fuzz_bss" data = "textio_fuzz_data"
