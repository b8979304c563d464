// The extended arithmetic of this build gives the native build's results,
// operation for operation, on a few million operands of each kind.
#include <gtest/gtest.h>

#include "tests/agreement/agreement.h"
#include "tests/agreement/arithmetic_digest.h"

namespace {

using namespace agreement;

class ArithmeticDigest : public testing::TestWithParam<arithmetic_kind> {};

TEST_P(ArithmeticDigest, SameAsTheNativeBuild) {
    const auto &kind = GetParam();
    const reference native = read_reference();
    auto want = native.find(std::string("arithmetic ") + kind.name);
    ASSERT_NE(want, native.end()) << "the reference has no digest of " << kind.name
                                  << "; regenerate: " << regenerate_command;
    EXPECT_EQ(test_support::hex64(kind.digest()), want->second)
        << kind.name << " differs from the native build (after an intended change in the native build: "
        << regenerate_command << ")";
}

INSTANTIATE_TEST_SUITE_P(Kinds, ArithmeticDigest, testing::ValuesIn(arithmetic_kinds()),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
