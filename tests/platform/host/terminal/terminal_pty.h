// A host terminal on a pseudo-terminal for tests: the pair, the environment
// that picks a known terminal type, and the screen layer on the terminal.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/host/terminal/terminal.h"
#include "screen/screen.h"

namespace kav {

// A pseudo-terminal pair of a given size: the program's side and the side the
// test types into and reads the output from.
struct Pty {
    int master = -1, slave = -1;
    Pty(int rows, int cols) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master, 0);
        grantpt(master);
        unlockpt(master);
        slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
        EXPECT_GE(slave, 0);
        struct winsize ws {};
        ws.ws_row = static_cast<unsigned short>(rows);
        ws.ws_col = static_cast<unsigned short>(cols);
        ioctl(master, TIOCSWINSZ, &ws);
    }
    ~Pty() {
        ::close(slave);
        ::close(master);
    }
    void type(const std::string& bytes) { ASSERT_EQ(::write(master, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    // What the program sent, read until `until` shows up (or a few seconds pass).
    std::string output(const std::string& until = "") {
        std::string got;
        for (int i = 0; i < 100; ++i) {
            struct pollfd p = {master, POLLIN, 0};
            if (::poll(&p, 1, until.empty() ? 0 : 30) > 0) {
                char buf[4096];
                ssize_t n = ::read(master, buf, sizeof buf);
                if (n > 0) got.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            if (until.empty() || got.find(until) != std::string::npos) break;
        }
        return got;
    }
};

inline void terminal_environment() {
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
}

struct Session {
    std::string error;  // why the terminal did not open
    std::unique_ptr<HostTerminal> term;
    Platform platform;
    Screen screen;
    // The terminal on `pty`, with the test environment's terminal type; the
    // caller asserts `term`, with `error` as the reason.
    explicit Session(const Pty& pty) : term((terminal_environment(), HostTerminal::open(pty.slave, error))) {
        attach();
    }
    explicit Session(std::unique_ptr<HostTerminal> t) : term(std::move(t)) { attach(); }

private:
    void attach() {
        platform.display = term.get();
        platform.keyboard = term.get();
        screen.platform = &platform;
        video_detect(screen);
    }
};

}  // namespace kav
