// The browser: the found directories as a full-screen list with a highlight bar,
// and the keys that move through it and act on the highlighted directory.
#pragma once

#include "browser/browser_exit.h"

namespace kav {

struct BrowserContext;

// The texts the driver hands to the browser.
extern const char* const browser_column_header;  // row 0, over the list fields
extern const char* const browser_key_line;       // bottom row, from column 12

// Shows ctx.list until the user leaves, and says how (also kept in
// ctx.browser.exit for the exit handler). After G, ctx.browser.exit_directory
// holds the chosen path (drive form). An empty list returns at once and draws
// nothing.
BrowserExit browse_list(BrowserContext& ctx, const char* column_header, const char* key_line, int list_colour,
                        int bar_colour);

}  // namespace kav
