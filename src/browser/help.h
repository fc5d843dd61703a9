// F1: the help pager; Alt+I: the information window (count, free memory, search
// time). Both put back the screen they covered.
#pragma once

#include <cstdint>
#include <string>

namespace kav {

struct BrowserContext;

// The built-in help text: lines separated by LF, pages by a line holding only a
// form feed; no line end after the last line.
extern const char* const help_text;

// Pages through `text` in a window on rows 1 to 23, columns 4 to 74, in `colour`:
// 20 lines a page, a form-feed line ends the page early; Esc at a page end
// closes at once. Does nothing while screen_rows is 0.
void show_help(BrowserContext& ctx, const char* text, int colour);

// "KAV4.8 Mmm dd yyyy INFO." with the build date.
std::string info_title();

// The free-memory figure: the room left in the directory list, in bytes of list
// entries, never more than the window's 8-character field can show.
uint32_t free_memory_figure(BrowserContext& ctx);

// The Alt+I window on rows 15 to 22, columns 2 to 38; waits for one key.
void show_information(BrowserContext& ctx);

}  // namespace kav
