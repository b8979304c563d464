// The tests' main where a function runs in a fresh start of the test program
// (child_process.h): such a start runs that function and nothing else.
#include <gtest/gtest.h>

#include "tests/support/child_process.h"

int main(int argc, char **argv) {
    test_support::run_child_if_asked(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
