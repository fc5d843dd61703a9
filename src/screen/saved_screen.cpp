/*
 * Captures the cells of the whole screen and the cursor position into a SavedScreen and puts them
 * back later.
 */
#include "screen/saved_screen.h"

#include "screen/screen.h"

namespace kav {

void save_screen(Screen& s, SavedScreen& saved) {
    int row = 0, column = 0;
    cursor_get(s, &row, &column);
    saved.cursor_row = row;
    saved.cursor_column = column;
    saved.rows = s.state.screen_rows;
    // An unknown row count saves 25 rows but records 0, and a restore then puts back only the
    // cursor.
    const int rows = s.state.screen_rows > 0 ? s.state.screen_rows : 25;
    const int width = screen_width(s);
    saved.cells.assign(static_cast<std::size_t>(rows) * width * 2, 0);
    screen_save_rect(s, 0, 0, rows - 1, width - 1, saved.cells.data());
}

void restore_saved_screen(Screen& s, const SavedScreen& saved) {
    const int width = screen_width(s);
    // The size is measured with the width current at restore time, and cells are restored only if
    // the saved buffer is at least that large.
    const std::size_t need = static_cast<std::size_t>(saved.rows) * width * 2;
    if (saved.rows > 0 && saved.cells.size() >= need)
        screen_restore_rect(s, 0, 0, saved.rows - 1, width - 1, saved.cells.data());
    cursor_set(s, saved.cursor_row, saved.cursor_column);
}

}  // namespace kav
