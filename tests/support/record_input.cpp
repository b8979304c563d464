// Keeping the inputs that the tests give the programs, beside the runner that
// gives them: a build whose tests cannot start a program has neither.
#include "tests/support/input_record.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace test_support {

void record_input(const std::string &program, const std::map<std::string, std::string> &files) {
    const char *folder = std::getenv("TEXTIO_RECORD_INPUTS");
    if (folder == nullptr || *folder == '\0') return;
    // Other programs (copies with a fault shim, say) run the same inputs differently.
    auto programs = programs_of(task_of(program));
    if (std::find(programs.begin(), programs.end(), program) == programs.end()) return;
    std::string line = encode_input({task_of(program), files});
    // Inputs this large test sizes, not agreement; the shared corpus stays small.
    constexpr size_t largest_kept = 64 * 1024;
    if (line.size() > largest_kept) return;
    std::string path = std::string(folder) + "/" + hex64(text_hash(line));
    // Test programs record side by side: each writes its own file, then renames.
    std::string partial = path + "." + std::to_string(getpid());
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << line << '\n';
    }
    std::rename(partial.c_str(), path.c_str());
}

} // namespace test_support
