// A stand-in for train_step in batch_run.exe's test: train.in says how to
// end, so that one program can crash, outlive its time or end with any
// exit code.
#include <windows.h>

#include <fstream>
#include <string>

namespace {

// Ends as Windows ends a program that crashed and has no debugger to go
// to, at once: under Wine a debugger is looked for first, for seconds.
LONG WINAPI end_as_crashed(EXCEPTION_POINTERS *fault) {
    TerminateProcess(GetCurrentProcess(), fault->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

int main() {
    std::ifstream in("train.in", std::ios::binary);
    std::string verb;
    unsigned long number = 0;
    in >> verb >> number;
    if (verb == "crash") {
        SetUnhandledExceptionFilter(end_as_crashed);
        // A write through a null pointer, as a fault of the program would;
        // one the compiler cannot see is null, so that it stays a write.
        int *volatile target = nullptr;
        *target = 1;
    }
    if (verb == "sleep") Sleep(number * 1000);
    if (verb == "exit") ExitProcess(number);
    std::ofstream("train.out", std::ios::binary) << "answer\n";
    return 0;
}
