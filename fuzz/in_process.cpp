#include "fuzz/in_process.h"

#include <cerrno>
#include <csetjmp>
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

// Bounds of the two state sections, made by the linker; absent when no
// variable of that kind was put there.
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

// Where the program ends: set only while a program runs.
sigjmp_buf *program_end_point = nullptr;
int end_status = 0;
std::string captured_output, captured_error;

// Before the first input: a scratch folder of the process's own (on a memory
// file system where there is one) becomes the current folder, and the
// start-up picture of the program-wide state is taken.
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

} // namespace

void restore_program_state() {
    for (state_section &section : sections)
        if (section.begin != nullptr) copy_raw(section.begin, section.picture.data(), section.picture.size());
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
    restore_program_state();
    captured_output.clear();
    captured_error.clear();
    handle_guard handles;
    // The program takes the user break (and more) for itself; the fuzzer's
    // own handlers come back after the run.
    static constexpr int signals[] = {SIGINT, SIGPIPE, SIGXFSZ};
    struct sigaction saved[std::size(signals)];
    for (size_t i = 0; i < std::size(signals); ++i) sigaction(signals[i], nullptr, &saved[i]);

    // The signal mask comes back too, whatever the end sequence blocked.
    sigjmp_buf end;
    program_end_point = &end;
    if (sigsetjmp(end, 1) == 0) {
        program();
        program_end_point = nullptr;
        finding("the program returned instead of ending the process");
    }
    program_end_point = nullptr;
    for (size_t i = 0; i < std::size(signals); ++i) sigaction(signals[i], &saved[i], nullptr);
    return {end_status, captured_output, captured_error};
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

// The library's archive is linked with its calls of _exit and write led
// here. Outside a program run they do what they always do.
extern "C" [[noreturn]] void textio_fuzz_exit(int status) {
    if (fuzz::program_end_point == nullptr) _exit(status);
    fuzz::end_status = status;
    siglongjmp(*fuzz::program_end_point, 1);
}

extern "C" ssize_t textio_fuzz_write(int fd, const void *bytes, size_t count) {
    if (fuzz::program_end_point == nullptr || (fd != STDOUT_FILENO && fd != STDERR_FILENO))
        return write(fd, bytes, count);
    (fd == STDOUT_FILENO ? fuzz::captured_output : fuzz::captured_error)
        .append(static_cast<const char *>(bytes), count);
    return static_cast<ssize_t>(count);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::prepare_process();
    return 0;
}
