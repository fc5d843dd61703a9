// The user's screen as it was when the program started: its cells, its line
// count and the cursor. Saved before the search draws anything, and put back
// when the program ends.
#pragma once

#include <cstdint>
#include <vector>

#include "screen/video_state.h"

namespace kav {

struct SavedScreen {
    std::vector<uint8_t> cells;  // two bytes per cell, row by row
    int rows = 0;                // the line count then (0 when unknown)
    int cursor_row = 0;
    int cursor_column = 0;
};

// Keeps the whole screen (25 rows when the line count is unknown) and the cursor.
void save_screen(Screen& s, SavedScreen& saved);
// Writes the kept cells back where they fit the screen's width, then the cursor.
void restore_saved_screen(Screen& s, const SavedScreen& saved);

}  // namespace kav
