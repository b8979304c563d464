#include "batch/inputs.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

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
    std::string here = relative.empty() ? folder : folder + "/" + relative, fault;
    std::vector<folder_entry> entries;
    if (!sys().list_folder(here, entries, fault))
        return "cannot list the folder " + in_quotes(here) + ": " + fault;
    for (const folder_entry &entry : entries) {
        if (entry.name.front() == '.') continue;
        std::string name = relative.empty() ? entry.name : relative + "/" + entry.name;
        if (entry.kind == file_kind::folder && !entry.link) {
            std::string deeper = walk(folder, name, all, names);
            if (!deeper.empty()) return deeper;
        } else if (entry.kind == file_kind::regular && taken_from_folder(all, entry.name)) {
            names.push_back(name);
        }
    }
    return "";
}

// Adds the file or the folder's files at `path`; gives the fault, or "".
std::string add_path(const std::string &path, collection &all) {
    std::string fault;
    file_kind kind = sys().kind_of(path, true, fault);
    if (kind == file_kind::folder) {
        std::vector<std::string> names;
        std::string folder = path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1) : path;
        std::string problem = walk(folder, "", all, names);
        if (!problem.empty()) return problem;
        // Byte order, whatever the locale.
        std::sort(names.begin(), names.end());
        std::string prefix = folder == "/" ? folder : folder + "/";
        for (const std::string &name : names) all.files.push_back({sys().native_path(prefix + name), name});
        all.folders.push_back(path);
        return "";
    }
    if (kind == file_kind::missing) return "no such input: " + in_quotes(path);
    if (!fault.empty()) return "cannot read the input " + in_quotes(path) + ": " + fault;
    if (kind != file_kind::regular) return "not a regular file or folder: " + in_quotes(path);
    all.files.push_back({sys().native_path(path), fs::path(path).filename().string()});
    return "";
}

// One path a line; a CR before the LF is the line end of a list made elsewhere.
std::string read_list(const std::string &list, const std::string &list_name, collection &all) {
    std::istringstream lines(list);
    std::string line;
    for (size_t number = 1; std::getline(lines, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A path ends at a NUL byte for the system: it would name another file.
        if (line.find('\0') != std::string::npos)
            return "line " + std::to_string(number) + " of the list " + list_name + " holds a NUL byte";
        if (line.empty()) continue;
        std::string fault = add_path(line, all);
        if (!fault.empty()) return fault + " (listed in " + list_name + ")";
    }
    return "";
}

std::string gather(collection &all) {
    for (const std::string &path : all.chosen.inputs) {
        std::string fault = add_path(path, all);
        if (!fault.empty()) return fault;
    }
    for (const std::string &list_name : all.chosen.from_lists) {
        std::string name = list_name == "-" ? "standard input" : in_quotes(list_name), list, fault;
        // Standard input is "" to the host.
        if (!sys().read_file(
                list_name == "-" ? "" : list_name, [&](std::string_view bytes) { list += bytes; }, fault))
            return "cannot read the list " + name;
        fault = read_list(list, name, all);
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
