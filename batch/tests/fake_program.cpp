// A stand-in for train_step in batch_run's tests: train.in says what to do,
// so that one program can crash, overrun its time, leave a process behind
// (in its group or out of it), change its input, write more than is kept,
// replace its folder with a link, report on the folder it was given or flood
// its streams.
#include <climits>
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
    if (verb == "leftover" || verb == "hang_leaving") {
        // Holds the output streams open long after the program has ended
        // (or been ended for its time); says who it is.
        std::fflush(stdout);
        pid_t child = fork();
        if (child == 0) {
            sleep(60);
            _exit(0);
        }
        std::printf("left %d\n", static_cast<int>(child));
        std::fflush(stdout);
        if (verb == "hang_leaving") sleep(60);
    }
    if (verb == "sleep_ms") {
        int milliseconds = 0;
        words >> milliseconds;
        usleep(static_cast<useconds_t>(milliseconds) * 1000);
    }
    if (verb == "hang") {
        // An output file and a line first, then past any time limit.
        write_output("partial");
        std::printf("started\n");
        std::fflush(stdout);
        sleep(60);
    }
    if (verb == "escape") {
        // Leaves the group and holds the streams open; says who it is.
        std::fflush(stdout);
        pid_t child = fork();
        if (child == 0) {
            setsid();
            sleep(60);
            _exit(0);
        }
        std::printf("escaped %d\n", static_cast<int>(child));
        return 0;
    }
    if (verb == "big" || verb == "big_output") {
        long count = 0;
        words >> count;
        // Lines of 100 bytes, so that a report's first line stays short.
        std::string bytes(static_cast<size_t>(count), 'x');
        for (size_t i = 99; i < bytes.size(); i += 100) bytes[i] = '\n';
        if (verb == "big") {
            std::fwrite(bytes.data(), 1, bytes.size(), stdout);
            return 0;
        }
        write_output(bytes);
        return 0;
    }
    if (verb == "flood") {
        // COUNT bytes on both streams from a small buffer, so that its own memory stays small.
        long count = 0;
        words >> count;
        std::setvbuf(stderr, nullptr, _IOFBF, 1 << 16);
        std::string line(99, 'x');
        line += '\n';
        for (long written = 0; written < count; written += 100) {
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fwrite(line.data(), 1, line.size(), stderr);
        }
        return 0;
    }
    if (verb == "relink") {
        // Moves its folder to MOVED and puts a link to VICTIM in its place.
        std::string victim, moved;
        words >> victim >> moved;
        char here[PATH_MAX];
        if (getcwd(here, sizeof here) == nullptr || rename(here, moved.c_str()) != 0 ||
            symlink(victim.c_str(), here) != 0)
            return 9;
        write_output("relinked");
        return 0;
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
