// The folder and file helpers of program_run.h for a test built for
// WebAssembly, which has no temporary folder, no C++ file streams and no
// exceptions: its folders are made in the folder the host hands it, and its
// files go through the C library.
#include "tests/support/program_run.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace test_support {

namespace {

[[noreturn]] void fail(const std::string &what) {
    std::fprintf(stderr, "test support: %s: %s\n", what.c_str(), std::strerror(errno));
    std::abort();
}

} // namespace

std::string read_file(const std::string &path) {
    std::string text;
    std::FILE *in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) return text;
    char block[4096];
    for (size_t n; (n = std::fread(block, 1, sizeof block, in)) > 0;) text.append(block, n);
    std::fclose(in);
    return text;
}

void write_file(const std::string &path, const std::string &contents) {
    std::FILE *out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) fail("cannot write " + path);
    bool written = std::fwrite(contents.data(), 1, contents.size(), out) == contents.size();
    if (std::fclose(out) != 0 || !written) fail("cannot write " + path);
}

// Tests run side by side in one folder: a name another has taken is drawn again.
std::string make_folder() {
    static std::mt19937 draw{std::random_device{}()};
    for (int tries = 0; tries < 100; ++tries) {
        char name[32];
        std::snprintf(name, sizeof name, "textio-run-%08X", static_cast<unsigned>(draw()));
        if (mkdir(name, 0700) == 0) return name;
        if (errno != EEXIST) break;
    }
    fail("cannot make a folder");
}

void remove_folder(const std::string &folder) {
    if (DIR *listing = opendir(folder.c_str())) {
        while (const dirent *entry = readdir(listing)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            const std::string path = folder + "/" + name;
            struct stat info;
            if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                remove_folder(path);
            else
                unlink(path.c_str());
        }
        closedir(listing);
    }
    rmdir(folder.c_str());
}

} // namespace test_support
