// A small program for the terminal's end-to-end test: draws a window with a
// title through the screen layer on the real terminal, reads keys until Esc,
// gives the terminal back and prints the key codes it read.
#include <cstdio>
#include <string>

#include "platform/host/terminal/terminal.h"
#include "screen/keyboard.h"
#include "screen/screen.h"

int main() {
    std::string error;
    auto term = kav::HostTerminal::open(error);
    if (!term) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    kav::Platform platform;
    platform.display = term.get();
    platform.keyboard = term.get();
    kav::Screen s;
    s.platform = &platform;
    kav::video_detect(s);
    const int rows = s.state.screen_rows;

    kav::screen_clear(s, 0x07);
    kav::open_window(s, 2, 10, 8, 60, 0x1F, 0x1E, kav::WINDOW_SHADOW, "KAV TERMINAL", "ANY KEY");
    kav::screen_put_string(s, 4, 12, 0x1F, "Box \xB0\xB1\xB2\xDB and arrows \x18\x19\x1A\x1B");
    kav::screen_put_string(s, rows - 1, 0, 0x70, "LAST ROW");
    kav::cursor_hide(s);

    std::string keys;
    for (;;) {
        kav::KeyCode k = kav::key_read(s);
        keys += (keys.empty() ? "" : ",") + std::to_string(k);
        if (k == kav::KEY_ESC) break;
    }
    term->close();
    std::printf("rows=%d keys=%s\n", rows, keys.c_str());
    return 0;
}
