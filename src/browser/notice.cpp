#include "browser/notice.h"

#include "driver/context.h"
#include "screen/keyboard.h"
#include "screen/screen.h"

namespace kav {

void save_whole_screen(Context& ctx) {
    const int rows = ctx.screen.state.screen_rows;
    ctx.browser.save_area.resize(static_cast<std::size_t>(rows) * 80 * 2);
    screen_save_rect(ctx.screen, 0, 0, rows - 1, 79, ctx.browser.save_area.data());
}

void restore_whole_screen(Context& ctx) {
    const int rows = ctx.screen.state.screen_rows;
    if (ctx.browser.save_area.size() < static_cast<std::size_t>(rows) * 80 * 2) return;
    screen_restore_rect(ctx.screen, 0, 0, rows - 1, 79, ctx.browser.save_area.data());
}

std::string elide_start(const std::string& text, std::size_t width) {
    if (text.size() <= width) return text;
    if (width <= 3) return text.substr(text.size() - width);
    return "..." + text.substr(text.size() - (width - 3));
}

void show_notice(Context& ctx, const char* title, const std::string& line1, const std::string& line2) {
    Screen& s = ctx.screen;
    open_window(s, 5, 10, 8, 73, dialog_colour, dialog_colour, WINDOW_SHADOW, title,
                "Press any key to continue");
    screen_put_string_n(s, 6, 11, dialog_colour, line1.c_str(), 62);
    screen_put_string_n(s, 7, 11, dialog_colour, line2.c_str(), 62);
    s.video().present();
    key_read(s);
}

}  // namespace kav
