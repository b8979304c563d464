#include "tests/support/child_process.h"
#include "tests/support/program_run.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace test_support {

namespace {

// Without fork, a function runs in a fresh start of the test program itself,
// told by its command line which function to run and where the carried state
// lies. The test programs are linked at a fixed address, so that a function's
// address, and any address among the carried bytes, means the same there.
constexpr char child_flag[] = "--textio-child=";

// As on POSIX (child_wait.h): far above any run, below CTest's limit.
constexpr DWORD time_limit_ms = 120'000;
constexpr int start_attempts = 3;

struct carried_object {
    void *object;
    size_t size;
};
std::vector<carried_object> &carried() {
    static std::vector<carried_object> objects;
    return objects;
}

std::string full_path(const std::string &path) {
    char full[4 * MAX_PATH];
    DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    return length > 0 && length < sizeof full ? std::string(full, length) : path;
}

std::string own_path() {
    char path[4 * MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    return std::string(path, length < sizeof path ? length : 0);
}

HANDLE inheritable(const std::string &path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void write_carried(const std::string &path) {
    std::ofstream state(path, std::ios::binary | std::ios::trunc);
    for (const carried_object &c : carried()) state.write(static_cast<const char *>(c.object), c.size);
    if (!state.flush()) throw std::runtime_error("cannot write " + path);
}

uintptr_t anchor() {
    return reinterpret_cast<uintptr_t>(&run_child_if_asked);
}

} // namespace

// Each name is tried once; the counter and the process and the time keep
// the names of parallel tests apart.
std::string make_folder() {
    static unsigned counter = 0;
    std::string base = std::filesystem::temp_directory_path().string() + "\\textio-run-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, "%lx-%lx-%x", GetCurrentProcessId(), GetTickCount(), counter++);
        if (CreateDirectoryA((base + name).c_str(), nullptr) != 0) return base + name;
    }
    throw std::runtime_error("cannot make a folder under " + base);
}

namespace {

// The null device by either name.
std::string stream_path(const std::string &path) {
    return path == "/dev/null" ? "NUL" : path;
}

// Starts `application` with the command line `command` and waits for it.
int start_and_wait(const std::string &application, const std::string &command, const std::string &folder,
                   const std::string &out_path, const std::string &err_path) {
    HANDLE in = inheritable("NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE out = inheritable(stream_path(out_path), GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = inheritable(stream_path(err_path), GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOA start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = in;
    start.hStdOutput = out;
    start.hStdError = err;
    PROCESS_INFORMATION process{};
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    bool streams = in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE;
    DWORD refusal = streams ? 0 : GetLastError();
    // Under Wine, a start among many in parallel is now and then refused
    // for a moment; the program has not run then, so it is started again.
    bool started = false;
    for (int attempt = 0; streams && !started && attempt < start_attempts; ++attempt) {
        if (attempt > 0) Sleep(100);
        started = CreateProcessA(application.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 full_path(folder).c_str(), &start, &process) != 0;
        if (!started) refusal = GetLastError();
    }
    for (HANDLE stream : {in, out, err})
        if (stream != INVALID_HANDLE_VALUE) CloseHandle(stream);
    if (!started) {
        std::fprintf(stderr, "cannot start %s: system error %lu\n", application.c_str(), refusal);
        return 127;
    }
    CloseHandle(process.hThread);
    bool ended = WaitForSingleObject(process.hProcess, time_limit_ms) == WAIT_OBJECT_0;
    DWORD code = 0;
    if (!ended) {
        TerminateProcess(process.hProcess, 255);
        WaitForSingleObject(process.hProcess, INFINITE);
    } else if (GetExitCodeProcess(process.hProcess, &code) == 0) {
        code = STILL_ACTIVE;
    }
    CloseHandle(process.hProcess);
    if (!ended) throw std::runtime_error("the child ran for 120 s without ending and was killed");
    // An exception code is the system's end of a crashed program, as a
    // signal is on POSIX.
    return code <= 255 ? static_cast<int>(code) : -1;
}

} // namespace

int run_process(const std::string &path, const std::string &folder, const std::vector<std::string> &arguments,
                const std::string &out_path, const std::string &err_path) {
    std::string application = full_path(path);
    std::string command = "\"" + application + "\"";
    for (const std::string &argument : arguments) command += " \"" + argument + "\"";
    return start_and_wait(application, command, folder, out_path, err_path);
}

int run_body_process(void (*body)(), const std::string &folder, const std::string &out_path,
                     const std::string &err_path) {
    std::string application = own_path(), state_path = full_path(folder + ".carried");
    write_carried(state_path);
    char addresses[64];
    std::snprintf(addresses, sizeof addresses, "%llx:%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(body)),
                  static_cast<unsigned long long>(anchor()));
    std::string command = "\"" + application + "\" " + child_flag + addresses + " \"" + state_path + "\"";
    struct removed {
        const std::string &path;
        ~removed() { DeleteFileA(path.c_str()); }
    } state_removed{state_path};
    return start_and_wait(application, command, folder, out_path, err_path);
}

bool carry_into_child(void *object, size_t size) {
    carried().push_back({object, size});
    return true;
}

void run_child_if_asked(int argc, char **argv) {
    constexpr size_t flag_length = sizeof child_flag - 1;
    if (argc != 3 || std::strncmp(argv[1], child_flag, flag_length) != 0) return;
    unsigned long long body = 0, parent_anchor = 0;
    if (std::sscanf(argv[1] + flag_length, "%llx:%llx", &body, &parent_anchor) != 2 ||
        parent_anchor != anchor()) {
        std::fputs("the test program runs at another address than its parent: link it at a fixed base\n",
                   stderr);
        std::_Exit(127);
    }
    std::ifstream state(argv[2], std::ios::binary);
    for (const carried_object &c : carried()) state.read(static_cast<char *>(c.object), c.size);
    if (!state) std::_Exit(127);
    reinterpret_cast<void (*)()>(static_cast<uintptr_t>(body))();
    std::_Exit(0);
}

// As the platform layer words it: without the closing period and line end.
std::string missing_file_words() {
    char words[256];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  ERROR_FILE_NOT_FOUND, 0, words, sizeof words, nullptr);
    while (length > 0 && std::strchr(" .\r\n", words[length - 1]) != nullptr) --length;
    return std::string(words, length);
}

} // namespace test_support
