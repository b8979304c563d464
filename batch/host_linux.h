// The host as Linux gives it (host_linux.cpp); a test's double derives from
// it and changes only the calls it makes fail.
#pragma once

#include "batch/host.h"

namespace batch {

// Gives shared code its Linux calls for files, scratch folders, journals, worker channels and
// program runs, each an override of one in host. The class adds no data members, so anything kept
// between calls lives elsewhere. Descriptors and channels pass as plain ints, and calls with a
// fault parameter can return words beside their result.
class linux_host : public host {
  public:
    std::string environment(const char *name) override;
    std::string temporary_folder() override;
    std::string native_path(const std::string &path) override;
    std::string absolute_path(const std::string &path) override;
    file_kind kind_of(const std::string &path, bool follow_link, std::string &fault) override;
    bool list_folder(const std::string &path, std::vector<folder_entry> &entries,
                     std::string &fault) override;
    // A string_view does not own its bytes, so a callback that needs a piece later has to copy it.
    bool read_file(const std::string &path, const std::function<void(std::string_view)> &seen,
                   std::string &fault) override;
    bool make_folders(const std::string &path, std::string &fault) override;
    void remove_empty_folder(const std::string &path) override;
    long long file_size(const std::string &path) override;
    std::string own_folder() override;
    bool names_path(const std::string &program) override;
    std::string program_name(const std::string &program) override;
    std::string find_on_path(const std::string &program) override;
    std::string executable_at(const std::string &path) override;
    bool is_readable(const std::string &path) override;
    bool name_matches(const std::string &pattern, const std::string &name) override;
    unsigned usable_cores() override;
    bool is_terminal(int fd) override;
    unsigned terminal_width(int fd) override;
    bool file_identity(const std::string &path, file_id &id) override;
    size_t longest_name(const std::string &folder) override;
    size_t longest_path() override;
    int open_journal(const std::string &path, std::string &fault) override;
    int open_spill(const std::string &folder, std::string &fault) override;
    bool write_at(int fd, long long offset, std::string_view bytes) override;
    bool read_at(int fd, long long offset, size_t size, std::string &bytes) override;
    void fill_standard_handles() override;
    // The Windows host returns 0 for a held lock and -1 for failure, so shared code cannot treat
    // the result as a descriptor.
    int lock_folder(const std::string &folder, std::string &fault) override;
    scratch_folder make_scratch(const std::string &parent, std::string &fault) override;
    // Takes the folder by non-const reference, unlike copy_into and move_out, so the caller's
    // record can change; the Windows host clears its path.
    void remove_scratch(scratch_folder &folder, const std::string &known_file) override;
    bool copy_into(const scratch_folder &folder, const std::string &name, const std::string &from,
                   const std::function<void(std::string_view)> &seen, std::string &fault) override;
    // On Windows, false can come with fault untouched, when the name is no regular file.
    bool move_out(const scratch_folder &folder, const std::string &name, const std::string &to,
                  std::string &fault) override;
    bool can_write_in(const std::string &folder) override;
    bool replace_file(const std::string &path, std::string_view bytes, std::string &fault) override;
    // The Windows host ends the file at the first empty piece and takes false as failure, so a
    // source shared by both hosts must not give an empty piece midway.
    bool replace_file_from(const std::string &path, const piece_source &pieces, std::string &fault) override;
    bool replace_file_with(const std::string &path, int fd, std::string &fault) override;
    void remove_file(const std::string &path) override;
    void *shared_memory(size_t bytes) override;
    // The body is a bare function pointer, which a capturing lambda cannot convert to; its state
    // goes through context.
    worker start_worker(void (*body)(int channel, void *context), void *context) override;
    lifeline open_lifeline() override;
    bool wait_for_workers(lifeline &line, int timeout_ms) override;
    // On Windows the last bytes can arrive together with a false result, so use them before acting
    // on it.
    bool read_available(int fd, std::string &bytes) override;
    bool write_whole(int fd, std::string_view bytes) override;
    void close_channel(int fd) override;
    bool reap_worker(int pid) override;
    void end_worker(int pid) override;
    bool catch_stop_signals(std::string &fault) override;
    void request_stop() override;
    int stop_signal() override;
    bool stop_requested() override;
    std::string crash_text(int code) override;
    child_end run_child(const std::string &program, const scratch_folder &folder,
                        double timeout_seconds) override;
    bool holds_programs() override { return true; }
    // An output without a value is distinct from an empty string.
    child_end run_in_process(std::string_view program, std::string_view input,
                             std::optional<std::string> &output) override;
    void limit_process_time(double seconds) override;
};

} // namespace batch
