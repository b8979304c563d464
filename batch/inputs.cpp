#include "batch/inputs.h"

#include <algorithm>
#include <cstdint>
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

struct collection {
    const options &chosen;
    const task_files &task;
    input_list files;                 // as found, before the same file met twice is left out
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
std::string walk(const std::string &folder, const std::string &relative, collection &all) {
    std::string here = relative.empty() ? folder : folder + "/" + relative, fault;
    std::vector<folder_entry> entries;
    if (!sys().list_folder(here, entries, fault))
        return "cannot list the folder " + in_quotes(here) + ": " + fault;
    for (const folder_entry &entry : entries) {
        if (entry.name.front() == '.') continue;
        std::string name = relative.empty() ? entry.name : relative + "/" + entry.name;
        if (entry.kind == file_kind::folder && !entry.link) {
            std::string deeper = walk(folder, name, all);
            if (!deeper.empty()) return deeper;
        } else if (entry.kind == file_kind::regular && taken_from_folder(all, entry.name) &&
                   !all.files.push_back_found(name)) {
            return "the name of the input " + in_quotes(here + "/" + entry.name) + " is too long";
        }
    }
    return "";
}

// Adds the file or the folder's files at `path`; gives the fault, or "".
std::string add_path(const std::string &path, collection &all) {
    std::string fault;
    file_kind kind = sys().kind_of(path, true, fault);
    if (kind == file_kind::folder) {
        std::string folder = path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1) : path;
        if (!all.files.add_folder(sys().native_path(folder == "/" ? folder : folder + "/")))
            return "the path " + in_quotes(path) + " is too long";
        size_t first = all.files.size();
        std::string problem = walk(folder, "", all);
        if (!problem.empty()) return problem;
        // Byte order, whatever the locale.
        all.files.sort_from(first);
        all.folders.push_back(path);
        return "";
    }
    if (kind == file_kind::missing) return "no such input: " + in_quotes(path);
    if (!fault.empty()) return "cannot read the input " + in_quotes(path) + ": " + fault;
    if (kind != file_kind::regular) return "not a regular file or folder: " + in_quotes(path);
    all.files.push_back({sys().native_path(path), fs::path(path).filename().string(), ""});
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

// Where the same file was met before: by input, the first input that is
// that file, or the input itself. Inputs that cannot be read stay themselves.
// A file in 16 bytes (its device by number among the few seen), for a million.
std::vector<uint32_t> first_of_each_file(const input_list &files, std::vector<bool> &readable) {
    struct seen_file {
        unsigned long long inode;
        uint32_t device, input;
        auto operator<=>(const seen_file &) const = default;
    };
    std::vector<unsigned long long> devices;
    std::vector<seen_file> seen;
    seen.reserve(files.size());
    readable.assign(files.size(), false);
    for (size_t i = 0; i < files.size(); ++i) {
        file_id id;
        std::string path = files.path(i);
        if (!sys().is_readable(path) || !sys().file_identity(path, id)) continue;
        readable[i] = true;
        size_t device = std::find(devices.begin(), devices.end(), id.device) - devices.begin();
        if (device == devices.size()) devices.push_back(id.device);
        seen.push_back({id.inode, static_cast<uint32_t>(device), static_cast<uint32_t>(i)});
    }
    std::sort(seen.begin(), seen.end());
    std::vector<uint32_t> first(files.size());
    for (size_t i = 0; i < files.size(); ++i) first[i] = static_cast<uint32_t>(i);
    for (size_t k = 1; k < seen.size(); ++k)
        if (seen[k].inode == seen[k - 1].inode && seen[k].device == seen[k - 1].device)
            first[seen[k].input] = first[seen[k - 1].input];
    return first;
}

// By input, the first input before it whose results take the same name, or
// the input itself; inputs met before as another name stay out of it.
std::vector<uint32_t> first_of_each_stem(const input_list &files, const std::vector<uint32_t> &first_file) {
    std::vector<uint32_t> order;
    for (size_t i = 0; i < files.size(); ++i)
        if (first_file[i] == i) order.push_back(static_cast<uint32_t>(i));
    auto stem = [&](size_t i) { return stem_of(files.name(i)); };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return stem(a) < stem(b); });
    std::vector<uint32_t> first(files.size());
    for (size_t i = 0; i < files.size(); ++i) first[i] = static_cast<uint32_t>(i);
    for (size_t k = 1; k < order.size(); ++k)
        if (stem(order[k]) == stem(order[k - 1])) first[order[k]] = first[order[k - 1]];
    return first;
}

} // namespace

std::string_view stem_of(std::string_view name) {
    size_t slash = name.rfind('/');
    size_t base = slash == std::string_view::npos ? 0 : slash + 1;
    size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot <= base ? name : name.substr(0, dot);
}

std::string result_stem(const std::string &name) {
    return std::string(stem_of(name));
}

std::string input_list::path(size_t i) const {
    const entry &at = entries_[i];
    if ((at.path_size & in_folder) == 0) return {at.bytes, at.path_size};
    return bytes_->folders[at.path_size & ~in_folder] + sys().native_path(std::string(name(i)));
}

std::string_view input_list::name(size_t i) const {
    const entry &at = entries_[i];
    if ((at.path_size & in_folder) != 0) return {at.bytes, at.name_size};
    if ((at.name_size & name_apart) != 0) return {at.bytes + at.path_size, at.name_size & ~name_apart};
    return {at.bytes + at.path_size - at.name_size, at.name_size};
}

input input_list::operator[](size_t i) const {
    std::string_view name = this->name(i);
    return {path(i), std::string(name), std::string(stem_of(name))};
}

bool input_list::push_back(const input &one) {
    if (one.path.size() >= name_apart || one.name.size() >= name_apart) return false;
    // A path that is a folder's followed by the name, as a folder's files
    // are, keeps the name alone; the folder of the input before is most
    // often this one's too.
    size_t folder_size = one.path.size() - std::min(one.path.size(), one.name.size());
    std::string_view folder(one.path.data(), folder_size);
    if (!one.name.empty() && folder_size != 0 &&
        one.path.substr(folder_size) == sys().native_path(one.name) &&
        ((!bytes_->folders.empty() && bytes_->folders.back() == folder) || add_folder(std::string(folder))))
        return push_back_found(one.name);
    bool suffix = one.path.ends_with(one.name);
    std::string_view kept = bytes_->store.keep(suffix ? one.path : one.path + one.name);
    entries_.push_back({kept.data(), static_cast<uint32_t>(one.path.size()),
                        static_cast<uint32_t>(one.name.size()) | (suffix ? 0 : name_apart)});
    return true;
}

bool input_list::add_folder(const std::string &prefix) {
    if (prefix.size() >= name_apart || bytes_->folders.size() >= in_folder) return false;
    bytes_->folders.push_back(prefix);
    return true;
}

bool input_list::push_back_found(std::string_view name) {
    const std::string &folder = bytes_->folders.back();
    if (name.size() >= name_apart || folder.size() + name.size() >= name_apart) return false;
    entries_.push_back({bytes_->store.keep(name).data(),
                        static_cast<uint32_t>(bytes_->folders.size() - 1) | in_folder,
                        static_cast<uint32_t>(name.size())});
    return true;
}

void input_list::sort_from(size_t first) {
    auto name_of = [](const entry &at) { return std::string_view(at.bytes, at.name_size); };
    std::sort(entries_.begin() + static_cast<std::ptrdiff_t>(first), entries_.end(),
              [&](const entry &one, const entry &other) { return name_of(one) < name_of(other); });
}

void input_list::keep_only(const std::vector<bool> &keep) {
    size_t kept = 0;
    for (size_t i = 0; i < entries_.size(); ++i)
        if (keep[i]) entries_[kept++] = entries_[i];
    entries_.resize(kept);
}

std::variant<input_list, std::string> collect_inputs(const options &chosen, const task_files &task) {
    collection all{chosen, task, {}, {}};
    std::string fault = gather(all);
    if (!fault.empty()) return fault;
    if (all.files.empty()) return nothing_found(all);
    if (all.files.size() >= UINT32_MAX) return "more inputs than one batch takes";
    // The checks in the order of the inputs: the first input at fault is the one named.
    std::vector<bool> readable;
    std::vector<uint32_t> first_file = first_of_each_file(all.files, readable);
    std::vector<uint32_t> first_stem = first_of_each_stem(all.files, first_file);
    std::vector<bool> keep(all.files.size());
    for (size_t i = 0; i < all.files.size(); ++i) {
        input one = all.files[i];
        if (!readable[i]) return "cannot read the input " + in_quotes(one.path);
        // The same file twice (two spellings, a folder and a file in it) runs once.
        if (first_file[i] != i) continue;
        if (leaves_folder(one.result_stem))
            return "the input " + in_quotes(one.path) + " has no name to give its results";
        if (first_stem[i] != i)
            return "the inputs " + in_quotes(all.files.path(first_stem[i])) + " and " + in_quotes(one.path) +
                   " would both write " + one.result_stem +
                   ".out; rename one or run them in separate batches";
        keep[i] = true;
    }
    // In place: a batch of a million holds one list of its inputs, not two.
    input_list inputs = std::move(all.files);
    inputs.keep_only(keep);
    return inputs;
}

} // namespace batch
