// A display of cells: the host's terminal as the screen layer draws on it. The
// PC has no display; its screen layer speaks to the video adapter (Video)
// instead, byte by byte, as the BIOS and screen memory have it.
//
// Rows and columns from 0; rectangles top, left, bottom, right, inclusive.
// The program's own texts and frames are written as `CellKind::Byte` cells
// (code page 437), names as the characters of platform/cell_grid.h.
#pragma once

#include <cstdint>

#include "platform/cell_grid.h"

namespace kav {

enum class CursorShape : uint8_t { Hidden, Underline, Block };

struct DisplayCursor {
    int row = 0, column = 0;
    CursorShape shape = CursorShape::Underline;
};

class Display {
public:
    virtual ~Display() = default;

    // The size of the cell grid: its rows (the terminal's, or the count asked
    // for with set_rows), its columns (the terminal's width) and the most rows
    // it can have (the terminal's height).
    virtual int rows() = 0;
    virtual int columns() = 0;
    virtual int max_rows() = 0;
    // Asks for `rows` rows (the list's 25, 43 or 50); the grid gets as many of
    // them as the display has, blank, with the cursor at its top left.
    virtual void set_rows(int rows) = 0;

    // Writes cells from (row, column) on, clipped at the row's end; a wide
    // character is never left split (see CellGrid::put).
    virtual void put_cells(int row, int column, const Cell* cells, int n) = 0;
    // Reads up to `n` cells from (row, column) on; returns how many it read.
    virtual int read_cells(int row, int column, Cell* cells, int n) = 0;
    // Moves a rectangle's rows up or down by `lines` (0 or more than its
    // height: all), blanking those left behind with `blank`.
    virtual void scroll(bool up, int top, int left, int bottom, int right, int lines, const Cell& blank) = 0;

    virtual DisplayCursor cursor() = 0;
    virtual void set_cursor(int row, int column) = 0;
    virtual void set_cursor_shape(CursorShape shape) = 0;
    // Bit 7 of an attribute blinks (true; a terminal shows a normal background)
    // or brightens the background (false).
    virtual void set_blink(bool on) = 0;

    // Makes what was written visible. Called before any wait for the user.
    virtual void present() = 0;
    // A display the user can resize keeps its size until the program takes the
    // new one here; true when it changed, the grid then blank. A resize is
    // announced by the key 256 + FEh.
    virtual bool fit_display() = 0;
    // A line is being typed on the cursor's row (true), or its typing ended
    // (false): a terminal that shows the user's own screen shows the cursor
    // where the typing goes, and afterwards keeps the line and goes on below.
    virtual void line_input(bool typing) = 0;
    // The cell byte that shows a typed character in the line editor.
    virtual uint8_t glyph(char32_t character) = 0;
    // The display shows characters beyond ASCII (a UTF-8 locale); without
    // them names show those characters escaped, so that no two look alike.
    virtual bool shows_unicode() { return true; }
};

}  // namespace kav
