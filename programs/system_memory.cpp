// The platform layer of the programs run inside another process: the run's
// folder is a table of files in memory (memory_folder.h), standard input is
// the null device and the standard streams are kept, as batch runs give
// them; the end of the run is thrown back to it. A refusal takes the numbers
// and words of the Linux layer (system_descriptors_refusals.cpp), so a run
// here reports what the same run on disk reports.
#include "memory_folder.h"
#include "textio/system.h"
#include "textio/system_descriptors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace memory_run {

namespace {

struct open_file {
    std::string *bytes = nullptr; // nullptr: the handle is free
    size_t position = 0;
    bool writing = false;
};

folder current;
std::vector<open_file> handles; // handle 3 and up, as a process's first file takes 3

// Every file of the folder has the mode the creation mask leaves, as the
// files that the caller and the program make on disk have: the owner may
// write it unless the mask takes that, and read it unless the mask takes
// that too (the superuser reads any file).
bool owner_may_write = true;
bool readable = true;
// The handles below it may be taken: the process's limit of open files, and
// no more than a channel keeps.
rlim_t handle_limit = UINT16_MAX + rlim_t{1};

} // namespace

folder &start_folder(std::string_view program) {
    mode_t mask = umask(0);
    umask(mask);
    owner_may_write = (mask & S_IWUSR) == 0;
    readable = geteuid() == 0 || (mask & S_IRUSR) == 0;
    rlimit limit{};
    rlim_t most = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : RLIM_INFINITY;
    handle_limit = std::min<rlim_t>(most, UINT16_MAX + rlim_t{1});
    current.program.assign(program);
    current.files.clear();
    current.standard_output.clear();
    current.standard_error.clear();
    handles.clear();
    return current;
}

} // namespace memory_run

namespace textio::sys {

namespace {

using memory_run::current;
using memory_run::handles;
using memory_run::open_file;
using memory_run::owner_may_write;
using memory_run::readable;

constexpr uint16_t first_file_handle = 3;

// The lowest free handle, as the system gives it, below the limit.
bool free_handle(size_t &slot) {
    auto free = std::find_if(handles.begin(), handles.end(), [](const open_file &f) { return !f.bytes; });
    slot = static_cast<size_t>(free - handles.begin());
    return first_file_handle + slot < memory_run::handle_limit;
}

uint16_t take_handle(size_t slot, std::string &bytes, bool writing) {
    if (slot == handles.size()) handles.emplace_back();
    handles[slot] = {&bytes, 0, writing};
    return static_cast<uint16_t>(first_file_handle + slot);
}

open_file *file_of(uint16_t handle) {
    if (handle < first_file_handle || size_t{handle} - first_file_handle >= handles.size()) return nullptr;
    open_file &file = handles[handle - first_file_handle];
    return file.bytes != nullptr ? &file : nullptr;
}

uint16_t refuse(int error, operation op, int counted_as = 0) {
    errno = error;
    return refused(op, counted_as);
}

// The folder holds no folders: a name with one on its path is missing there.
int counted_missing(const char *name) {
    return std::strchr(name, '/') != nullptr ? ENOTDIR : 0;
}

} // namespace

uint16_t open_standard_handles() {
    return 0;
}

// A handle is taken before the name is looked up, as the system does: with
// none free, any open is refused so.
uint16_t open_read(const char *name, uint16_t &handle) {
    size_t slot = 0;
    if (!free_handle(slot)) return refuse(EMFILE, operation::open);
    auto found = current.files.find(name);
    if (found == current.files.end()) return refuse(ENOENT, operation::open, counted_missing(name));
    if (!readable) return refuse(EACCES, operation::open);
    handle = take_handle(slot, found->second, false);
    return 0;
}

uint16_t open_write(const char *name, uint16_t &handle, bool &device, bool &created) {
    size_t slot = 0;
    if (!free_handle(slot)) return refuse(EMFILE, operation::open);
    if (counted_missing(name) != 0) return refuse(ENOENT, operation::open, ENOTDIR);
    // A file this call creates is writable through its handle, whatever its mode.
    auto [file, made] = current.files.try_emplace(name);
    if (!made && !owner_may_write) return refuse(EACCES, operation::open);
    file->second.clear();
    created = made;
    device = false;
    handle = take_handle(slot, file->second, true);
    return 0;
}

// Standard input is the null device; the output streams are pipes.
bool is_character_device(uint16_t handle) {
    return handle == standard_input;
}

uint16_t read_block(uint16_t handle, uint8_t *bytes, uint16_t count, uint16_t &got) {
    got = 0;
    if (handle == standard_input) return 0;
    open_file *file = file_of(handle);
    if (file == nullptr || file->writing) return refuse(EBADF, operation::read);
    const std::string &text = *file->bytes;
    size_t start = std::min(file->position, text.size());
    got = static_cast<uint16_t>(std::min<size_t>(count, text.size() - start));
    std::memcpy(bytes, text.data() + start, got);
    file->position = start + got;
    return 0;
}

// A file is written at its handle's position, which a truncation through
// another handle may have left past its end: the gap reads as zeros.
uint16_t write_some(uint16_t handle, const uint8_t *bytes, size_t count, size_t &taken) {
    taken = 0;
    const char *text = reinterpret_cast<const char *>(bytes);
    if (handle == standard_output || handle == standard_error) {
        (handle == standard_output ? current.standard_output : current.standard_error).append(text, count);
        taken = count;
        return 0;
    }
    open_file *file = file_of(handle);
    if (file == nullptr || !file->writing) return refuse(EBADF, operation::write);
    std::string &target = *file->bytes;
    if (target.size() < file->position + count) target.resize(file->position + count);
    target.replace(file->position, count, text, count);
    file->position += count;
    taken = count;
    return 0;
}

uint16_t refuse_full_disk() {
    return refuse(ENOSPC, operation::write);
}

uint16_t close_handle(uint16_t handle) {
    open_file *file = file_of(handle);
    if (file == nullptr) return refuse(EBADF, operation::close);
    *file = open_file{};
    return 0;
}

void write_standard_output(const char *bytes, size_t count) {
    current.standard_output.append(bytes, count);
}

void write_standard_error(const char *bytes, size_t count) {
    current.standard_error.append(bytes, count);
}

// The calling process keeps its own signals.
void on_user_break(void (*)()) {}

void exit_process(int status) {
    throw memory_run::program_exit{status};
}

const char *program_name() {
    return current.program.c_str();
}

file_facts look_up_file(const char *name) {
    file_facts facts;
    if (current.files.count(name) == 0) return facts;
    facts.exists = facts.target_exists = facts.regular = true;
    facts.owner_may_write = owner_may_write;
    facts.readable = readable;
    return facts;
}

// The numbers are Linux's own.
int counted_error(int os_error) {
    return os_error;
}

help_conventions help_conventions_here() {
    return {nullptr, "man ", ""};
}

} // namespace textio::sys
