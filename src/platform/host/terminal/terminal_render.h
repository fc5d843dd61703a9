// The terminal's capabilities and the writer that shows a cell grid on it,
// sending only what differs from what the terminal already shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/cell_grid.h"
#include "platform/display.h"

namespace kav {

// Capability strings in terminfo form (parameters %p1, %p2); empty when the
// terminal lacks one.
struct TermCaps {
    std::string cup, cuf, sgr0, setaf, setab, bold;
    std::string civis, cnorm, cvvis, ss, se;   // ss/se: cursor style set / reset
    std::string smcup, rmcup, smkx, rmkx, clear, el;
    int colors = 8;
    bool am = true;     // writing the last column wraps...
    bool xenl = true;   // ...only with the next character
    bool utf8 = true;   // cells are sent as UTF-8, else as ASCII stand-ins

    // An xterm-compatible terminal with 16 colours (for tests and as the model).
    static TermCaps ansi();
    // The terminal's own entry from the terminfo database. False with `error`
    // when there is none or it cannot address the cursor.
    static bool from_terminfo(const char* term, int fd, TermCaps& caps, std::string& error);
};

// A capability without its terminfo padding (delays such as "$<5>" or
// "$<2.5*/>"): kav never waits on the terminal, and a terminal shows padding
// as text.
std::string strip_padding(const std::string& cap);

// A capability with its parameters filled in.
std::string term_param(const std::string& cap, int p1 = 0, int p2 = 0);

class TerminalRenderer {
public:
    explicit TerminalRenderer(TermCaps caps) : caps_(std::move(caps)) {}

    // The grid's size and the terminal's; forgets what the terminal shows.
    void resize(int rows, int term_rows, int term_cols, int grid_columns);
    // What the terminal shows is unknown: the next render clears it and draws
    // every cell.
    void invalidate();
    // Bytes that make the terminal show `grid` and the cursor. `blink`: bit 7
    // of an attribute blinks (shown as a normal background) instead of
    // brightening the background.
    std::string render(const CellGrid& grid, const DisplayCursor& cursor, bool blink);
    // The user's own screen: bytes that draw the changes of grid row `row`
    // (against `baseline`, what was there) in place on the line the terminal's
    // cursor is on, and return the cursor to the line's start. Attribute 07h
    // is shown in the terminal's own colours.
    std::string render_line(const CellGrid& grid, int row, std::vector<Cell>& baseline, bool blink);
    // Forgets colours and cursor state after someone else wrote to the terminal.
    void forget_state();
    // The bytes that restore the terminal's own colours and cursor.
    std::string reset_state() const;

private:
    void move_to(std::string& out, int row, int col, const CellGrid* grid);
    void set_attr(std::string& out, uint8_t attr, bool blink);
    void put_glyph(std::string& out, uint8_t ch) const;
    void put_cell(std::string& out, const Cell& cell) const;

    TermCaps caps_;
    int rows_ = 0, term_rows_ = 0, term_cols_ = 0, grid_cols_ = 0;
    std::vector<Cell> shown_;       // per grid cell, what the terminal shows
    std::vector<uint8_t> known_;    // 1 when shown_ holds what the terminal shows
    bool cleared_ = false;          // the screen needs no clearing
    int cur_row_ = -1, cur_col_ = -1;
    int cur_attr_ = -1;             // the attribute the terminal is set to; -1 unknown
    bool cur_blink_ = true;
    int cursor_visible_ = -1;       // -1 unknown
    int cursor_block_ = -1;
};

// The attribute a cell is drawn in: a byte that is not text in reverse colours.
uint8_t cell_attr(const Cell& cell);

}  // namespace kav
