// batch_run's memory: what it keeps per input, measured as the growth of
// its peak between a small batch and one of 20,000 inputs more, and a run
// whose streams are longer than a run keeps. The peak is that of its
// largest process (the main process or a worker; the stand-in program's
// own is small), which the system gives for the children this test reaped.
#include <sys/resource.h>

#include "batch/tests/batch_fixture.h"

namespace batch_test {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
constexpr bool sanitized = __has_feature(address_sanitizer);
#else
constexpr bool sanitized = false;
#endif

// The largest peak of every child reaped so far, in bytes.
long long peak_of_children() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<long long>(usage.ru_maxrss) * 1024;
}

TEST_F(BatchRun, MemoryGrowsByAFewDozenBytesAnInputAndNotWithTheStreams) {
    // The sanitizers' own bookkeeping grows with every allocation made and freed.
    if (sanitized) GTEST_SKIP() << "memory is not measured under the sanitizers";
    auto set_of = [&](const std::string &folder, int count) {
        // Folders of a thousand, as a real test set spreads its inputs.
        for (int i = 0; i < count; ++i)
            put(folder + "/" + std::to_string(i / 1000) + "/" + std::to_string(i) + ".in",
                std::to_string(i % 30) + "\r\n2\r\n5 4\r\n5 2\r\n");
    };
    // train_step beside batch_run runs inside its workers: enough inputs that
    // a few dozen bytes each stand out of the peak's noise, in a second.
    constexpr int small = 1000, more = 20000;
    set_of("small", small);
    set_of("large", small + more);
    batch_result run = batch({"train_step", "small", "-o", "small_results", "-q", "-j", "4"});
    ASSERT_EQ(run.status, 0) << run.err;
    long long small_peak = peak_of_children();
    run = batch({"train_step", "large", "-o", "large_results", "-q", "-j", "4", "--junit", "large.xml"});
    ASSERT_EQ(run.status, 0) << run.err;
    long long large_peak = peak_of_children();
    // An input's relative name and 16 bytes, the place of its record on
    // disk, and the checks' and the journal's places: some 35 bytes here; a
    // record held in memory and a path kept whole gave 100.
    EXPECT_LT((large_peak - small_peak) / more, 60) << small_peak << " then " << large_peak;

    // 20 MB on each stream: what is kept of them (16 MiB each) is never held whole.
    put("flood/flood.in", "flood 20000000");
    run = batch({FAKE_PROGRAM, "flood", "-o", "flood_results", "-q"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(fs::file_size(at("flood_results/flood.stdout")), 16u << 20);
    EXPECT_EQ(read_report(at("flood_results/report.csv"))[0].at("report"), std::string(99, 'x'));
    EXPECT_LT(peak_of_children(), 12 << 20);
}

} // namespace
} // namespace batch_test
