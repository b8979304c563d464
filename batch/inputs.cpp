#include "batch/inputs.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>

#include "batch/host.h"

namespace batch {

namespace fs = std::filesystem;

namespace {

std::string in_quotes(const std::string &path) {
    return "\"" + path + "\"";
}

struct found_file {
    std::string path, name;
};

struct collection {
    const options &chosen;
    const task_files &task;
    std::vector<found_file> files;
    std::vector<std::string> folders; // walked, for the message when none held an input
};

// The default rule: the task's own input name, or any name ending in .in.
bool taken_from_folder(const collection &all, const std::string &base) {
    if (all.chosen.match) return sys().name_matches(*all.chosen.match, base);
    return base == all.task.input || (base.size() > 3 && base.compare(base.size() - 3, 3, ".in") == 0);
}

// The files under `folder` that the rule takes, by relative name. Hidden
// entries are left out, as a shell's * leaves them out; a link to a folder
// is not followed, so that a walk cannot loop or leave the set.
std::string walk(const std::string &folder, const std::string &relative, collection &all,
                 std::vector<std::string> &names) {
    std::error_code fault;
    std::string here = relative.empty() ? folder : folder + "/" + relative;
    for (fs::directory_iterator entry(here, fault), end; !fault && entry != end; entry.increment(fault)) {
        std::string base = entry->path().filename().string();
        if (base.front() == '.') continue;
        std::string name = relative.empty() ? base : relative + "/" + base;
        std::error_code ignored;
        if (entry->is_symlink(ignored)) {
            if (entry->is_regular_file(ignored) && taken_from_folder(all, base)) names.push_back(name);
        } else if (entry->is_directory(ignored)) {
            std::string deeper = walk(folder, name, all, names);
            if (!deeper.empty()) return deeper;
        } else if (entry->is_regular_file(ignored) && taken_from_folder(all, base)) {
            names.push_back(name);
        }
    }
    if (fault) return "cannot list the folder " + in_quotes(here) + ": " + fault.message();
    return "";
}

// Adds the file or the folder's files at `path`; gives the fault, or "".
std::string add_path(const std::string &path, collection &all) {
    std::error_code fault;
    fs::file_status status = fs::status(path, fault);
    if (fs::is_directory(status)) {
        std::vector<std::string> names;
        std::string folder = path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1) : path;
        std::string problem = walk(folder, "", all, names);
        if (!problem.empty()) return problem;
        // Byte order, whatever the locale.
        std::sort(names.begin(), names.end());
        std::string prefix = folder == "/" ? folder : folder + "/";
        for (const std::string &name : names) all.files.push_back({prefix + name, name});
        all.folders.push_back(path);
        return "";
    }
    if (!fs::exists(status)) return "no such input: " + in_quotes(path);
    if (!fs::is_regular_file(status)) return "not a regular file or folder: " + in_quotes(path);
    all.files.push_back({path, fs::path(path).filename().string()});
    return "";
}

// One path a line; a CR before the LF is the line end of a list made elsewhere.
std::string read_list(std::istream &list, const std::string &list_name, collection &all) {
    std::string line;
    for (size_t number = 1; std::getline(list, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A path ends at a NUL byte for the system: it would name another file.
        if (line.find('\0') != std::string::npos)
            return "line " + std::to_string(number) + " of the list " + list_name + " holds a NUL byte";
        if (line.empty()) continue;
        std::string fault = add_path(line, all);
        if (!fault.empty()) return fault + " (listed in " + list_name + ")";
    }
    if (list.bad()) return "cannot read the list " + list_name;
    return "";
}

std::string gather(collection &all) {
    for (const std::string &path : all.chosen.inputs) {
        std::string fault = add_path(path, all);
        if (!fault.empty()) return fault;
    }
    for (const std::string &list_name : all.chosen.from_lists) {
        std::string fault;
        if (list_name == "-") {
            fault = read_list(std::cin, "standard input", all);
        } else {
            std::ifstream list(list_name, std::ios::binary);
            if (!list.is_open()) return "cannot read the list " + in_quotes(list_name);
            fault = read_list(list, in_quotes(list_name), all);
        }
        if (!fault.empty()) return fault;
    }
    return "";
}

// "no input files: none named train.in or ending in .in in "tests""
std::string nothing_found(const collection &all) {
    std::string rule = all.chosen.match ? "matching " + in_quotes(*all.chosen.match)
                                        : "named " + std::string(all.task.input) + " or ending in .in";
    std::string where;
    for (size_t i = 0; i < all.folders.size(); ++i)
        where += (i == 0 ? "" : i + 1 == all.folders.size() ? " or " : ", ") + in_quotes(all.folders[i]);
    return "no input files: none " + rule + " (hidden ones left out) in " +
           (where.empty() ? "the lists" : where);
}

bool leaves_folder(const std::string &stem) {
    if (stem.empty() || stem.front() == '/' || stem.back() == '/') return true;
    for (size_t start = 0; start <= stem.size();) {
        size_t end = std::min(stem.find('/', start), stem.size());
        std::string part = stem.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return true;
        start = end + 1;
    }
    return false;
}

} // namespace

std::string result_stem(const std::string &name) {
    size_t slash = name.rfind('/');
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = name.rfind('.');
    return dot == std::string::npos || dot <= base ? name : name.substr(0, dot);
}

std::variant<std::vector<input>, std::string> collect_inputs(const options &chosen, const task_files &task) {
    collection all{chosen, task, {}, {}};
    std::string fault = gather(all);
    if (!fault.empty()) return fault;
    if (all.files.empty()) return nothing_found(all);

    std::vector<input> inputs;
    std::set<file_id> seen;
    std::map<std::string, std::string> taken; // result stem -> the input that writes it
    for (const found_file &file : all.files) {
        file_id id;
        if (!sys().is_readable(file.path) || !sys().file_identity(file.path, id))
            return "cannot read the input " + in_quotes(file.path);
        // The same file twice (two spellings, a folder and a file in it) runs once.
        if (!seen.insert(id).second) continue;
        input one{file.path, file.name, result_stem(file.name)};
        if (leaves_folder(one.result_stem))
            return "the input " + in_quotes(file.path) + " has no name to give its results";
        auto [place, added] = taken.emplace(one.result_stem, file.path);
        if (!added)
            return "the inputs " + in_quotes(place->second) + " and " + in_quotes(file.path) +
                   " would both write " + one.result_stem +
                   ".out; rename one or run them in separate batches";
        inputs.push_back(std::move(one));
    }
    return inputs;
}

} // namespace batch
