// Writes the agreement reference from the native build: first the inputs that
// the test suite gave the programs (recorded into a folder while the suite
// ran), then the digest of every program's run on every shared input and of
// every kind of arithmetic. Run by the target agreement_reference, after the
// whole suite, the x87 comparison included, has passed.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <set>
#include <string>

#include "tests/agreement/agreement.h"
#include "tests/agreement/arithmetic_digest.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
constexpr bool native_gcc_build = true;
#else
constexpr bool native_gcc_build = false;
#endif

int main(int argc, char **argv) {
    if (!native_gcc_build) {
        std::fprintf(stderr, "the reference comes from the native GCC build on x86-64, where the x87 "
                             "comparison runs\n");
        return 1;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s RECORDED-INPUTS-FOLDER\n", argv[0]);
        return 2;
    }
    try {
        namespace fs = std::filesystem;
        std::set<std::string> recorded;
        for (const auto &entry : fs::directory_iterator(argv[1]))
            if (entry.path().extension().empty()) {
                std::string line = test_support::read_file(entry.path());
                while (!line.empty() && line.back() == '\n') line.pop_back();
                recorded.insert(line);
            }
        if (recorded.empty()) throw std::runtime_error(std::string("no inputs recorded in ") + argv[1]);
        agreement::write_suite_lines({recorded.begin(), recorded.end()});

        agreement::reference entries;
        auto inputs = agreement::shared_inputs();
        for (const auto &shared : inputs)
            for (const auto &program : test_support::programs_of(shared.input.task)) {
                auto run = test_support::run_program(program, shared.input.files);
                entries[agreement::program_entry(program, shared)] =
                    test_support::hex64(agreement::outcome_digest(run));
            }
        for (const auto &kind : agreement::arithmetic_kinds())
            entries[std::string("arithmetic ") + kind.name] = test_support::hex64(kind.digest());
        agreement::write_reference(entries);
        std::printf("agreement reference: %zu suite inputs, %zu shared inputs, %zu entries\n",
                    recorded.size(), inputs.size(), entries.size());
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
