/*
 * Loads the terminal's capability strings, from terminfo or from a fixed ANSI set, and writes a
 * cell grid to the terminal as escape sequences. TerminalRenderer keeps a mirror of the terminal's
 * cells (shown_, with known_ marking which are certain) together with the current colours, cursor
 * place and cursor look. render() compares the grid with that mirror and sends only the cells that
 * differ, choosing the shortest way to move between them. render_line() instead redraws one row on
 * the user's own screen against a baseline the caller keeps, without leaving that line. resize()
 * and invalidate() drop the mirror, so the next render() clears the screen and draws every cell.
 */
#include "platform/host/terminal/terminal_render.h"

#include <term.h>
#include <curses.h>

#include <cctype>
#include <algorithm>
#include <cstring>

#include "platform/host/terminal/cp437.h"
#include "platform/path_text.h"

#undef columns
#undef lines

namespace kav {

namespace {

// PC colour numbers (blue = 1, red = 4) to the terminal's (red = 1, blue = 4).
constexpr int pc_to_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Bit 3 (bright) passes through unchanged: PC 9, bright blue, becomes pc_to_ansi[1] = 4, or 8,
// giving 12.
int ansi_colour(int pc) { return pc_to_ansi[pc & 7] | (pc & 8); }

}  // namespace

// Removes terminfo delay markers "$<...>" whose body is digits, '.', '*' or '/', so the strings
// can be written as they are: "ab$<5/>cd" becomes "abcd".
std::string strip_padding(const std::string& cap) {
    std::string out;
    out.reserve(cap.size());
    for (std::size_t i = 0; i < cap.size(); ++i) {
        if (cap[i] == '$' && i + 1 < cap.size() && cap[i + 1] == '<') {
            std::size_t end = i + 2;
            while (end < cap.size() && (std::isdigit(static_cast<unsigned char>(cap[end])) || cap[end] == '.' ||
                                        cap[end] == '*' || cap[end] == '/'))
                ++end;
            // An empty body ("$<>") or one not closed by '>' is kept as text.
            if (end > i + 2 && end < cap.size() && cap[end] == '>') {
                i = end;
                continue;
            }
        }
        out += cap[i];
    }
    return out;
}

// An absent capability is an empty string here, so it formats to nothing and nothing is sent; a
// null from tiparm also gives an empty string.
std::string term_param(const std::string& cap, int p1, int p2) {
    if (cap.empty()) return {};
    // The terminfo parameter machine of the library, not our own.
    const char* s = tiparm(cap.c_str(), p1, p2);
    return s ? std::string(s) : std::string();
}

// A fixed capability set written in terminfo's parameter syntax, so term_param formats it just as
// it formats loaded strings; am and xenl keep their defaults.
TermCaps TermCaps::ansi() {
    TermCaps c;
    c.cup = "\x1b[%i%p1%d;%p2%dH";
    c.cuf = "\x1b[%p1%dC";
    c.sgr0 = "\x1b[0m";
    c.setaf = "\x1b[%?%p1%{8}%<%t3%p1%d%e9%p1%{8}%-%d%;m";
    c.setab = "\x1b[%?%p1%{8}%<%t4%p1%d%e10%p1%{8}%-%d%;m";
    c.bold = "\x1b[1m";
    c.civis = "\x1b[?25l";
    c.cnorm = "\x1b[?12l\x1b[?25h";
    c.cvvis = "\x1b[?12;25h";
    c.ss = "\x1b[%p1%d q";
    c.se = "\x1b[2 q";
    c.smcup = "\x1b[?1049h";
    c.rmcup = "\x1b[?1049l";
    c.smkx = "\x1b[?1h\x1b=";
    c.rmkx = "\x1b[?1l\x1b>";
    c.clear = "\x1b[H\x1b[2J";
    c.el = "\x1b[K";
    c.colors = 16;
    return c;
}

bool TermCaps::from_terminfo(const char* term, int fd, TermCaps& caps, std::string& error) {
    int err = 0;
    if (!term || !*term) {
        error = "The terminal type is not set (TERM).";
        return false;
    }
    // setupterm puts the loaded entry in the library's cur_term, which is freed on every path
    // after this point.
    if (setupterm(const_cast<char*>(term), fd, &err) != OK) {
        error = "The terminal type \"" + path_as_line(term) + "\" is not known here.";
        return false;
    }
    auto str = [](const char* name) {
        const char* s = tigetstr(const_cast<char*>(name));
        // tigetstr gives null for an absent capability and -1 for a name that is not a string
        // capability; both become empty.
        return (s && s != reinterpret_cast<const char*>(-1)) ? strip_padding(s) : std::string();
    };
    TermCaps c;
    c.cup = str("cup");
    // Only cup is required; any other capability may be empty and is then skipped or sends
    // nothing.
    if (c.cup.empty()) {
        error = "The terminal \"" + path_as_line(term) + "\" cannot place the cursor.";
        del_curterm(cur_term);
        return false;
    }
    c.cuf = str("cuf");
    c.sgr0 = str("sgr0");
    c.setaf = str("setaf");
    c.setab = str("setab");
    c.bold = str("bold");
    c.civis = str("civis");
    c.cnorm = str("cnorm");
    c.cvvis = str("cvvis");
    c.ss = str("Ss");
    c.se = str("Se");
    c.smcup = str("smcup");
    c.rmcup = str("rmcup");
    c.smkx = str("smkx");
    c.rmkx = str("rmkx");
    c.clear = str("clear");
    c.el = str("el");
    int colours = tigetnum(const_cast<char*>("colors"));
    // A missing or non-numeric count (negative) becomes 0, which set_attr treats as a terminal
    // without colours.
    c.colors = colours > 0 ? colours : 0;
    // render() uses am and xenl to leave the bottom-right cell alone on terminals that would
    // scroll when it is written.
    c.am = tigetflag(const_cast<char*>("am")) > 0;
    c.xenl = tigetflag(const_cast<char*>("xenl")) > 0;
    // Everything needed is copied; the library's own record is let go.
    del_curterm(cur_term);
    caps = std::move(c);
    return true;
}

void TerminalRenderer::resize(int rows, int term_rows, int term_cols, int grid_columns) {
    rows_ = rows;
    term_rows_ = term_rows;
    term_cols_ = term_cols;
    grid_cols_ = grid_columns;
    invalidate();
}

// Every cell becomes unknown, so each one counts as differing, and cleared_ = false makes the next
// render() start by clearing the screen.
void TerminalRenderer::invalidate() {
    shown_.assign(static_cast<std::size_t>(rows_) * grid_cols_, Cell());
    known_.assign(shown_.size(), 0);
    cleared_ = false;
    forget_state();
}

// -1 marks each state as unknown, so the next set_attr, move_to and cursor step send their
// sequences in full.
void TerminalRenderer::forget_state() {
    cur_row_ = cur_col_ = -1;
    cur_attr_ = -1;
    cursor_visible_ = -1;
    cursor_block_ = -1;
}

std::string TerminalRenderer::reset_state() const {
    std::string out = caps_.sgr0;
    if (!caps_.se.empty()) out += caps_.se;
    out += caps_.cnorm;
    return out;
}

void TerminalRenderer::put_glyph(std::string& out, uint8_t ch) const {
    if (caps_.utf8) {
        append_utf8(out, cp437_to_unicode(ch));
    } else {
        out += cp437_to_ascii(ch);
    }
}

// For Foreign cells the two nibbles are swapped, exchanging foreground and background: 0x1E
// becomes 0xE1.
uint8_t cell_attr(const Cell& cell) {
    if (cell.kind != CellKind::Foreign) return cell.attr;
    return static_cast<uint8_t>((cell.attr & 0x0F) << 4 | (cell.attr >> 4));
}

void TerminalRenderer::put_cell(std::string& out, const Cell& cell) const {
    if (cell.kind != CellKind::Text) {
        put_glyph(out, static_cast<uint8_t>(cell.ch));
    } else if (!caps_.utf8) {
        // Without UTF-8 a character beyond ASCII is a stand-in per cell.
        const char stand_in = cell.ch >= 0x20 && cell.ch < 0x7F ? static_cast<char>(cell.ch) : '?';
        out += stand_in;
        if (cell.width == 2) out += stand_in;
    } else {
        append_utf8(out, cell.ch);
        for (char32_t mark : cell.marks)
            if (mark != 0) append_utf8(out, mark);
    }
}

void TerminalRenderer::set_attr(std::string& out, uint8_t attr, bool blink) {
    // In blink mode bit 7 is dropped from the colours, so backgrounds stay 0-7; without blink it
    // is the bright bit of the background.
    int a = blink ? (attr & 0x7F) : attr;
    if (a == cur_attr_ && blink == cur_blink_) return;
    int fg = a & 0x0F, bg = (a >> 4) & 0x0F;
    // Only the parts that changed are sent; from an unknown state sgr0 comes first. For example
    // 0x1F gives foreground 15, sent as 15, and background 1, sent as 4.
    if (caps_.colors >= 16) {
        int old_fg = cur_attr_ < 0 ? -1 : cur_attr_ & 0x0F;
        int old_bg = cur_attr_ < 0 ? -1 : (cur_attr_ >> 4) & 0x0F;
        if (cur_attr_ < 0) out += caps_.sgr0;
        if (fg != old_fg) out += term_param(caps_.setaf, ansi_colour(fg));
        if (bg != old_bg) out += term_param(caps_.setab, ansi_colour(bg));
    } else if (caps_.colors >= 8) {
        // Eight colours: bright foregrounds are bold, backgrounds stay dark.
        bool was_bold = cur_attr_ >= 0 && (cur_attr_ & 0x08);
        int old_fg = cur_attr_ < 0 ? -1 : cur_attr_ & 0x07;
        int old_bg = cur_attr_ < 0 ? -1 : (cur_attr_ >> 4) & 0x07;
        // Bold is ended only by sgr0, which also resets the colours, so both are sent again
        // afterwards.
        if (cur_attr_ < 0 || (was_bold && !(fg & 8))) {
            out += caps_.sgr0;
            old_fg = old_bg = -1;
        }
        if ((fg & 8) && !was_bold) out += caps_.bold;
        if ((fg & 7) != old_fg) out += term_param(caps_.setaf, ansi_colour(fg & 7));
        if ((bg & 7) != old_bg) out += term_param(caps_.setab, ansi_colour(bg & 7));
    } else {
        // No colours: bright text is bold, nothing more.
        out += caps_.sgr0;
        if (fg & 8) out += caps_.bold;
    }
    cur_attr_ = a;
    cur_blink_ = blink;
}

void TerminalRenderer::move_to(std::string& out, int row, int col, const CellGrid* grid) {
    if (row == cur_row_ && col == cur_col_) return;
    std::string jump = term_param(caps_.cup, row, col);
    // Moving right along the row: with the cursor at column 10 and the target at 13, three known,
    // unchanged, single-width cells in the current colours cost 3 bytes, often less than a cup
    // string; otherwise cuf is used when it is shorter. A null grid, used for cursor placement,
    // always jumps.
    if (row == cur_row_ && cur_col_ >= 0 && col > cur_col_ && grid) {
        // Writing the cells in between again may cost less than a jump, when
        // the terminal shows them already in the current colours.
        std::string over;
        bool ok = true;
        for (int c = cur_col_; c < col && ok; ++c) {
            std::size_t i = static_cast<std::size_t>(row) * grid_cols_ + c;
            const Cell& want = grid->at(row, c);
            int a = cur_blink_ ? (cell_attr(want) & 0x7F) : cell_attr(want);
            if (!known_[i] || !(shown_[i] == want) || a != cur_attr_ || want.width != 1 || want.marks[0] != 0)
                ok = false;
            else put_cell(over, want);
        }
        if (ok && over.size() <= jump.size()) {
            out += over;
            cur_col_ = col;
            return;
        }
        if (!caps_.cuf.empty()) {
            std::string step = term_param(caps_.cuf, col - cur_col_);
            if (step.size() < jump.size()) jump = step;
        }
    }
    out += jump;
    cur_row_ = row;
    cur_col_ = col;
}

std::string TerminalRenderer::render(const CellGrid& grid, const DisplayCursor& cursor, bool blink) {
    std::string out;
    if (!cleared_) {
        out += caps_.sgr0;
        out += caps_.clear;
        cur_attr_ = -1;
        cur_row_ = cur_col_ = -1;
        cleared_ = true;
    }
    bool blink_changed = blink != cur_blink_;
    // Drawing stays within the smallest of the renderer's rows and columns, the terminal's size
    // and the grid's size.
    int rows = std::min({rows_, term_rows_, grid.rows()});
    int cols = std::min({grid_cols_, term_cols_, grid.columns()});
    for (int r = 0; r < rows; ++r) {
        const std::size_t base = static_cast<std::size_t>(r) * grid_cols_;
        auto differs = [&](int c) {
            const Cell& want = grid.at(r, c);
            // A change of blink mode alters only cells with bit 7 set, since only their colours
            // depend on it.
            const bool attr_differs = blink_changed && (cell_attr(want) & 0x80);
            return !known_[base + c] || !(shown_[base + c] == want) || attr_differs;
        };
        // A wide character is drawn whole: a change to either half redraws it,
        // and one the terminal shows is redrawn whole when a half of it changes.
        for (int c = 0; c < cols; ++c) {
            if (!differs(c)) continue;
            const Cell& want = grid.at(r, c);
            const Cell& seen = shown_[base + c];
            // Marking the neighbouring half unknown makes the loop below redraw the whole wide
            // character.
            if ((want.width == 0 || (known_[base + c] && seen.width == 0)) && c > 0) known_[base + c - 1] = 0;
            if ((want.width == 2 || (known_[base + c] && seen.width == 2)) && c + 1 < cols) known_[base + c + 1] = 0;
        }
        for (int c = 0; c < cols; ++c) {
            const Cell& want = grid.at(r, c);
            if (want.width == 0) continue;  // drawn with its first half
            if (!differs(c) && !(want.width == 2 && c + 1 < cols && differs(c + 1))) continue;
            if (r == term_rows_ - 1 && c + want.width >= term_cols_ && caps_.am && !caps_.xenl) {
                continue;  // the last cell would scroll such a terminal
            }
            move_to(out, r, c, &grid);
            set_attr(out, cell_attr(want), blink);
            // A wide character in the last drawn column has no room for its second half: a blank
            // in its colours is drawn instead, and only that one cell is recorded.
            const bool whole = want.width == 1 || c + 1 < cols;
            put_cell(out, whole ? want : Cell::blank(want.attr));
            const int width = whole ? want.width : 1;
            for (int k = 0; k < width; ++k) {
                shown_[base + c + k] = grid.at(r, c + k);
                known_[base + c + k] = 1;
            }
            if (c + width >= term_cols_) {
                cur_row_ = cur_col_ = -1;  // the wrap state differs between terminals
            } else if (want.marks[0] != 0) {
                // Terminals differ on the width of a grapheme cluster (an emoji
                // selector, joined emoji): the next cell is placed afresh.
                cur_row_ = cur_col_ = -1;
            } else {
                cur_col_ = c + width;
            }
        }
    }
    cur_blink_ = blink;

    // The cursor is shown only inside the drawn area; elsewhere it is hidden.
    bool visible = cursor.shape != CursorShape::Hidden && cursor.row >= 0 && cursor.row < rows &&
                   cursor.column >= 0 && cursor.column < cols;
    if (visible) move_to(out, cursor.row, cursor.column, nullptr);
    if (cursor_visible_ < 0 || visible != (cursor_visible_ == 1)) {
        out += visible ? caps_.cnorm : caps_.civis;
        cursor_visible_ = visible ? 1 : 0;
        // Once the cursor is shown again its shape counts as unknown, so the shape sequence is
        // sent anew below.
        if (visible) cursor_block_ = -1;
    }
    if (visible) {
        int block = cursor.shape == CursorShape::Block ? 1 : 0;
        if (block != cursor_block_) {
            // Ss takes a DECSCUSR style (2 is a steady block, 4 a steady underline); without it,
            // cvvis gives a block and cnorm undoes it.
            if (!caps_.ss.empty()) out += term_param(caps_.ss, block ? 2 : 4);
            else if (block && !caps_.cvvis.empty()) out += caps_.cvvis;
            else if (!block && cursor_block_ == 1) out += caps_.cnorm;
            cursor_block_ = block;
        }
    }
    return out;
}

// Draws one row on the user's screen by carriage return and cuf alone, never cup, and returns an
// empty string when nothing differs. The baseline is the caller's record of that line and is
// updated for each cell written; cur_attr_ is reset before and after, because colours set here do
// not carry over into full-screen drawing.
std::string TerminalRenderer::render_line(const CellGrid& grid, int row, std::vector<Cell>& baseline, bool blink) {
    std::string out;
    const int cols = std::min({grid_cols_, term_cols_, grid.columns(), static_cast<int>(baseline.size())});
    const Cell* cells = grid.row(row);
    int at = 0;  // the terminal's column on the line
    bool any = false;
    bool plain = false;  // the terminal's own colours are set
    cur_attr_ = -1;
    for (int c = 0; c < cols; ++c) {
        const Cell& want = cells[c];
        if (want.width == 0) continue;  // drawn with its first half
        // An unchanged cell is skipped unless a change lies within the next three cells and the
        // terminal's column is already here. For example, when cells 5 and 7 change, writing 5
        // leaves the column at 6; cell 6 is then written again rather than stepped over with cuf.
        if (baseline[c] == want) {
            // A short gap of unchanged cells is cheaper to write again than to
            // step over.
            bool near_change = false;
            for (int k = c + 1; k < cols && k <= c + 3 && any; ++k)
                if (!(baseline[k] == cells[k])) near_change = true;
            if (!near_change || c != at) continue;
        }
        // A cell that reaches the last column is never written, so the user's line never wraps: on
        // 80 columns, column 79 stays untouched.
        if (c + want.width >= term_cols_) continue;  // never wrap the user's line
        if (!any) {
            out += '\r';
            any = true;
        }
        // After a grapheme cluster the column is unknown, so a carriage return goes back to column
        // 0 and cuf steps from there.
        if (at < 0) {
            out += '\r';
            at = 0;
        }
        if (c > at) out += term_param(caps_.cuf.empty() ? std::string("\x1b[%p1%dC") : caps_.cuf, c - at);
        const uint8_t attr = cell_attr(want);
        // Grey on black is drawn in the terminal's default colours (sgr0), so the line matches the
        // user's own scheme.
        if ((blink ? (attr & 0x7F) : attr) == 0x07) {
            if (!plain) out += caps_.sgr0;  // the terminal's own colours
            plain = true;
            cur_attr_ = -1;
        } else {
            if (plain) cur_attr_ = -1;
            plain = false;
            set_attr(out, attr, blink);
        }
        put_cell(out, want);
        for (int k = 0; k < want.width; ++k) baseline[c + k] = cells[c + k];
        at = c + want.width;
        // Terminals differ on the width of a grapheme cluster: step afresh.
        if (want.marks[0] != 0) at = -1;
    }
    // The attributes are reset and the cursor returns to column 0, so whatever is written next
    // starts at the beginning of the line.
    if (any) {
        out += caps_.sgr0;
        out += '\r';
    }
    cur_attr_ = -1;
    return out;
}

}  // namespace kav
