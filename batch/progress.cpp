#include "batch/progress.h"

#include <cstdio>

namespace batch {

std::string progress_line(size_t done, size_t total, size_t failures, double elapsed_seconds) {
    constexpr size_t width = 20;
    size_t filled = total == 0 ? width : done * width / total;
    std::string bar(width + 2, '.');
    bar.front() = '[';
    bar.replace(1, filled, filled, '#');
    bar.back() = ']';
    double rate = elapsed_seconds > 0 ? static_cast<double>(done) / elapsed_seconds : 0;
    char text[160];
    if (rate > 0) {
        long left = static_cast<long>(static_cast<double>(total - done) / rate + 0.5);
        std::snprintf(text, sizeof text, "  %zu/%zu  %zu failed  %.1f/s  %ld:%02ld left", done, total,
                      failures, rate, left / 60, left % 60);
    } else {
        std::snprintf(text, sizeof text, "  %zu/%zu  %zu failed", done, total, failures);
    }
    return bar + text;
}

} // namespace batch
