// Writes the agreement's shared inputs, one encoded line each, in their
// order, so that the browser tests give the page the same inputs whose
// native bytes the reference holds.
#include <cstdio>

#include "tests/agreement/agreement.h"

int main() {
    for (const auto &shared : agreement::shared_inputs()) {
        std::string line = test_support::encode_input(shared.input) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
