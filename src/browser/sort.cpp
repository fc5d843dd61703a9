#include "browser/sort.h"

#include <algorithm>
#include <string_view>

#include "driver/context.h"
#include "screen/keyboard.h"
#include "screen/screen.h"

namespace kav {

namespace {

const char spinner[] = "|/-\\";

// Paths ascend byte by byte with ASCII letters compared without case (host
// names keep their case; on the PC they are upper case already, so this is the
// plain byte order there). A path that begins the other comes first.
int compare_paths(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x == y) continue;
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

}  // namespace

int compare_entries(Context& ctx, const DirEntry& a, const DirEntry& b) {
    BrowserState& st = ctx.browser;
    if (++st.sort_tick > 50) {
        st.sort_tick = 0;
        screen_put_char(ctx.screen, 7, 44, dialog_colour, spinner[st.spin_index]);
        if (++st.spin_index > 3) st.spin_index = 0;
    }
    switch (st.sort_key) {
        case 'D':
            if (a.date != b.date) return static_cast<int>(b.date) - static_cast<int>(a.date);
            if (b.time < a.time) return -1;
            if (b.time > a.time) return 1;
            return 0;
        case 'P':
            return compare_paths(ctx.list.path_view(a), ctx.list.path_view(b));
        default:
            return 0;
    }
}

void sort_entries(Context& ctx) {
    auto& entries = ctx.list.entries();
    std::stable_sort(entries.begin(), entries.end(), [&ctx](const DirEntry& a, const DirEntry& b) {
        return compare_entries(ctx, a, b) < 0;
    });
}

bool sort_dialog(Context& ctx) {
    Screen& s = ctx.screen;
    open_window(s, 5, 10, 8, 63, dialog_colour, dialog_colour, WINDOW_SHADOW, "Sort by Date, or Path",
                "Press ESC to cancel");
    screen_put_string(s, 6, 11, dialog_colour, "Enter D,or P-->");
    screen_put_string(s, 6, 26, input_colour, " ");
    char answer = 0;
    key_wait_for(s, &answer, "DdSsPp\x1b");
    if (answer == 27) return false;
    ctx.browser.sort_key = static_cast<unsigned char>(answer);
    const char text[2] = {answer, '\0'};
    screen_put_string(s, 6, 26, input_colour, text);
    screen_put_string(s, 7, 11, dialog_colour, "Sorting in progress please wait..");
    s.video().present();
    sort_entries(ctx);
    return true;
}

}  // namespace kav
