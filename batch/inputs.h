// The inputs of a batch: the files named, the files of the folders named and
// the paths of the --from lists, each with the name its results take.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "batch/options.h"

namespace batch {

struct input {
    std::string path;        // as the user gave it (or folder/name)
    std::string name;        // the base name, which messages use
    std::string result_stem; // NAME of NAME.out, NAME.stdout, NAME.stderr
};

// The inputs in the order given (a folder's files in name order), or the one
// line that says why the batch cannot run: a missing or unreadable input,
// a name that would leave the results folder, two inputs that would write
// the same result, or none at all.
std::variant<std::vector<input>, std::string> collect_inputs(const options &chosen);

// NAME for an input's base name: the name without its last extension.
std::string result_stem(const std::string &base_name);

} // namespace batch
