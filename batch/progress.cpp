/*
 * Builds the text of the progress line and leaves the drawing to the caller. The parts are listed
 * with the most important first, then dropped from the end until the rest fits beside a bar.
 */
#include "batch/progress.h"

#include <cstdio>
#include <vector>

namespace batch {

namespace {

constexpr size_t widest_bar = 20;
constexpr size_t narrowest_bar = 5;

std::string bar(size_t done, size_t total, size_t width) {
    // An empty batch shows a full bar and avoids dividing by zero. 120 of 300 at width 20 fills 8
    // cells; `done` must not exceed `total`.
    size_t filled = total == 0 ? width : done * width / total;
    std::string drawn(width + 2, '.');
    drawn.front() = '[';
    drawn.replace(1, filled, filled, '#');
    drawn.back() = ']';
    return drawn;
}

} // namespace

std::string progress_line(const progress_counts &counts, double elapsed_seconds, size_t width) {
    std::vector<std::string> parts{std::to_string(counts.done) + "/" + std::to_string(counts.total),
                                   std::to_string(counts.answers) +
                                       (counts.answers == 1 ? " answer" : " answers"),
                                   std::to_string(counts.error_reports) +
                                       (counts.error_reports == 1 ? " error report" : " error reports"),
                                   std::to_string(counts.no_answer) + " no answer"};
    double rate = elapsed_seconds > 0 ? static_cast<double>(counts.done) / elapsed_seconds : 0;
    if (rate > 0) {
        char text[64];
        std::snprintf(text, sizeof text, "%.1f/s", rate);
        parts.push_back(text);
        // Adding 0.5 rounds to the nearest second: 180 runs left at 85.2/s is 2.1 s, shown as
        // 0:02.
        long left = static_cast<long>(static_cast<double>(counts.total - counts.done) / rate + 0.5);
        std::snprintf(text, sizeof text, "%ld:%02ld left", left / 60, left % 60);
        parts.push_back(text);
    }
    // A width of 0 would wrap around when 1 is taken off.
    size_t room = width > 0 ? width - 1 : 0;
    for (size_t kept = parts.size(); kept > 0; --kept) {
        std::string tail;
        for (size_t i = 0; i < kept; ++i) tail += "  " + parts[i];
        if (widest_bar + 2 + tail.size() <= room) return bar(counts.done, counts.total, widest_bar) + tail;
        if (narrowest_bar + 2 + tail.size() <= room)
            return bar(counts.done, counts.total, room - 2 - tail.size()) + tail;
    }
    // Too narrow for a bar: the count alone, cut to the columns.
    return parts[0].substr(0, room);
}

} // namespace batch
