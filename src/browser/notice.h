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
void show_notice(BrowserContext& ctx, const char* title, const std::string& line1,
                 const std::string& line2 = std::string());

// The whole screen into ctx.browser.save_area, and back.
void save_whole_screen(BrowserContext& ctx);
void restore_whole_screen(BrowserContext& ctx);

}  // namespace kav
