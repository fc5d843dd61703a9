/*
 * Shows messages that wait for one key: a framed notice over the list and a box saying the screen
 * is too small. The whole-screen save and restore both copy into and out of ctx.browser.save_area
 * under origin 0. show_screen_too_small wraps its box in that save and restore, so it leaves the
 * screen as it found it. show_notice restores nothing, which leaves that to its caller.
 */
#include "browser/notice.h"

#include <algorithm>
#include <string>

#include "browser/browser_context.h"
#include "screen/keyboard.h"
#include "screen/screen.h"

namespace kav {

void save_whole_screen(BrowserContext& ctx) {
    Screen& s = ctx.screen;
    // Saved under origin 0, the same origin restore_whole_screen uses, so the area goes back to
    // the rows and columns it came from.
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
    const int width = screen_width(s);
    // Below layout_columns the box runs from column 0 to width - 1. Otherwise it runs from columns
    // 10 to 73, which leaves 62 columns of text (73 - 10 - 1).
    const int left = width >= layout_columns ? 10 : 0;
    const int right = width >= layout_columns ? 73 : width - 1;
    open_window(s, 5, left, 8, right, dialog_colour, dialog_colour, WINDOW_SHADOW, title,
                "Press any key to continue");
    screen_put_text(s, 6, left + 1, dialog_colour, line1, right - left - 1);
    screen_put_text(s, 7, left + 1, dialog_colour, line2, right - left - 1, TextCut::Start);
    screen_present(s);
    key_read(s);
}

void show_screen_too_small(BrowserContext& ctx) {
    Screen& s = ctx.screen;
    const int width = screen_width(s);
    const int rows = s.state.screen_rows;
    const std::string size = "The screen is " + std::to_string(width) + " x " + std::to_string(rows) + ".";
    const std::string need = "This needs at least " + std::to_string(layout_columns) + " x " +
                             std::to_string(dialog_screen_rows) + ".";
    // A box of four rows, as wide as its text or the screen, in the middle.
    const int box = std::min(width, static_cast<int>(need.size()) + 4);
    // The box is the need text plus two columns on each side, centred. On a screen narrower than
    // that, box is the width and left is 0.
    const int left = (width - box) / 2;
    // Clamped so that a screen of fewer than four rows still starts the box at row 0.
    const int top = std::max(0, (rows - 4) / 2);
    save_whole_screen(ctx);
    {
        // Inside a block so that this origin ends before restore_whole_screen sets its own.
        ScreenOrigin whole(s, 0);
        open_window(s, top, left, top + 3, left + box - 1, dialog_colour, dialog_colour, WINDOW_PLAIN, nullptr,
                    "Press any key");
        screen_put_text(s, top + 1, left + 2, dialog_colour, need, box - 4);
        screen_put_text(s, top + 2, left + 2, dialog_colour, size, box - 4);
        screen_present(s);
        key_read(s);
    }
    restore_whole_screen(ctx);
}

}  // namespace kav
