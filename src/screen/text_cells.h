// Laying out a name as cells: UTF-8 decoded, each grapheme cluster in one cell
// with the width of its first character (combining marks and the joiners and
// selectors of an emoji go with the character before; East Asian wide
// characters and emoji take two cells, as does a flag). Whatever draws nothing
// or would pass for another character is shown escaped, its bytes as
// reverse-coloured glyphs: control bytes, bytes that are not UTF-8, format and
// other invisible characters, spaces other than the blank, marks past a cell's
// room, and on a display of ASCII alone every other character (as hexadecimal
// digits). So no two different names look the same, and nothing of a name
// reaches a terminal as a control sequence.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/cell_grid.h"

namespace kav {

// The cells of `text` in `attr`, one per display column.
// `unicode`: the display shows characters beyond ASCII.
std::vector<Cell> text_cells(std::string_view text, uint8_t attr, bool unicode = true);

// The display width of `text` in columns.
int text_width(std::string_view text, bool unicode = true);

// Columns `start` (from 0) to `start + width - 1` of a laid-out line, for a
// field on the screen. A wide character is never split: a half cut off at
// either edge shows as a blank. Columns past the line's end are blanks.
std::vector<Cell> cells_window(const std::vector<Cell>& line, int start, int width, uint8_t attr);

// A laid-out line in at most `width` columns, its start given up when it is
// wider: "..." and then as many whole characters of its end as fit.
std::vector<Cell> cells_elide_start(const std::vector<Cell>& line, int width, uint8_t attr);

}  // namespace kav
