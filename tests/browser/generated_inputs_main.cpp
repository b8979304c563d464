// Writes the generated part of the agreement's shared inputs, one encoded
// line each, in their order; the browser tests add the examples and the
// suite's inputs from the source tree, as the agreement does.
#include <cstdio>
#include <string>

#include "tests/agreement/generated_inputs.h"

int main() {
    for (const auto &generated : agreement::shared_generated_inputs()) {
        std::string line = test_support::encode_input(generated.input) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
