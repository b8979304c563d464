// --merge: the results folders of the parts of a sharded batch joined into
// one, as the batch of the whole set would have left it.
#pragma once

#include <string>
#include <vector>

namespace batch {

// Joins `parts` into `folder` and gives the exit status the whole batch
// would have given; 2, with the line that says why, when the parts overlap,
// disagree on the set, come from different programs or miss an input.
int merge_parts(const std::vector<std::string> &parts, const std::string &folder);

} // namespace batch
