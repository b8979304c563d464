// Pseudo-terminals for the tests that write to a character device. A host
// may have none (a container without /dev/pts): such tests skip.
#pragma once

#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace test_support {

struct terminal {
    int master = -1;
    int slave = -1;
    std::string name;

    // Opens a pair; false when the host gives none. A raw terminal passes
    // bytes unchanged.
    bool open(bool raw) {
        char path[256];
        if (openpty(&master, &slave, path, nullptr, nullptr) != 0) return false;
        name = path;
        termios settings;
        if (raw && tcgetattr(slave, &settings) == 0) {
            cfmakeraw(&settings);
            tcsetattr(slave, TCSANOW, &settings);
        }
        return true;
    }

    // What reaches the master side, up to `count` bytes, waiting at most
    // `seconds` for each piece: a program that wrote nothing fails the
    // test instead of hanging it.
    std::string receive(size_t count, int seconds = 10) const {
        std::string got;
        char piece[64];
        while (got.size() < count) {
            pollfd ready{master, POLLIN, 0};
            if (poll(&ready, 1, seconds * 1000) <= 0) break;
            ssize_t n = read(master, piece, sizeof piece);
            if (n <= 0) break;
            got.append(piece, static_cast<size_t>(n));
        }
        return got;
    }

    ~terminal() {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
};

} // namespace test_support
