// The platform layer on Windows: the file calls, the standard handles, the
// console break, the end of the process and the program's name, and the
// table of the system's error numbers (GetLastError).
#include "textio/system.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace textio::sys {

namespace {

// The error behind the latest refused call, for the human line only.
DWORD last_error = 0;

// A row of one number.
constexpr error_mapping row(uint32_t os_error, uint16_t code) {
    return {os_error, os_error, code};
}

// Not named by every system header.
constexpr uint32_t error_disk_quota_exceeded = 1295;

constexpr std::array<error_mapping, 27> errors{{
    // The device errors 19 to 31 are the critical-error codes 0 to 12 moved
    // up by 19; they become 150 plus that code.
    {ERROR_WRITE_PROTECT, ERROR_GEN_FAILURE, 150},
    row(ERROR_FILE_NOT_FOUND, 2),
    row(ERROR_PATH_NOT_FOUND, 3),
    row(ERROR_INVALID_DRIVE, 3),
    row(ERROR_BAD_NETPATH, 3),
    row(ERROR_BAD_NET_NAME, 3),
    row(ERROR_INVALID_NAME, 3),
    row(ERROR_BAD_PATHNAME, 3),
    row(ERROR_FILENAME_EXCED_RANGE, 3),
    row(ERROR_DIRECTORY, 3),
    row(ERROR_CANT_RESOLVE_FILENAME, 3),
    row(ERROR_TOO_MANY_OPEN_FILES, 4),
    row(ERROR_SHARING_BUFFER_EXCEEDED, 4),
    row(ERROR_ACCESS_DENIED, 5),
    row(ERROR_SHARING_VIOLATION, 5),
    row(ERROR_LOCK_VIOLATION, 5),
    row(ERROR_CANNOT_MAKE, 5),
    row(ERROR_DRIVE_LOCKED, 5),
    row(ERROR_USER_MAPPED_FILE, 5),
    row(ERROR_CANT_ACCESS_FILE, 5),
    row(ERROR_HANDLE_DISK_FULL, 101),
    row(ERROR_DISK_FULL, 101),
    row(error_disk_quota_exceeded, 101),
    row(ERROR_FILE_TOO_LARGE, 101),
    row(ERROR_DEV_NOT_EXIST, 152),
    row(ERROR_DEVICE_NOT_CONNECTED, 152),
    row(ERROR_IO_DEVICE, 0), // by operation
}};

uint16_t refused(operation op, DWORD error = GetLastError()) {
    last_error = error;
    return error_code(error, op);
}

// The standard handles take the first numbers; the files the program opens
// take the free slots above them.
constexpr uint16_t standard_handles = standard_error + 1;
constexpr uint16_t file_slots = 509;
std::array<HANDLE, standard_handles + file_slots> handles{};

constexpr std::array<DWORD, standard_handles> standard_ids = [] {
    std::array<DWORD, standard_handles> ids{};
    ids[standard_input] = STD_INPUT_HANDLE;
    ids[standard_output] = STD_OUTPUT_HANDLE;
    ids[standard_error] = STD_ERROR_HANDLE;
    return ids;
}();

// Before the program has started, the standard handles are the process's own.
HANDLE handle_of(uint16_t number) {
    if (number < standard_handles && handles[number] == nullptr) return GetStdHandle(standard_ids[number]);
    return number < handles.size() && handles[number] != nullptr ? handles[number] : INVALID_HANDLE_VALUE;
}

// Closes a handle just opened and refuses the open with `error`.
uint16_t give_back(HANDLE file, DWORD error) {
    CloseHandle(file);
    return refused(operation::open, error);
}

uint16_t take_handle(HANDLE file, uint16_t &handle) {
    for (uint16_t number = standard_handles; number < handles.size(); ++number) {
        if (handles[number] != nullptr) continue;
        handles[number] = file;
        handle = number;
        return 0;
    }
    return give_back(file, ERROR_TOO_MANY_OPEN_FILES);
}

// Every file is shared for everything: a program may open its output file
// again while the handle of the earlier open is still held.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE open_file(const char *name, DWORD access, DWORD disposition) {
    return CreateFileA(name, access, share_all, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The attributes of an open file; none when the system cannot tell.
DWORD attributes_of(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileInformationByHandle(file, &info) != 0 ? info.dwFileAttributes : 0;
}

void (*break_handler)() = nullptr;
HANDLE main_thread = nullptr;
std::atomic<bool> breaking{false};

// The system calls this on a thread of its own, while the program goes on.
// The program's thread is held still while the handler runs, as a signal
// holds it on POSIX, so the end sequence never runs beside the code it cuts
// short; a second break while the first is being handled is dropped.
BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    if (break_handler == nullptr || breaking.exchange(true)) return TRUE;
    bool held = main_thread != nullptr && SuspendThread(main_thread) != static_cast<DWORD>(-1);
    if (held) {
        // Suspension takes effect only once the thread's state has been read.
        CONTEXT state{};
        state.ContextFlags = CONTEXT_CONTROL;
        GetThreadContext(main_thread, &state);
    }
    break_handler();
    // The run was already ending: it goes on to its own end.
    if (held) ResumeThread(main_thread);
    breaking = false;
    return TRUE;
}

char name_of_program[64] = "";

} // namespace

std::span<const error_mapping> error_table() {
    return errors;
}

// A standard handle the process was started without reads and writes the
// null device, so that nothing else takes its place and no report lands in
// a file; where that cannot be had, a pipe whose other end is closed at once,
// which gives end of file and refuses every write.
uint16_t open_standard_handles() {
    for (uint16_t number = standard_input; number < standard_handles; ++number) {
        HANDLE given = GetStdHandle(standard_ids[number]);
        SetLastError(NO_ERROR);
        bool missing = given == nullptr || given == INVALID_HANDLE_VALUE ||
                       (GetFileType(given) == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR);
        if (missing) {
            given = open_file("NUL", number == standard_input ? GENERIC_READ : GENERIC_WRITE, OPEN_EXISTING);
            // Whatever stands under the name must be a device, never a file.
            if (given != INVALID_HANDLE_VALUE && GetFileType(given) != FILE_TYPE_CHAR) {
                CloseHandle(given);
                given = INVALID_HANDLE_VALUE;
            }
            HANDLE ends[2];
            if (given == INVALID_HANDLE_VALUE && CreatePipe(&ends[0], &ends[1], nullptr, 0) != 0) {
                CloseHandle(ends[number == standard_input ? 1 : 0]);
                given = ends[number == standard_input ? 0 : 1];
            }
            if (given == INVALID_HANDLE_VALUE) return refused(operation::open);
            SetStdHandle(standard_ids[number], given);
        }
        handles[number] = given;
    }
    program_name();
    return 0;
}

uint16_t open_read(const char *name, uint16_t &handle) {
    HANDLE file = open_file(name, GENERIC_READ, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) return refused(operation::open);
    // A folder is not a file: refused as the system refuses writing to one.
    if ((attributes_of(file) & FILE_ATTRIBUTE_DIRECTORY) != 0) return give_back(file, ERROR_ACCESS_DENIED);
    return take_handle(file, handle);
}

// An existing file is opened before it is looked at and emptied only after,
// so the file that was checked is the one emptied; one with the read-only
// attribute stays as it is.
uint16_t open_write(const char *name, uint16_t &handle, bool &device, bool &created) {
    HANDLE file = open_file(name, GENERIC_WRITE, CREATE_NEW);
    if (file != INVALID_HANDLE_VALUE) {
        // A device name such as NUL opens as if it were new.
        device = GetFileType(file) == FILE_TYPE_CHAR;
        created = !device;
        return take_handle(file, handle);
    }
    created = false;
    DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
        file = open_file(name, GENERIC_WRITE, OPEN_ALWAYS);
        error = GetLastError();
    }
    if (file == INVALID_HANDLE_VALUE) return refused(operation::open, error);
    // The read-only attribute holds for every user, an administrator too,
    // whatever the system let this open do.
    if ((attributes_of(file) & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
        return give_back(file, ERROR_ACCESS_DENIED);
    DWORD type = GetFileType(file);
    if (type == FILE_TYPE_DISK && SetEndOfFile(file) == 0) return give_back(file, GetLastError());
    device = type == FILE_TYPE_CHAR;
    return take_handle(file, handle);
}

bool is_character_device(uint16_t handle) {
    return GetFileType(handle_of(handle)) == FILE_TYPE_CHAR;
}

uint16_t read_block(uint16_t handle, uint8_t *bytes, uint16_t count, uint16_t &got) {
    DWORD read = 0;
    BOOL done = ReadFile(handle_of(handle), bytes, count, &read, nullptr);
    got = done != 0 ? static_cast<uint16_t>(read) : 0;
    if (done != 0) return 0;
    DWORD error = GetLastError();
    // A pipe whose writer has gone has ended.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    return refused(operation::read, error);
}

uint16_t write_some(uint16_t handle, const uint8_t *bytes, size_t count, size_t &taken) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(count, 1u << 16));
    const BOOL done = WriteFile(handle_of(handle), bytes, chunk, &written, nullptr);
    taken = done != 0 ? written : 0;
    return done != 0 ? 0 : refused(operation::write);
}

uint16_t refuse_full_disk() {
    return refused(operation::write, ERROR_DISK_FULL);
}

uint16_t close_handle(uint16_t handle) {
    HANDLE file = handle_of(handle);
    // A number that holds no open file is refused, as POSIX refuses a bad
    // descriptor; CloseHandle would take INVALID_HANDLE_VALUE, which is also
    // the process's own pseudo-handle, and answer success.
    if (file == INVALID_HANDLE_VALUE) return refused(operation::close, ERROR_INVALID_HANDLE);
    if (handle >= standard_handles && handle < handles.size()) handles[handle] = nullptr;
    return CloseHandle(file) != 0 ? 0 : refused(operation::close);
}

void write_standard_output(const char *bytes, size_t count) {
    write_all(standard_output, bytes, count);
}
void write_standard_error(const char *bytes, size_t count) {
    write_all(standard_error, bytes, count);
}

void on_user_break(void (*handler)()) {
    break_handler = handler;
    if (main_thread == nullptr)
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &main_thread, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

// Ends the process at once from any thread, as the end sequence has already
// written out what must be written.
void exit_process(int status) {
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    ExitProcess(static_cast<UINT>(status));
}

refusal last_refusal() {
    refusal what;
    switch (last_error) {
    case 0:
        return what;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY:
        what.kind = refusal_kind::missing;
        break;
    case ERROR_ACCESS_DENIED:
        what.kind = refusal_kind::denied;
        break;
    default:
        // A sharing violation too: the file is there and may be written, but
        // another program holds it.
        what.kind = refusal_kind::other;
    }
    // Formatted whole, then cut: the system refuses a buffer too small.
    char words[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  last_error, 0, words, sizeof words, nullptr);
    // The system ends its sentences with a period and a line end; the human
    // line goes on after the words.
    while (length > 0 && std::strchr(" .\r\n", words[length - 1]) != nullptr) --length;
    length = std::min<DWORD>(length, static_cast<DWORD>(what.words.size() - 1));
    std::memcpy(what.words.data(), words, length);
    if (length == 0) {
        constexpr char fallback[] = "system error ";
        std::memcpy(what.words.data(), fallback, sizeof fallback - 1);
        length = sizeof fallback - 1;
        char digits[12];
        int count = 0;
        for (DWORD rest = last_error; rest != 0 || count == 0; rest /= 10)
            digits[count++] = char('0' + rest % 10);
        while (count > 0 && length + 1 < what.words.size()) what.words[length++] = digits[--count];
    }
    what.words[std::min<size_t>(length, what.words.size() - 1)] = '\0';
    return what;
}

// The name the program was started under, without its folder and ".exe", as
// the human line and the warnings begin with it.
const char *program_name() {
    if (name_of_program[0] != '\0') return name_of_program;
    char path[MAX_PATH + 1] = "";
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    path[std::min<DWORD>(length, MAX_PATH)] = '\0';
    const char *base = path;
    for (const char *c = path; *c != '\0'; ++c)
        if (*c == '\\' || *c == '/' || *c == ':') base = c + 1;
    size_t size = std::strlen(base);
    if (size > 4 &&
        CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, base + size - 4, 4, ".exe", 4) == CSTR_EQUAL)
        size -= 4;
    size = std::min(size, sizeof name_of_program - 1);
    std::memcpy(name_of_program, base, size);
    name_of_program[size] = '\0';
    return name_of_program;
}

file_facts look_up_file(const char *name) {
    file_facts facts;
    DWORD attributes = GetFileAttributesA(name);
    if (attributes == INVALID_FILE_ATTRIBUTES) return facts;
    facts.exists = true;
    facts.symbolic_link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // Opened with no access asked, a name follows its link to the target.
    HANDLE target =
        CreateFileA(name, 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (target == INVALID_HANDLE_VALUE) return facts;
    facts.target_exists = true;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(target, &info) != 0) attributes = info.dwFileAttributes;
    CloseHandle(target);
    facts.regular = (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
    facts.owner_may_write = (attributes & FILE_ATTRIBUTE_READONLY) == 0;
    HANDLE readable = open_file(name, GENERIC_READ, OPEN_EXISTING);
    facts.readable = readable != INVALID_HANDLE_VALUE;
    if (facts.readable) CloseHandle(readable);
    return facts;
}

// A file is kept from being written by its read-only attribute, whoever
// the user is.
const char *unwritable_file_advice(bool readable) {
    return readable
               ? "the file exists and is read-only; clear its read-only attribute (attrib -r) or remove it"
               : "the file is read-only, and you have no permission to read it either";
}

// The manual pages come as text files beside the programs.
help_conventions help_conventions_here() {
    return {"/?", "", ".txt beside the program"};
}

} // namespace textio::sys
