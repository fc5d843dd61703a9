/*
 * Builds the program's input mode from the user's saved one, reads the terminal's size with
 * fallbacks from the environment, and tells from the locale variables whether text is UTF-8;
 * nothing is kept between calls.
 */
#include "platform/host/terminal/terminal_modes.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace kav {

termios raw_input_mode(const termios& saved) {
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    // A read returns as soon as one byte is there, with no timer between bytes; ISIG is left set,
    // so Ctrl+C and Ctrl+Z still raise their signals.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

void terminal_size(int fd, int& rows, int& cols) {
    struct winsize ws {};
    rows = cols = 0;
    if (ioctl(fd, TIOCGWINSZ, &ws) == 0) {
        rows = ws.ws_row;
        cols = ws.ws_col;
    }
    if (rows <= 0) {
        const char* v = std::getenv("LINES");
        rows = v ? std::atoi(v) : 24;
    }
    if (cols <= 0) {
        const char* v = std::getenv("COLUMNS");
        cols = v ? std::atoi(v) : 80;
    }
}

bool locale_is_utf8() {
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char* name : names) {
        const char* v = std::getenv(name);
        // The first non-empty variable decides even when it names another charset: LC_ALL=C with
        // LANG set to a UTF-8 locale gives false.
        if (!v || !*v) continue;
        std::string s(v);
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s.find("utf-8") != std::string::npos || s.find("utf8") != std::string::npos;
    }
    return false;
}

}  // namespace kav
