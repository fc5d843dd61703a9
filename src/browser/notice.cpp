#include "browser/notice.h"

#include "browser/browser_context.h"
#include "screen/keyboard.h"
#include "screen/screen.h"

namespace kav {

void save_whole_screen(BrowserContext& ctx) {
    Screen& s = ctx.screen;
    ScreenOrigin whole(s, 0);
    screen_save(s, 0, 0, s.state.screen_rows - 1, screen_width(s) - 1, ctx.browser.save_area);
}

void restore_whole_screen(BrowserContext& ctx) {
    Screen& s = ctx.screen;
    ScreenOrigin whole(s, 0);
    screen_restore(s, ctx.browser.save_area);
}

void show_notice(BrowserContext& ctx, const char* title, const std::string& line1, const std::string& line2) {
    Screen& s = ctx.screen;
    ScreenOrigin centred(s, ScreenOrigin::centred(s), ScreenOrigin::centred_row(s));
    open_window(s, 5, 10, 8, 73, dialog_colour, dialog_colour, WINDOW_SHADOW, title,
                "Press any key to continue");
    screen_put_text(s, 6, 11, dialog_colour, line1, 62);
    screen_put_text(s, 7, 11, dialog_colour, line2, 62, TextCut::Start);
    screen_present(s);
    key_read(s);
}

}  // namespace kav
