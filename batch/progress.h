// The one-line progress bar on a terminal.
#pragma once

#include <string>

namespace batch {

// "[#######.............]  120/300  3 failed  85.2/s  0:02 left", to be drawn
// over the previous one.
std::string progress_line(size_t done, size_t total, size_t failures, double elapsed_seconds);

} // namespace batch
