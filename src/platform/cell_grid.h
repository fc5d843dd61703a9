// A text screen as cells: each holds a character with its display width, so a
// terminal can show any character of a name while the program's own texts and
// frames stay code page 437 bytes. Rows and columns from 0.
#pragma once

#include <cstdint>
#include <vector>

namespace kav {

enum class CellKind : uint8_t {
    Byte,     // `ch` is a code page 437 byte: the program's texts, frames, symbols
    Text,     // `ch` is a Unicode character of a name
    Foreign,  // `ch` is a byte that is not text (not UTF-8, or a control): its
              // code page 437 glyph shown in reverse colours
};

struct Cell {
    char32_t ch = U' ';
    // The rest of the character's grapheme cluster, in order: combining marks,
    // variation selectors, joiners and the emoji they join.
    char32_t marks[6] = {0, 0, 0, 0, 0, 0};
    uint8_t attr = 0x07;
    // 1; 2 for the first half of a wide character; 0 for its second half
    // (the continuation, which shows nothing of its own).
    uint8_t width = 1;
    CellKind kind = CellKind::Byte;

    static Cell byte(uint8_t b, uint8_t attr) {
        Cell c;
        c.ch = b;
        c.attr = attr;
        return c;
    }
    static Cell blank(uint8_t attr) { return byte(' ', attr); }
    bool continuation() const { return width == 0; }
    bool operator==(const Cell&) const = default;
};

class CellGrid {
public:
    CellGrid() = default;
    CellGrid(int rows, int columns, Cell fill = Cell()) { resize(rows, columns, fill); }

    // A fresh grid of this size, every cell `fill`.
    void resize(int rows, int columns, Cell fill = Cell());
    int rows() const { return rows_; }
    int columns() const { return columns_; }
    bool contains(int row, int column) const {
        return row >= 0 && row < rows_ && column >= 0 && column < columns_;
    }
    const Cell& at(int row, int column) const { return cells_[index(row, column)]; }
    const Cell* row(int r) const { return cells_.data() + index(r, 0); }

    // Writes cells from (row, column) on, clipped at the row's end. A wide
    // character is never left split: one whose second half would fall off the
    // row, or whose other half another write replaced, leaves a blank.
    void put(int row, int column, const Cell* cells, int n);
    void put(int row, int column, const Cell& cell) { put(row, column, &cell, 1); }
    // The attribute of one cell, its character kept.
    void set_attr(int row, int column, uint8_t attr);
    void fill(int top, int left, int bottom, int right, const Cell& cell);
    // Moves a rectangle's rows up or down by `lines` (0 or more than its height:
    // all), blanking those left behind with `blank`.
    void scroll(bool up, int top, int left, int bottom, int right, int lines, const Cell& blank);

private:
    std::size_t index(int row, int column) const {
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(column);
    }
    Cell* mutable_row(int r) { return cells_.data() + index(r, 0); }
    // Makes every wide character of a row whole again: a first half without its
    // second, or a second half without its first, becomes a blank.
    void mend_row(int r);

    int rows_ = 0, columns_ = 0;
    std::vector<Cell> cells_;
};

}  // namespace kav
