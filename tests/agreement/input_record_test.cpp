// The one-line form of a program input: what is kept comes back byte for byte.
#include <gtest/gtest.h>

#include "tests/support/input_record.h"

namespace {

using test_support::decode_input;
using test_support::encode_input;
using test_support::program_input;

TEST(InputRecord, EveryByteComesBack) {
    std::string every_byte;
    for (int c = 0; c < 256; ++c) every_byte += static_cast<char>(c);
    const program_input inputs[] = {
        {"kesmo", {{"kesmo.in", every_byte}}},
        {"vorta", {{"vorta.in", "3 4\r\n"}, {"vorta.out", "old\r\n"}, {"empty", ""}}},
        {"train", {}},
    };
    for (const auto &input : inputs) {
        std::string line = encode_input(input);
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
        auto back = decode_input(line);
        ASSERT_TRUE(back.has_value()) << line;
        EXPECT_EQ(back->task, input.task);
        EXPECT_EQ(back->files, input.files) << line;
    }
}

TEST(InputRecord, MalformedLinesAreRefused) {
    const char *lines[] = {
        "",                        // no task
        "vorta vorta.in",          // a name without contents
        "vorta vorta.in \"3 4",    // unclosed quotes
        "vorta vorta.in \"\\q\"",  // an unknown escape
        "vorta vorta.in \"\\x4\"", // half an escaped byte
        "vorta vorta.in 3",        // contents not quoted
        "vorta  vorta.in \"3\"",   // two blanks
    };
    for (const char *line : lines) EXPECT_FALSE(decode_input(line).has_value()) << line;
}

} // namespace
