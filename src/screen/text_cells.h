// Laying out a name as cells: UTF-8 decoded, each grapheme cluster in one cell
// with the width of its first character (combining marks, variation selectors
// and joined emoji go with the character before; East Asian wide characters and
// emoji take two cells, as does a flag), and whatever is not printable text
// shown visibly: control bytes as their code page 437 symbols, bytes that are
// not UTF-8 and invisible format characters outside a cluster as
// reverse-coloured glyphs. Nothing of a name reaches a terminal as a control
// sequence.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/cell_grid.h"

namespace kav {

// The cells of `text` in `attr`, one per display column.
std::vector<Cell> text_cells(std::string_view text, uint8_t attr);

// The display width of `text` in columns.
int text_width(std::string_view text);

// Columns `start` (from 0) to `start + width - 1` of a laid-out line, for a
// field on the screen. A wide character is never split: a half cut off at
// either edge shows as a blank. Columns past the line's end are blanks.
std::vector<Cell> cells_window(const std::vector<Cell>& line, int start, int width, uint8_t attr);

// A laid-out line in at most `width` columns, its start given up when it is
// wider: "..." and then as many whole characters of its end as fit.
std::vector<Cell> cells_elide_start(const std::vector<Cell>& line, int width, uint8_t attr);

}  // namespace kav
