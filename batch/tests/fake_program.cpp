// A stand-in for train_step in batch_run's tests: train.in says what to do,
// so that one program can crash, overrun its time, leave a process behind,
// flood its standard output, change its input or report on the folder it was given.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string read_input() {
    std::ifstream in("train.in", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_output(const std::string &text) {
    std::ofstream("train.out", std::ios::binary) << text;
}

// The folder's names, its permissions and what standard input holds.
std::string surroundings() {
    std::string text;
    if (DIR *folder = opendir(".")) {
        while (dirent *entry = readdir(folder)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") text += name + "\n";
        }
        closedir(folder);
    }
    struct stat info;
    if (stat(".", &info) == 0) text += "mode " + std::to_string(info.st_mode & 0777) + "\n";
    char byte;
    text += read(0, &byte, 1) == 0 ? "stdin empty\n" : "stdin not empty\n";
    const char *marker = std::getenv("BATCH_TEST_MARKER");
    text += std::string("marker ") + (marker != nullptr ? marker : "(none)") + "\n";
    return text;
}

} // namespace

int main() {
    std::string command = read_input();
    std::istringstream words(command);
    std::string verb;
    words >> verb;
    if (verb == "segv") {
        // As a fault would, even where a sanitizer catches SIGSEGV.
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
    }
    if (verb == "sleep") {
        int seconds = 0;
        words >> seconds;
        sleep(static_cast<unsigned>(seconds));
    }
    if (verb == "leftover" && fork() == 0) {
        // Holds the output streams open long after the program has ended.
        sleep(60);
        _exit(0);
    }
    if (verb == "flood") {
        // More standard output than a run keeps, in MiB.
        int mebibytes = 0;
        words >> mebibytes;
        std::string line(1023, 'x');
        line += '\n';
        for (int i = 0; i < mebibytes * 1024; ++i) std::fwrite(line.data(), 1, line.size(), stdout);
    }
    if (verb == "clobber") std::ofstream("train.in", std::ios::binary) << "changed";
    if (verb == "surroundings") {
        write_output(surroundings());
        return 0;
    }
    write_output(command);
    std::printf("ran %s\n", verb.c_str());
    return 0;
}
