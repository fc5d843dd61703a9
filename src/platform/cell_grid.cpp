/*
 * Keeps a rows-by-columns grid of cells in one row-major vector. A wide character takes a cell of
 * width 2 followed by one of width 0. put, fill and scroll end with mend_row on each row they
 * touched, so a half left without its partner becomes a blank with the same attribute.
 */
#include "platform/cell_grid.h"

#include <algorithm>

#include "platform/text_rect.h"

namespace kav {

void CellGrid::resize(int rows, int columns, Cell fill) {
    rows_ = std::max(rows, 0);
    columns_ = std::max(columns, 0);
    // Every resize discards the old contents. Negative sizes become 0, which gives an empty grid.
    cells_.assign(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(columns_), fill);
}

// A width-2 cell followed by a width-0 cell stays whole; any other width-2 or width-0 cell becomes
// a blank. Example: writing a narrow cell at column 5 over the second half of a pair starting at
// column 4 blanks column 4.
void CellGrid::mend_row(int r) {
    Cell* row = mutable_row(r);
    for (int c = 0; c < columns_; ++c) {
        Cell& cell = row[c];
        if (cell.width == 2) {
            if (c + 1 < columns_ && row[c + 1].width == 0) {
                ++c;  // whole: skip its second half
                continue;
            }
            cell = Cell::blank(cell.attr);
        } else if (cell.width == 0) {
            cell = Cell::blank(cell.attr);
        }
    }
}

// Cells left of column 0 are skipped and those past the last column dropped. The row is mended
// only when at least one cell was written.
void CellGrid::put(int row, int column, const Cell* cells, int n) {
    if (row < 0 || row >= rows_ || cells == nullptr) return;
    Cell* out = mutable_row(row);
    bool any = false;
    for (int i = 0; i < n; ++i) {
        const int c = column + i;
        if (c < 0) continue;
        if (c >= columns_) break;
        out[c] = cells[i];
        any = true;
    }
    if (any) mend_row(row);
}

// Only the attribute changes and the widths stay, so no mend is needed.
void CellGrid::set_attr(int row, int column, uint8_t attr) {
    if (contains(row, column)) cells_[index(row, column)].attr = attr;
}

void CellGrid::fill(int top, int left, int bottom, int right, const Cell& cell) {
    const TextRect c = clip_rect({top, left, bottom, right}, rows_, columns_);
    // The left <= right test skips a rectangle clipped to no columns.
    for (int r = c.top; r <= c.bottom && c.left <= c.right; ++r) {
        std::fill(mutable_row(r) + c.left, mutable_row(r) + c.right + 1, cell);
        mend_row(r);
    }
}

void CellGrid::scroll(bool up, int top, int left, int bottom, int right, int lines, const Cell& blank) {
    const TextRect c = scroll_rect(
        {top, left, bottom, right}, rows_, columns_, up, lines,
        [&](int to, int from, const TextRect& r) {
            std::copy(mutable_row(from) + r.left, mutable_row(from) + r.right + 1, mutable_row(to) + r.left);
        },
        [&](int row, const TextRect& r) { std::fill(mutable_row(row) + r.left, mutable_row(row) + r.right + 1, blank); });
    // Copying or blanking part of a row can split a pair at the rectangle's edges, so each row of
    // the rectangle scroll_rect returns is mended.
    for (int r = c.top; r <= c.bottom && !c.empty(); ++r) mend_row(r);
}

}  // namespace kav
