// The inputs of a batch: the files named, the files found in the folders
// named and the paths of the --from lists, each with the name its results take.
#pragma once

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "batch/byte_store.h"
#include "batch/options.h"
#include "batch/tasks.h"

namespace batch {

struct input {
    std::string path;        // as the user gave it, or folder/relative name
    std::string name;        // relative to the folder it was found in; a file given directly: its base name
    std::string result_stem; // the name without its last extension: STEM of STEM.out, STEM.stdout, ...
};

// The inputs of a batch in 16 bytes each besides their relative names: a
// batch may hold a million. An input found in a folder keeps its relative
// name alone, its path being the folder's (kept once) followed by it; any
// other keeps its path, and its name, most often the end of it, takes no
// bytes of its own. Copies share the bytes.
class input_list {
  public:
    class iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = input;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = input;
        iterator(const input_list *list, size_t at) : list_(list), at_(at) {}
        input operator*() const { return (*list_)[at_]; }
        iterator &operator++() {
            ++at_;
            return *this;
        }
        bool operator==(const iterator &other) const { return at_ == other.at_; }

      private:
        const input_list *list_;
        size_t at_;
    };

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    input operator[](size_t i) const;
    std::string path(size_t i) const;
    std::string_view name(size_t i) const;
    // False for a path or name of 2 GiB or more, which no system takes.
    bool push_back(const input &one);
    // A folder whose files follow (`prefix` the system's form of its path
    // with its separator), and one of them by relative name; false past the
    // limits push_back has.
    bool add_folder(const std::string &prefix);
    bool push_back_found(std::string_view name);
    // The inputs from `first` on in byte order of their names.
    void sort_from(size_t first);
    // Keeps the inputs that `keep` takes, in their order.
    void keep_only(const std::vector<bool> &keep);
    // A list with no input yet that shares this one's bytes, for a part of it.
    input_list empty_sharing() const {
        input_list part;
        part.bytes_ = bytes_;
        return part;
    }
    // Input `i` of `other`, which shares its bytes with this list.
    void push_back(const input_list &other, size_t i) { entries_.push_back(other.entries_[i]); }
    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, size()}; }

  private:
    static constexpr uint32_t name_apart = uint32_t{1} << 31; // the name's bytes follow the path's
    static constexpr uint32_t in_folder = uint32_t{1} << 31;  // path_size is the folder's number
    struct entry {
        const char *bytes;
        uint32_t path_size, name_size;
    };
    struct kept_bytes {
        byte_store store;
        std::vector<std::string> folders;
    };
    std::shared_ptr<kept_bytes> bytes_ = std::make_shared<kept_bytes>();
    std::vector<entry> entries_;
};

// The inputs in the order given (a folder's files in byte order of their
// relative names, each file once), or the one line that says why the batch
// cannot run: a missing or unreadable input, a list line holding a NUL byte,
// a name that would leave the results folder, two inputs that would write
// the same result, or none at all.
std::variant<input_list, std::string> collect_inputs(const options &chosen, const task_files &task);

// STEM for a relative name: the name without the last extension of its last
// part; a part that begins with its only dot keeps it.
std::string result_stem(const std::string &name);
std::string_view stem_of(std::string_view name);

} // namespace batch
