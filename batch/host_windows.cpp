// batch_run's host on Windows. Windows has no fork: the workers are threads
// of the one process, each sending its records through a queue in memory
// that stands for the pipe of a worker process, so that the shared code
// gathers them alike. A run is a process started suspended in a Job Object,
// which ends every process the run started at once (its time limit, a stop,
// or the end of the program), and which ends them too when batch_run itself
// dies. Its streams are read through named pipes opened for overlapped
// reads, so that one wait sees both streams, the end of the program, the
// time limit and a stop. Paths go to the system's ANSI calls as they came.
#include "batch/host_windows.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <io.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace batch {

namespace {

namespace fs = std::filesystem;
using clock = std::chrono::steady_clock;

// What one run keeps of each output stream; the rest is read and dropped.
constexpr size_t stream_cap = 16 << 20;
// How long the streams are read once the run's processes have ended: only a
// process outside its job can still hold them.
constexpr double linger_seconds = 1;
// The numbers the workers' channels take, above any handle of the C library.
constexpr int first_channel = 1 << 20;
// What stop_signal gives for Ctrl-C and for Ctrl-Break or a closed console,
// the numbers the C library gives those signals.
constexpr int interrupt_number = 2, break_number = 21;

std::atomic<int> caught_signal{0};
std::atomic<bool> stop_asked{false};
std::atomic<unsigned> temporary_count{0};
// Set once a stop is asked for and never reset, so every run's wait sees it.
HANDLE stop_event = nullptr;
// A handle made inheritable for one run is inherited by every process
// started meanwhile: a run's start holds this until its handles are closed.
std::mutex start_lock;

std::string words(DWORD error) {
    char *text = nullptr;
    DWORD size = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, error, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string said = size != 0 && text != nullptr ? std::string(text, size) : "";
    if (text != nullptr) LocalFree(text);
    while (!said.empty() &&
           (said.back() == '\n' || said.back() == '\r' || said.back() == ' ' || said.back() == '.'))
        said.pop_back();
    return !said.empty() ? said : "system error " + std::to_string(error);
}

std::string last_words() {
    return words(GetLastError());
}

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

bool ends_with_exe(const std::string &name) {
    if (name.size() < 4) return false;
    std::string end = name.substr(name.size() - 4);
    std::transform(end.begin(), end.end(), end.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
    return end == ".exe";
}

// FILE_SHARE_DELETE too, so that batch_run never keeps another process from
// renaming or removing a file it reads.
HANDLE open_for_reading(const std::string &path) {
    return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool write_all(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD piece = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1 << 20)), written = 0;
        if (!WriteFile(file, bytes.data(), piece, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

// Reads the open file to its end, showing each piece to `seen`; false (the
// error left for GetLastError) on a read error.
bool read_to_end(HANDLE file, const std::function<bool(std::string_view)> &seen) {
    char piece[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, piece, sizeof piece, &got, nullptr))
            return GetLastError() == ERROR_BROKEN_PIPE; // a pipe's end
        if (got == 0) return true;
        if (!seen(std::string_view(piece, got))) return false;
    }
}

// A new file for writing; INVALID_HANDLE_VALUE when it exists or cannot be made.
HANDLE create_new(const std::string &path) {
    return CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool attributes_of(const std::string &path, WIN32_FILE_ATTRIBUTE_DATA &data) {
    return GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) != 0;
}

// A regular file: not a folder, and no link or other reparse point.
bool regular_attributes(DWORD attributes) {
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) ==
           0;
}

// The shell's patterns: * any run, ? one byte, [...] a set with ranges and
// a leading ! or ^ for its complement, \ the next byte as itself.
bool pattern_matches(const char *pattern, const char *name) {
    for (; *pattern != '\0'; ++pattern, ++name) {
        switch (*pattern) {
        case '*':
            for (const char *rest = name;; ++rest) {
                if (pattern_matches(pattern + 1, rest)) return true;
                if (*rest == '\0') return false;
            }
        case '?':
            if (*name == '\0') return false;
            break;
        case '[': {
            if (*name == '\0') return false;
            const char *at = pattern + 1;
            bool negated = *at == '!' || *at == '^';
            if (negated) ++at;
            bool found = false;
            const char *start = at;
            for (; *at != '\0' && (*at != ']' || at == start); ++at) {
                unsigned char low = static_cast<unsigned char>(*at), high = low;
                if (at[1] == '-' && at[2] != '\0' && at[2] != ']') {
                    high = static_cast<unsigned char>(at[2]);
                    at += 2;
                }
                unsigned char c = static_cast<unsigned char>(*name);
                if (c >= low && c <= high) found = true;
            }
            if (*at != ']') { // no closing bracket: a plain [
                if (*name != '[') return false;
                break;
            }
            if (found == negated) return false;
            pattern = at;
            break;
        }
        case '\\':
            if (pattern[1] != '\0') ++pattern;
            [[fallthrough]];
        default:
            if (*pattern != *name) return false;
        }
    }
    return *name == '\0';
}

BOOL WINAPI on_console_event(DWORD event) {
    int number = event == CTRL_C_EVENT ? interrupt_number : break_number;
    int none = 0;
    caught_signal.compare_exchange_strong(none, number);
    if (stop_event != nullptr) SetEvent(stop_event);
    // A closed console ends the process once this returns: the batch has
    // these seconds to end its runs and write what finished.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) Sleep(4000);
    return TRUE;
}

// A worker's channel: what its thread has written and not yet been read.
struct channel {
    std::mutex lock;
    std::string bytes;
    bool writer_done = false;
};

struct worker_state {
    std::mutex lock;
    std::condition_variable ended;
    int running = 0;
    std::map<int, std::shared_ptr<channel>> channels;
    std::map<int, std::thread> threads;
    std::map<int, bool> ended_well;
    int next_id = first_channel;
};

worker_state &workers() {
    static worker_state state;
    return state;
}

std::shared_ptr<channel> channel_of(int fd) {
    worker_state &state = workers();
    std::lock_guard<std::mutex> hold(state.lock);
    auto found = state.channels.find(fd);
    return found != state.channels.end() ? found->second : nullptr;
}

} // namespace

std::string windows_host::environment(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string windows_host::temporary_folder() {
    char path[MAX_PATH + 1];
    DWORD size = GetTempPathA(sizeof path, path);
    std::string folder = size > 0 && size < sizeof path ? std::string(path, size) : ".";
    while (folder.size() > 3 && is_separator(folder.back())) folder.pop_back();
    return folder;
}

std::string windows_host::native_path(const std::string &path) {
    std::string native = path;
    std::replace(native.begin(), native.end(), '/', '\\');
    return native;
}

std::string windows_host::absolute_path(const std::string &path) {
    char full[MAX_PATH + 1];
    DWORD size = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    return size > 0 && size < sizeof full ? std::string(full, size) : path;
}

file_kind windows_host::kind_of(const std::string &path, bool follow_link, std::string &fault) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!attributes_of(path, data)) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME)
            return file_kind::missing;
        fault = words(error);
        return file_kind::other;
    }
    DWORD attributes = data.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && !follow_link) return file_kind::other;
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return file_kind::other;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? file_kind::folder : file_kind::regular;
}

bool windows_host::list_folder(const std::string &path, std::vector<folder_entry> &entries,
                               std::string &fault) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        fault = last_words();
        return false;
    }
    do {
        std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        DWORD attributes = found.dwFileAttributes;
        folder_entry one{
            name, (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? file_kind::folder : file_kind::regular,
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0};
        if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) one.kind = file_kind::other;
        entries.push_back(std::move(one));
    } while (FindNextFileA(search, &found));
    DWORD error = GetLastError();
    FindClose(search);
    if (error == ERROR_NO_MORE_FILES) return true;
    fault = words(error);
    return false;
}

bool windows_host::read_file(const std::string &path, const std::function<void(std::string_view)> &seen,
                             std::string &fault) {
    HANDLE file = path.empty() ? GetStdHandle(STD_INPUT_HANDLE) : open_for_reading(path);
    bool good =
        file != INVALID_HANDLE_VALUE && file != nullptr && read_to_end(file, [&](std::string_view bytes) {
            seen(bytes);
            return true;
        });
    if (!good) fault = last_words();
    if (!path.empty() && file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return good;
}

bool windows_host::make_folders(const std::string &path, std::string &fault) {
    std::error_code made;
    fs::create_directories(path, made);
    if (made) fault = made.message();
    return !made;
}

void windows_host::remove_empty_folder(const std::string &path) {
    RemoveDirectoryA(path.c_str());
}

long long windows_host::file_size(const std::string &path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!attributes_of(path, data) || !regular_attributes(data.dwFileAttributes)) return -1;
    return static_cast<long long>((static_cast<unsigned long long>(data.nFileSizeHigh) << 32) |
                                  data.nFileSizeLow);
}

std::string windows_host::own_folder() {
    char path[MAX_PATH + 1];
    DWORD size = GetModuleFileNameA(nullptr, path, sizeof path);
    if (size == 0 || size >= sizeof path) return "";
    return fs::path(std::string(path, size)).parent_path().string();
}

bool windows_host::names_path(const std::string &program) {
    return program.find_first_of("/\\:") != std::string::npos;
}

std::string windows_host::program_name(const std::string &program) {
    std::string name = fs::path(program).filename().string();
    return ends_with_exe(name) ? name.substr(0, name.size() - 4) : name;
}

std::string windows_host::executable_at(const std::string &path) {
    for (const std::string &candidate : {path, path + ".exe"}) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (attributes_of(candidate, data) && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            return candidate;
        if (ends_with_exe(path)) break;
    }
    return "";
}

bool windows_host::is_readable(const std::string &path) {
    HANDLE file = open_for_reading(path);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

bool windows_host::name_matches(const std::string &pattern, const std::string &name) {
    if (!name.empty() && name[0] == '.' && (pattern.empty() || pattern[0] != '.')) return false;
    return pattern_matches(pattern.c_str(), name.c_str());
}

std::string windows_host::find_on_path(const std::string &program) {
    std::string folders = environment("PATH");
    for (size_t start = 0;;) {
        size_t end = folders.find(';', start);
        std::string folder = folders.substr(start, end == std::string::npos ? end : end - start);
        std::string found = executable_at((folder.empty() ? "." : folder) + "\\" + program);
        if (!found.empty()) return absolute_path(found);
        if (end == std::string::npos) return "";
        start = end + 1;
    }
}

unsigned windows_host::usable_cores() {
    DWORD_PTR process = 0, system = 0;
    unsigned count = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        for (; process != 0; process &= process - 1) ++count;
    return count != 0 ? count : std::max(1u, std::thread::hardware_concurrency());
}

bool windows_host::is_terminal(int fd) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return false;
    // The progress line redraws itself with the terminal's escape sequences.
    SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    return true;
}

unsigned windows_host::terminal_width(int fd) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(handle, &info)) return 0;
    return static_cast<unsigned>(info.srWindow.Right - info.srWindow.Left + 1);
}

bool windows_host::file_identity(const std::string &path, file_id &id) {
    // Backup semantics opens a folder too.
    HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (!known) return false;
    id.device = info.dwVolumeSerialNumber;
    id.inode = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

size_t windows_host::longest_name(const std::string &) {
    return 255;
}

size_t windows_host::longest_path() {
    return MAX_PATH - 1;
}

int windows_host::open_journal(const std::string &path, std::string &fault) {
    int fd = _open(path.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT, 0666);
    if (fd < 0) fault = last_words();
    return fd;
}

int windows_host::open_spill(const std::string &folder, std::string &fault) {
    static std::atomic<unsigned> made{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, "batch_run-spill-%lx-%x", GetCurrentProcessId(), made++);
        int fd = _open((folder + "\\" + name).c_str(),
                       _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT | _O_TEMPORARY,
                       _S_IREAD | _S_IWRITE);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    fault = std::strerror(errno);
    return -1;
}

bool windows_host::write_at(int fd, long long offset, std::string_view bytes) {
    if (_lseeki64(fd, offset, SEEK_SET) < 0) return false;
    while (!bytes.empty()) {
        int n = _write(fd, bytes.data(), static_cast<unsigned>(std::min<size_t>(bytes.size(), 1 << 20)));
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool windows_host::read_at(int fd, long long offset, size_t size, std::string &bytes) {
    bytes.resize(size);
    if (_lseeki64(fd, offset, SEEK_SET) < 0) return false;
    size_t got = 0;
    while (got < size) {
        int n = _read(fd, bytes.data() + got, static_cast<unsigned>(std::min<size_t>(size - got, 1 << 20)));
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return true;
}

void windows_host::fill_standard_handles() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (_get_osfhandle(fd) >= 0) continue;
        int null = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
        if (null >= 0 && null != fd) {
            _dup2(null, fd);
            _close(null);
        }
    }
}

int windows_host::lock_folder(const std::string &folder, std::string &fault) {
    // A named mutex for the folder on disk: it goes when batch_run ends,
    // however it ends, and no file of the results folder stands for it.
    file_id id;
    if (!file_identity(folder, id)) {
        fault = last_words();
        return -1;
    }
    std::string name = "Local\\batch_run-" + std::to_string(id.device) + "-" + std::to_string(id.inode);
    HANDLE lock = CreateMutexA(nullptr, FALSE, name.c_str());
    if (lock == nullptr) {
        fault = last_words();
        return -1;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(lock);
        fault = "another batch_run is writing there";
        return -1;
    }
    return 0;
}

scratch_folder windows_host::make_scratch(const std::string &parent, std::string &fault) {
    scratch_folder folder;
    static std::atomic<unsigned> made{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, "batch_run-%lx-%x-%x", GetCurrentProcessId(), made++,
                      static_cast<unsigned>(GetTickCount()) & 0xffff);
        std::string path = parent + "\\" + name;
        if (CreateDirectoryA(path.c_str(), nullptr)) {
            folder.path = path;
            folder.name = name;
            folder.fd = folder.parent_fd = 0;
            return folder;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    fault = last_words();
    return folder;
}

void windows_host::remove_scratch(scratch_folder &folder, const std::string &known_file) {
    if (folder.path.empty()) return;
    if (!known_file.empty()) DeleteFileA((folder.path + "\\" + known_file).c_str());
    if (!RemoveDirectoryA(folder.path.c_str())) {
        // remove_all takes a link away without following it.
        std::error_code ignored;
        fs::remove_all(folder.path, ignored);
    }
    folder.path.clear();
}

bool windows_host::copy_into(const scratch_folder &folder, const std::string &name, const std::string &from,
                             const std::function<void(std::string_view)> &seen, std::string &fault) {
    HANDLE source = open_for_reading(from);
    if (source == INVALID_HANDLE_VALUE) {
        fault = last_words();
        return false;
    }
    HANDLE copy = create_new(folder.path + "\\" + name);
    bool good = copy != INVALID_HANDLE_VALUE && read_to_end(source, [&](std::string_view bytes) {
                    seen(bytes);
                    return write_all(copy, bytes);
                });
    if (!good) fault = last_words();
    CloseHandle(source);
    if (copy != INVALID_HANDLE_VALUE) CloseHandle(copy);
    return good;
}

bool windows_host::move_out(const scratch_folder &folder, const std::string &name, const std::string &to,
                            std::string &fault) {
    std::string from = folder.path + "\\" + name;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!attributes_of(from, data) || !regular_attributes(data.dwFileAttributes)) return false;
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    if (GetLastError() != ERROR_NOT_SAME_DEVICE) {
        fault = last_words();
        return false;
    }
    std::string bytes;
    if (!read_file(
            from, [&](std::string_view piece) { bytes.append(piece); }, fault))
        return false;
    return replace_file(to, bytes, fault);
}

bool windows_host::can_write_in(const std::string &folder) {
    std::string probe = folder + "\\.batch_run-probe-" + std::to_string(GetCurrentProcessId()) + "-" +
                        std::to_string(temporary_count++);
    HANDLE file = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

namespace {

// Fills a new temporary file beside `path` through `fill`, then renames it
// over `path`. `fill` says why it failed in `fault`, or leaves it for the
// system's words.
bool replace_through(const std::string &path,
                     const std::function<bool(HANDLE file, std::string &fault)> &fill, std::string &fault) {
    fs::path target(path);
    std::string name = ".partial-";
    name.append(std::to_string(GetCurrentProcessId())).append("-").append(std::to_string(temporary_count++));
    std::string temporary = (target.parent_path() / name).string();
    HANDLE file = create_new(temporary);
    if (file == INVALID_HANDLE_VALUE) {
        fault = last_words();
        return false;
    }
    bool written = fill(file, fault);
    DWORD write_error = GetLastError();
    CloseHandle(file);
    if (written && MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    if (written || fault.empty()) fault = words(written ? GetLastError() : write_error);
    DeleteFileA(temporary.c_str());
    return false;
}

} // namespace

bool windows_host::replace_file(const std::string &path, std::string_view bytes, std::string &fault) {
    return replace_through(
        path, [&](HANDLE file, std::string &) { return write_all(file, bytes); }, fault);
}

bool windows_host::replace_file_from(const std::string &path, const piece_source &pieces,
                                     std::string &fault) {
    return replace_through(
        path,
        [&](HANDLE file, std::string &why) {
            for (std::string piece;; piece.clear()) {
                if (!pieces(piece, why)) return false;
                if (piece.empty()) return true;
                if (!write_all(file, piece)) return false;
            }
        },
        fault);
}

// No run's stream goes into a file here (run_child keeps both in memory),
// but a handle of the C library is copied all the same.
bool windows_host::replace_file_with(const std::string &path, int fd, std::string &fault) {
    return replace_through(
        path,
        [&](HANDLE file, std::string &why) {
            if (_lseeki64(fd, 0, SEEK_SET) < 0) {
                why = std::strerror(errno);
                return false;
            }
            char piece[65536];
            for (;;) {
                int got = _read(fd, piece, sizeof piece);
                if (got < 0) why = std::strerror(errno);
                if (got <= 0) return got == 0;
                if (!write_all(file, std::string_view(piece, static_cast<size_t>(got)))) return false;
            }
        },
        fault);
}

void windows_host::remove_file(const std::string &path) {
    DeleteFileA(path.c_str());
}

bool windows_host::catch_stop_signals(std::string &fault) {
    stop_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (stop_event == nullptr || !SetConsoleCtrlHandler(on_console_event, TRUE)) {
        fault = last_words();
        return false;
    }
    // A crashed program ends with its exception code, not in a dialog that
    // waits for a user; the runs inherit this.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    return true;
}

void windows_host::request_stop() {
    stop_asked = true;
    if (stop_event != nullptr) SetEvent(stop_event);
}

int windows_host::stop_signal() {
    return caught_signal;
}

bool windows_host::stop_requested() {
    return stop_asked || caught_signal != 0;
}

void *windows_host::shared_memory(size_t bytes) {
    // The workers are threads: the process's own memory is shared.
    return std::calloc(1, bytes);
}

worker windows_host::start_worker(void (*body)(int channel, void *context), void *context) {
    worker_state &state = workers();
    worker started;
    auto queue = std::make_shared<channel>();
    std::lock_guard<std::mutex> hold(state.lock);
    int id = state.next_id++;
    try {
        state.threads[id] = std::thread([&state, queue, body, context, id] {
            bool well = true;
            try {
                body(id, context);
            } catch (...) {
                well = false;
            }
            {
                std::lock_guard<std::mutex> done(queue->lock);
                queue->writer_done = true;
            }
            std::lock_guard<std::mutex> ended(state.lock);
            state.ended_well[id] = well;
            --state.running;
            state.ended.notify_all();
        });
    } catch (const std::exception &error) {
        state.threads.erase(id);
        started.fault = error.what();
        return started;
    }
    ++state.running;
    state.channels[id] = queue;
    started.pid = id;
    started.channel = id;
    return started;
}

lifeline windows_host::open_lifeline() {
    // The count of running workers stands for the pipe; these numbers name no channel.
    return lifeline{first_channel - 2, first_channel - 1, ""};
}

bool windows_host::wait_for_workers(lifeline &line, int timeout_ms) {
    line.write = -1;
    worker_state &state = workers();
    std::unique_lock<std::mutex> hold(state.lock);
    return state.ended.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                                [&] { return state.running == 0; });
}

bool windows_host::read_available(int fd, std::string &bytes) {
    std::shared_ptr<channel> queue = channel_of(fd);
    if (queue == nullptr) return false;
    std::lock_guard<std::mutex> hold(queue->lock);
    bytes += queue->bytes;
    queue->bytes.clear();
    return !queue->writer_done;
}

bool windows_host::write_whole(int fd, std::string_view bytes) {
    if (fd >= first_channel) {
        std::shared_ptr<channel> queue = channel_of(fd);
        if (queue == nullptr) return false;
        std::lock_guard<std::mutex> hold(queue->lock);
        queue->bytes.append(bytes);
        return true;
    }
    while (!bytes.empty()) {
        int n = _write(fd, bytes.data(), static_cast<unsigned>(std::min<size_t>(bytes.size(), 1 << 20)));
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

void windows_host::close_channel(int fd) {
    if (fd < first_channel - 2) {
        _close(fd);
        return;
    }
    worker_state &state = workers();
    std::lock_guard<std::mutex> hold(state.lock);
    state.channels.erase(fd);
}

bool windows_host::reap_worker(int pid) {
    worker_state &state = workers();
    std::thread ending;
    {
        std::lock_guard<std::mutex> hold(state.lock);
        auto found = state.threads.find(pid);
        if (found == state.threads.end()) return false;
        ending = std::move(found->second);
        state.threads.erase(found);
    }
    ending.join();
    std::lock_guard<std::mutex> hold(state.lock);
    return state.ended_well[pid];
}

namespace {

// The exceptions a program most often ends with, by their names in words.
struct exception_name {
    DWORD code;
    const char *name;
};
constexpr exception_name exception_names[] = {
    {0x80000001, "guard page violation"},
    {0x80000002, "misaligned data"},
    {0x80000003, "breakpoint"},
    {0x80000004, "single step"},
    {0xC0000005, "access violation"},
    {0xC0000006, "in-page error"},
    {0xC000001D, "illegal instruction"},
    {0xC0000025, "noncontinuable exception"},
    {0xC0000026, "invalid disposition"},
    {0xC000008C, "array bounds exceeded"},
    {0xC000008D, "floating-point denormal operand"},
    {0xC000008E, "floating-point division by zero"},
    {0xC000008F, "floating-point inexact result"},
    {0xC0000090, "floating-point invalid operation"},
    {0xC0000091, "floating-point overflow"},
    {0xC0000092, "floating-point stack check"},
    {0xC0000093, "floating-point underflow"},
    {0xC0000094, "integer division by zero"},
    {0xC0000095, "integer overflow"},
    {0xC0000096, "privileged instruction"},
    {0xC00000FD, "stack overflow"},
    {0xC0000135, "DLL not found"},
    {0xC0000139, "entry point not found"},
    {0xC000013A, "ended by Ctrl-C"},
    {0xC0000142, "DLL initialization failed"},
    {0xC0000374, "heap corruption"},
    {0xC0000409, "stack buffer overrun"},
    {0xC0000417, "invalid C runtime parameter"},
};

// An exit code is an exception's when the system ended the program for a
// fault: the error codes of the system (the top bits 11, the customer bit
// clear) and the named warnings. exit(-1) gives 0xFFFFFFFF, which is not one.
bool is_exception(DWORD code) {
    if ((code & 0xF0000000) == 0xC0000000) return true;
    return std::any_of(std::begin(exception_names), std::end(exception_names),
                       [&](const exception_name &known) { return known.code == code; });
}

std::string exception_text(DWORD code) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
    std::string text = "crashed by exception " + std::string(hex);
    for (const exception_name &known : exception_names)
        if (known.code == code) text.append(" (").append(known.name).append(")");
    return text;
}

// One stream of a run, read through a named pipe opened for overlapped reads.
class stream_reader {
  public:
    ~stream_reader() { close(); }

    // The read end, and the write end the program inherits; false with the system's words.
    bool open(HANDLE &write_end, std::string &fault) {
        event_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (event_ == nullptr) {
            fault = last_words();
            return false;
        }
        // The system soon gives an ended process's number to another, whose
        // pipe may still hold a name: the time this process began is in the
        // name too, and a name that is taken all the same gives way to the next.
        static const std::string prefix = "\\\\.\\pipe\\batch_run-" + std::to_string(GetCurrentProcessId()) +
                                          "-" + std::to_string(GetTickCount64()) + "-";
        static std::atomic<unsigned> count{0};
        std::string name;
        for (int attempt = 0; attempt < 16 && pipe_ == INVALID_HANDLE_VALUE; ++attempt) {
            name = prefix + std::to_string(count++);
            pipe_ = CreateNamedPipeA(
                name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 1 << 16, 0, nullptr);
            DWORD error = GetLastError();
            if (pipe_ == INVALID_HANDLE_VALUE && error != ERROR_ACCESS_DENIED && error != ERROR_PIPE_BUSY)
                break;
        }
        if (pipe_ == INVALID_HANDLE_VALUE) {
            fault = last_words();
            return false;
        }
        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        write_end = CreateFileA(name.c_str(), GENERIC_WRITE, 0, &inherited, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
        if (write_end == INVALID_HANDLE_VALUE) {
            fault = last_words();
            return false;
        }
        return true;
    }

    // Starts the next read; false once the stream has ended.
    bool start() {
        if (pipe_ == INVALID_HANDLE_VALUE) return false;
        ResetEvent(event_);
        overlapped_ = OVERLAPPED{};
        overlapped_.hEvent = event_;
        if (ReadFile(pipe_, piece_, sizeof piece_, nullptr, &overlapped_) ||
            GetLastError() == ERROR_IO_PENDING) {
            pending_ = true;
            return true;
        }
        close();
        return false;
    }

    // Takes a finished read into `kept` and starts the next; call once the event is set.
    void take(std::string &kept, bool &cut) {
        DWORD got = 0;
        if (!GetOverlappedResult(pipe_, &overlapped_, &got, FALSE)) {
            if (GetLastError() == ERROR_IO_INCOMPLETE) return;
            pending_ = false;
            close();
            return;
        }
        pending_ = false;
        size_t room = stream_cap - std::min(stream_cap, kept.size());
        if (got > room) cut = true;
        kept.append(piece_, std::min<size_t>(room, got));
        start();
    }

    bool open_now() const { return pipe_ != INVALID_HANDLE_VALUE; }
    HANDLE event() const { return event_; }

    void close() {
        if (pipe_ != INVALID_HANDLE_VALUE) {
            if (pending_) {
                CancelIoEx(pipe_, &overlapped_);
                DWORD ignored = 0;
                GetOverlappedResult(pipe_, &overlapped_, &ignored, TRUE);
                pending_ = false;
            }
            CloseHandle(pipe_);
            pipe_ = INVALID_HANDLE_VALUE;
        }
        if (event_ != nullptr) {
            CloseHandle(event_);
            event_ = nullptr;
        }
    }

  private:
    HANDLE pipe_ = INVALID_HANDLE_VALUE, event_ = nullptr;
    OVERLAPPED overlapped_{};
    bool pending_ = false;
    char piece_[65536];
};

struct started_program {
    HANDLE process = nullptr, job = nullptr;
    std::string fault;
};

// A job whose processes all end when it is closed: batch_run's end, however
// it comes, ends what its runs started.
HANDLE make_job(std::string &fault) {
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    if (job == nullptr) {
        fault = last_words();
        return nullptr;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

std::string quoted_command(const std::string &program) {
    return "\"" + program + "\"";
}

// Starts the program suspended, puts it in its job, then lets it run: no
// process it starts can leave the job before it is in it. It has no console
// of its own, so a Ctrl-C reaches batch_run alone, which ends the run.
started_program start_program(const std::string &program, const scratch_folder &folder, HANDLE out,
                              HANDLE err) {
    started_program started;
    started.job = make_job(started.fault);
    if (started.job == nullptr) return started;
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE null = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                              OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION info{};
    std::string command = quoted_command(program);
    BOOL made = CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                               CREATE_SUSPENDED | DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr,
                               folder.path.c_str(), &startup, &info);
    if (!made) started.fault = last_words();
    if (null != INVALID_HANDLE_VALUE) CloseHandle(null);
    if (!made) return started;
    if (!AssignProcessToJobObject(started.job, info.hProcess)) {
        started.fault = last_words();
        TerminateProcess(info.hProcess, 1);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        return started;
    }
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    started.process = info.hProcess;
    return started;
}

// One run watched to its end: its streams, its end, its time limit and a
// stop, in whichever order they come.
class run_watch {
  public:
    run_watch(stream_reader (&streams)[2], const started_program &program, double timeout_seconds,
              clock::time_point start)
        : streams_(streams), process_(program.process), job_(program.job), start_(start),
          limited_(timeout_seconds > 0),
          deadline_(start + std::chrono::duration_cast<clock::duration>(
                                std::chrono::duration<double>(timeout_seconds))) {}

    child_end watch() {
        for (stream_reader &stream : streams_) stream.start();
        while (!(exited_ && !streams_[0].open_now() && !streams_[1].open_now()))
            if (!step()) break;
        for (stream_reader &stream : streams_) stream.close();
        if (exited_ && end_.how == child_end::not_started) classify();
        return std::move(end_);
    }

  private:
    bool step() {
        HANDLE waited[4];
        DWORD count = 0;
        waited[count++] = stop_event;
        for (stream_reader &stream : streams_)
            if (stream.open_now()) waited[count++] = stream.event();
        if (!exited_) waited[count++] = process_;
        WaitForMultipleObjects(count, waited, FALSE, wait_ms());
        for (int which = 0; which < 2; ++which)
            if (streams_[which].open_now() &&
                WaitForSingleObject(streams_[which].event(), 0) == WAIT_OBJECT_0)
                streams_[which].take(which == 0 ? end_.out : end_.err,
                                     which == 0 ? end_.out_cut : end_.err_cut);
        // The end comes before the time limit and the stop: a run that
        // ended is recorded as it ended.
        if (!exited_ && WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) program_ended();
        if (WaitForSingleObject(stop_event, 0) == WAIT_OBJECT_0) return give_up(child_end::stopped);
        clock::time_point now = clock::now();
        if (!exited_ && limited_ && now >= deadline_) return give_up(child_end::timed_out);
        return !(exited_ && now >= linger_end_);
    }

    DWORD wait_ms() const {
        clock::time_point until = exited_ ? linger_end_ : limited_ ? deadline_ : clock::time_point::max();
        if (until == clock::time_point::max()) return INFINITE;
        clock::time_point now = clock::now();
        if (now >= until) return 0;
        // A limit of days is waited for in steps that a DWORD holds, short of INFINITE.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        return static_cast<DWORD>(std::min<decltype(left)>(left, 0x7fffffff));
    }

    void program_ended() {
        end_.wall_ms = elapsed_ms();
        GetExitCodeProcess(process_, &exit_code_);
        // Whatever it left behind goes with it.
        TerminateJobObject(job_, 1);
        exited_ = true;
        linger_end_ = clock::now() + std::chrono::duration_cast<clock::duration>(
                                         std::chrono::duration<double>(linger_seconds));
    }

    bool give_up(child_end::kind how) {
        if (!exited_) {
            TerminateJobObject(job_, 1);
            WaitForSingleObject(process_, INFINITE);
            end_.wall_ms = elapsed_ms();
            end_.how = how;
        }
        return false;
    }

    void classify() {
        end_.how = is_exception(exit_code_) ? child_end::signalled : child_end::exited;
        end_.code = static_cast<int>(exit_code_);
    }

    double elapsed_ms() const {
        return std::chrono::duration<double, std::milli>(clock::now() - start_).count();
    }

    stream_reader (&streams_)[2];
    HANDLE process_, job_;
    clock::time_point start_;
    bool limited_;
    clock::time_point deadline_, linger_end_;
    bool exited_ = false;
    DWORD exit_code_ = 0;
    child_end end_;
};

} // namespace

std::string windows_host::crash_text(int code) {
    return exception_text(static_cast<DWORD>(code));
}

child_end windows_host::run_child(const std::string &program, const scratch_folder &folder,
                                  double timeout_seconds) {
    clock::time_point start = clock::now();
    stream_reader streams[2];
    HANDLE out = INVALID_HANDLE_VALUE, err = INVALID_HANDLE_VALUE;
    child_end failed;
    started_program started;
    {
        std::lock_guard<std::mutex> hold(start_lock);
        if (streams[0].open(out, failed.fault) && streams[1].open(err, failed.fault))
            started = start_program(program, folder, out, err);
        for (HANDLE end : {out, err})
            if (end != INVALID_HANDLE_VALUE) CloseHandle(end);
    }
    if (started.process == nullptr) {
        if (started.job != nullptr) CloseHandle(started.job);
        if (failed.fault.empty()) failed.fault = started.fault;
        return failed;
    }
    child_end end = run_watch(streams, started, timeout_seconds, start).watch();
    CloseHandle(started.process);
    CloseHandle(started.job);
    return end;
}

host &system_host() {
    static windows_host the_system;
    return the_system;
}

} // namespace batch
