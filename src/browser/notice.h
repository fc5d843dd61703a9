// A small framed message over the list for what the user must know (a refused or
// failed action); closed by any key. The caller restores the screen afterwards.
#pragma once

#include <string>

namespace kav {

struct BrowserContext;

// Rows 5 to 8, columns 10 to 73: `title` in the top edge, the two lines at rows 6
// and 7 from column 11 in 62 columns, "Press any key to continue" in the bottom
// edge. The first line loses its end when too long, the second (usually a path)
// its start, so that it keeps the part that names the directory. Waits for one key.
// On a screen narrower than 80 columns the box spans the screen's width.
void show_notice(BrowserContext& ctx, const char* title, const std::string& line1,
                 const std::string& line2 = std::string());

// The dialogs, the help and the information window are laid out for 80 columns
// and rows 0 to 23.
inline constexpr int dialog_screen_rows = 24;

// Says, in a box that fits the screen, that what was asked for needs a screen of
// 80 x 24 and how large this one is; waits for one key and puts the screen back.
void show_screen_too_small(BrowserContext& ctx);

// The whole screen into ctx.browser.save_area, and back.
void save_whole_screen(BrowserContext& ctx);
void restore_whole_screen(BrowserContext& ctx);

}  // namespace kav
