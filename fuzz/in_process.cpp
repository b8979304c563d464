#include "fuzz/in_process.h"
#include "textio/textio.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Bounds of the two sections that hold the globals of the program built into
// a target (program_fuzz.cpp), made by the linker; absent in the targets
// without a program, and when no variable of that kind was put there.
extern "C" {
extern char __start_textio_fuzz_bss[] __attribute__((weak));
extern char __stop_textio_fuzz_bss[] __attribute__((weak));
extern char __start_textio_fuzz_data[] __attribute__((weak));
extern char __stop_textio_fuzz_data[] __attribute__((weak));
}

namespace fuzz {

namespace {

struct state_section {
    char *begin;
    char *end;
    std::vector<char> picture;
};
state_section sections[] = {{__start_textio_fuzz_bss, __stop_textio_fuzz_bss, {}},
                            {__start_textio_fuzz_data, __stop_textio_fuzz_data, {}}};

// The sections hold the redzones that the address sanitizer keeps between
// variables: a plain copy would be reported, so this one is not checked, and
// the volatile bytes keep the compiler from making it a checked memcpy.
__attribute__((no_sanitize("address"))) void copy_raw(volatile char *to, const volatile char *from,
                                                      size_t count) {
    for (size_t i = 0; i < count; ++i) to[i] = from[i];
}

std::string scratch_folder;

void remove_scratch_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(scratch_folder, ignored);
}

// Set only while a program runs.
bool running = false;
std::string captured_output, captured_error;

// The program takes the user break (and more) for itself; the fuzzer's own
// handlers come back after it.
class signal_guard {
  public:
    signal_guard() {
        for (size_t i = 0; i < std::size(signals); ++i) sigaction(signals[i], nullptr, &saved_[i]);
    }
    ~signal_guard() {
        for (size_t i = 0; i < std::size(signals); ++i) sigaction(signals[i], &saved_[i], nullptr);
    }
    signal_guard(const signal_guard &) = delete;
    signal_guard &operator=(const signal_guard &) = delete;

  private:
    static constexpr int signals[] = {SIGINT, SIGPIPE, SIGXFSZ};
    struct sigaction saved_[std::size(signals)];
};

// Before the first input: a scratch folder of the process's own (on a memory
// file system where there is one) becomes the current folder, and the
// start-up picture of the program's globals is taken.
void prepare_process() {
    const char *base = std::getenv("TEXTIO_FUZZ_SCRATCH");
    struct stat info;
    if (base == nullptr)
        base = stat("/dev/shm", &info) == 0 && access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/textio-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0)
        finding("no scratch folder under %s: %s", base, std::strerror(errno));
    scratch_folder = pattern;
    std::atexit(remove_scratch_folder);

    for (state_section &section : sections) {
        if (section.begin == nullptr) continue;
        section.picture.resize(static_cast<size_t>(section.end - section.begin));
        copy_raw(section.picture.data(), section.begin, section.picture.size());
    }
    captured_output.reserve(1 << 16);
    captured_error.reserve(1 << 16);
}

void restore_program_globals() {
    for (state_section &section : sections)
        if (section.begin != nullptr) copy_raw(section.begin, section.picture.data(), section.picture.size());
}

} // namespace

void start_library() {
    signal_guard signals;
    textio::start_program();
}

bool program_running() {
    return running;
}

void capture_standard_stream(int stream, const char *bytes, size_t count) {
    (stream == 1 ? captured_output : captured_error).append(bytes, count);
}

handle_guard::handle_guard() {
    lowest_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (lowest_ < 0) finding("cannot open /dev/null: %s", std::strerror(errno));
    close(lowest_);
    for (int i = 0; i < window; ++i) open_before_[i] = fcntl(lowest_ + i, F_GETFD) != -1;
}

handle_guard::~handle_guard() {
    for (int i = 0; i < window; ++i)
        if (!open_before_[i] && fcntl(lowest_ + i, F_GETFD) != -1) close(lowest_ + i);
}

program_end run_program(void (*program)()) {
    restore_program_globals();
    captured_output.clear();
    captured_error.clear();
    handle_guard handles;
    signal_guard signals;
    int status = 0;
    running = true;
    try {
        program();
        running = false;
        finding("the program returned instead of ending the process");
    } catch (const program_exit &end) {
        status = end.status;
    }
    running = false;
    return {status, captured_output, captured_error};
}

void write_file(const char *name, std::string_view bytes) {
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) finding("cannot create %s in the scratch folder: %s", name, std::strerror(errno));
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n <= 0) finding("cannot write %s in the scratch folder: %s", name, std::strerror(errno));
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    close(fd);
}

bool read_file(const char *name, std::string &bytes) {
    bytes.clear();
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char block[4096];
    for (ssize_t n; (n = read(fd, block, sizeof block)) > 0;) bytes.append(block, static_cast<size_t>(n));
    close(fd);
    return true;
}

std::string shown(std::string_view text) {
    std::string out;
    for (char c : text.substr(0, 120)) {
        if (c >= 32 && c < 127) {
            out += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
            out += escaped;
        }
    }
    if (text.size() > 120) out += "...";
    return out;
}

void finding(const char *format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::fputs("\nfuzz finding: ", stderr);
    std::vfprintf(stderr, format, arguments);
    std::fputs("\n", stderr);
    va_end(arguments);
    std::abort();
}

} // namespace fuzz

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::prepare_process();
    return 0;
}
