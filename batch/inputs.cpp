#include "batch/inputs.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include "batch/host.h"

namespace batch {

namespace fs = std::filesystem;

namespace {

std::string in_quotes(const std::string &path) {
    return "\"" + path + "\"";
}

// Adds the file or the folder's files at `path`; gives the fault, or "".
std::string add_path(const std::string &path, const options &chosen, std::vector<std::string> &files) {
    std::error_code fault;
    fs::file_status status = fs::status(path, fault);
    if (fs::is_directory(status)) {
        std::vector<std::string> names;
        for (fs::directory_iterator entry(path, fault), end; !fault && entry != end; entry.increment(fault)) {
            std::string name = entry->path().filename().string();
            std::error_code ignored;
            // Hidden files are left out, as a shell's * leaves them out.
            if (name.front() == '.' || !entry->is_regular_file(ignored)) continue;
            if (chosen.match && !sys().name_matches(*chosen.match, name)) continue;
            names.push_back(name);
        }
        if (fault) return "cannot list the folder " + in_quotes(path) + ": " + fault.message();
        std::sort(names.begin(), names.end());
        std::string folder = path.back() == '/' ? path : path + "/";
        for (const std::string &name : names) files.push_back(folder + name);
        return "";
    }
    if (!fs::exists(status)) return "no such input: " + in_quotes(path);
    if (!fs::is_regular_file(status)) return "not a regular file or folder: " + in_quotes(path);
    files.push_back(path);
    return "";
}

// One path a line; a CR before the LF is the line end of a list made elsewhere.
std::string read_list(std::istream &list, const std::string &list_name, const options &chosen,
                      std::vector<std::string> &files) {
    std::string line;
    while (std::getline(list, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::string fault = add_path(line, chosen, files);
        if (!fault.empty()) return fault + " (listed in " + list_name + ")";
    }
    if (list.bad()) return "cannot read the list " + list_name;
    return "";
}

} // namespace

std::string result_stem(const std::string &base_name) {
    size_t dot = base_name.rfind('.');
    return dot == 0 || dot == std::string::npos ? base_name : base_name.substr(0, dot);
}

std::variant<std::vector<input>, std::string> collect_inputs(const options &chosen) {
    std::vector<std::string> files;
    for (const std::string &path : chosen.inputs) {
        std::string fault = add_path(path, chosen, files);
        if (!fault.empty()) return fault;
    }
    for (const std::string &list_name : chosen.from_lists) {
        std::string fault;
        if (list_name == "-") {
            fault = read_list(std::cin, "standard input", chosen, files);
        } else {
            std::ifstream list(list_name, std::ios::binary);
            if (!list.is_open()) return "cannot read the list " + in_quotes(list_name);
            fault = read_list(list, in_quotes(list_name), chosen, files);
        }
        if (!fault.empty()) return fault;
    }
    if (files.empty()) return "no input files (an empty folder, or --match took none)";

    std::vector<input> inputs;
    std::map<std::string, std::string> taken; // result stem -> the input that writes it
    for (const std::string &path : files) {
        input one{path, fs::path(path).filename().string(), ""};
        one.result_stem = result_stem(one.name);
        // A stem is a base name, so it has no '/'; these would still name
        // something other than a file of the results folder.
        if (one.result_stem.empty() || one.result_stem == "." || one.result_stem == ".." ||
            one.result_stem.find('/') != std::string::npos)
            return "the input " + in_quotes(path) + " has no name to give its results";
        auto [place, added] = taken.emplace(one.result_stem, path);
        if (!added)
            return "the inputs " + in_quotes(place->second) + " and " + in_quotes(path) +
                   " would both write " + one.result_stem +
                   ".out; rename one or run them in separate batches";
        if (!sys().is_readable(path)) return "cannot read the input " + in_quotes(path);
        inputs.push_back(std::move(one));
    }
    return inputs;
}

} // namespace batch
