#include "browser/exit.h"

#include <vector>

#include "browser/browser_context.h"
#include "screen/console_format.h"
#include "screen/saved_screen.h"
#include "screen/screen.h"
#include "screen/strings.h"

namespace kav {

namespace {
constexpr int underline_cursor = 1;
}

void exit_handler(BrowserContext& ctx) {
    Screen& s = ctx.screen;
    if (!ctx.nothing_found) {
        const SavedScreen& start = ctx.start_screen;
        if (start.rows > 0 && s.state.screen_rows != start.rows) video_set_lines(s, start.rows);
        video_set_blink(s, 1);
        restore_saved_screen(s, start);
    }
    cursor_shape(s, underline_cursor);
    screen_present(s);
    // A picker's caller reads standard output; the terminal may be its only
    // other witness, so the message goes to standard error.
    if (ctx.nothing_found && ctx.pick.on)
        ctx.platform.console->write_warning("No directories found.");
    else if (ctx.nothing_found)
        console_format(ctx.platform, "\nNo directories found.\n");

    const BrowserState& b = ctx.browser;
    if (ctx.pick.on) {
        if (b.exit == BrowserExit::WentThere && !b.exit_directory.empty() && ctx.platform.lifetime != nullptr)
            ctx.platform.lifetime->set_picked_directory(b.exit_directory, ctx.pick.end);
        return;
    }
    if (b.exit == BrowserExit::WentThere && !b.exit_directory.empty()) {
        std::vector<char> path(b.exit_directory.begin(), b.exit_directory.end());
        path.push_back('\0');
        // A directory that is gone leaves the current one as it is, and the
        // user's shell is not sent anywhere.
        Lifetime* lifetime = ctx.platform.lifetime;
        if (change_dir_and_drive(ctx.platform, path.data()) == 0) {
            if (lifetime != nullptr) lifetime->set_exit_directory(b.exit_directory);
        } else if (lifetime != nullptr) {
            lifetime->exit_directory_failed(b.exit_directory);
        }
    }
}

void prepare_for_child(BrowserContext& ctx, int flag) {
    Screen& s = ctx.screen;
    if (flag != 0) screen_clear(s, dialog_colour);
    cursor_shape(s, underline_cursor);
    video_set_blink(s, 1);
    screen_present(s);
}

void restore_after_child(BrowserContext& ctx) {
    Screen& s = ctx.screen;
    if (video_bios_rows(s) != s.state.screen_rows) video_set_lines(s, s.state.screen_rows);
    cursor_hide(s);
    if (ctx.bright_background) video_set_blink(s, 0);
}

}  // namespace kav
