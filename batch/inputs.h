// The inputs of a batch: the files named, the files found in the folders
// named and the paths of the --from lists, each with the name its results take.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "batch/options.h"
#include "batch/tasks.h"

namespace batch {

struct input {
    std::string path;        // as the user gave it, or folder/relative name
    std::string name;        // relative to the folder it was found in; a file given directly: its base name
    std::string result_stem; // the name without its last extension: STEM of STEM.out, STEM.stdout, ...
};

// The inputs in the order given (a folder's files in byte order of their
// relative names, each file once), or the one line that says why the batch
// cannot run: a missing or unreadable input, a list line holding a NUL byte,
// a name that would leave the results folder, two inputs that would write
// the same result, or none at all.
std::variant<std::vector<input>, std::string> collect_inputs(const options &chosen, const task_files &task);

// STEM for a relative name: the name without the last extension of its last
// part; a part that begins with its only dot keeps it.
std::string result_stem(const std::string &name);

} // namespace batch
