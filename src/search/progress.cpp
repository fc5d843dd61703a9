#include "search/progress.h"

#include <cstdio>
#include <cstring>

#include "driver/context.h"
#include "screen/screen.h"
#include "screen/strings.h"

namespace kav {

namespace {

void prepare(Context& ctx) {
    char* text = ctx.driver.count_text;
    // The count is left-aligned in a field of eight, padded with blanks; a host
    // list may need more digits, which the 20-character buffer holds.
    std::snprintf(text, sizeof ctx.driver.count_text, "%zu", ctx.list.count());
    string_pad(text, 8);
}

void show(Context& ctx) {
    if (ctx.platform.video) ctx.platform.video->present();
}

}  // namespace

void progress_drive(Context& ctx, char drive_letter) {
    const int row = ctx.driver.progress_row;
    const int attr = ctx.driver.progress_attr;
    const char drive_text[3] = {drive_letter, ',', '\0'};
    const bool new_drive = ctx.driver.last_drive.empty() || ctx.driver.last_drive[0] != drive_letter;
    screen_put_string(ctx.screen, row, 16, attr, drive_text);
    if (ctx.list.count() == 0) {
        screen_put_string(ctx.screen, row, 19, attr, "DIRS  FOUND =");
        screen_put_string(ctx.screen, row, 0, attr, "SEARCHING DRIVE ");
    }
    if (new_drive) show(ctx);
}

void progress_prepare_count(Context& ctx) { prepare(ctx); }

void progress_draw_count(Context& ctx) {
    prepare(ctx);
    screen_put_string(ctx.screen, ctx.driver.progress_row, 32, ctx.driver.progress_attr,
                      ctx.driver.count_text);
    show(ctx);
}

}  // namespace kav
