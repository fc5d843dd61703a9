// A rectangle of a text screen and the BIOS's way of scrolling it, shared by
// the PC's screen memory and the host's cell grid so that both move the same
// rows. Rows and columns from 0, inclusive.
#pragma once

#include <algorithm>

namespace kav {

struct TextRect {
    int top = 0, left = 0, bottom = -1, right = -1;
    bool empty() const { return top > bottom || left > right; }
};

// The part of `r` on a screen of `rows` x `columns`.
inline TextRect clip_rect(TextRect r, int rows, int columns) {
    return {std::max(r.top, 0), std::max(r.left, 0), std::min(r.bottom, rows - 1), std::min(r.right, columns - 1)};
}

// Scrolls rectangle `r` of a screen of `rows` x `columns` up or down by `lines`
// (0 or more than its height: all of them, a blank rectangle): calls
// `move(to, from, rect)` for every row that moves, in an order that never
// overwrites a row before it moved, then `blank(row, rect)` for every row left
// behind, with the rectangle as clipped to the screen. Returns the clipped
// rectangle (empty when none of it is on the screen).
template <class Move, class Blank>
TextRect scroll_rect(TextRect r, int rows, int columns, bool up, int lines, Move move, Blank blank) {
    const TextRect c = clip_rect(r, rows, columns);
    if (c.empty()) return c;
    const int height = c.bottom - c.top + 1;
    if (lines <= 0 || lines > height) lines = height;
    if (up) {
        for (int row = c.top; row + lines <= c.bottom; ++row) move(row, row + lines, c);
        for (int row = c.bottom - lines + 1; row <= c.bottom; ++row) blank(row, c);
    } else {
        for (int row = c.bottom; row - lines >= c.top; --row) move(row, row - lines, c);
        for (int row = c.top; row < c.top + lines; ++row) blank(row, c);
    }
    return c;
}

}  // namespace kav
