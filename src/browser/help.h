// F1: the help pager; Alt+I: the information window (count, free memory, search
// time). Both put back the screen they covered.
#pragma once

#include <cstdint>
#include <string>

namespace kav {

struct BrowserContext;
struct CompanionConfig;

// The built-in help text: lines separated by LF, pages by a line holding only a
// form feed; no line end after the last line.
extern const char* const help_text;

// What Enter runs, as the host's key line and help name it: the finder
// setting's program (its last path step), or "a shell" for an empty setting.
std::string enter_program_name(const CompanionConfig& config);
// The list's key line: `key_line` on the PC; on the host one of the same width
// that names G and the program Enter runs.
std::string list_key_line(const BrowserContext& ctx, const char* key_line);
// The help text of the list: help_text on the PC; on the host with G and Enter
// told as they act there.
std::string list_help_text(const BrowserContext& ctx);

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
