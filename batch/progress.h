// The one-line progress bar on a terminal.
#pragma once

#include <string>

namespace batch {

struct progress_counts {
    size_t done = 0, total = 0;
    size_t answers = 0, error_reports = 0, no_answer = 0;
};

// "[#######.............]  120/300  110 answers  8 error reports  2 no answer
// 85.2/s  0:02 left", to be drawn over the previous one: at most `width` - 1
// columns, so that a terminal never wraps it, the parts at the end left out
// first and the bar shortened when the columns are few.
std::string progress_line(const progress_counts &counts, double elapsed_seconds, size_t width);

} // namespace batch
