// Laying out a name as cells: UTF-8 decoded, each character taking its display
// width (combining marks join the character before, East Asian wide characters
// and emoji take two cells), and whatever is not printable text shown visibly:
// control bytes as their code page 437 symbols, bytes that are not UTF-8 and
// invisible format characters as reverse-coloured glyphs. Nothing of a name
// reaches a terminal as a control sequence.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "screen/cell_grid.h"

namespace kav {

// The cells of `text` in `attr`, one per display column.
std::vector<Cell> text_cells(std::string_view text, uint8_t attr);

// The display width of `text` in columns.
int text_width(std::string_view text);

// Columns `start` (from 0) to `start + width - 1` of a laid-out line, for a
// field on the screen. A wide character is never split: a half cut off at
// either edge shows as a blank. Columns past the line's end are blanks.
std::vector<Cell> cells_window(const std::vector<Cell>& line, int start, int width, uint8_t attr);

}  // namespace kav
