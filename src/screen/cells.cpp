// Cell output, boxes, windows, shadows, the scroll bar and screen save/restore,
// to a display of cells where the platform has one, else through the PC's three
// output paths: the video BIOS, screen memory synchronised with the horizontal
// retrace (a plain CGA), and screen memory directly.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "screen/screen.h"
#include "screen/screen_paths.h"

namespace kav {

namespace {

// Used for both the shadow row under a box and the shadow column to its right; only the attribute
// byte is changed, so the characters underneath stay visible.
constexpr uint8_t kShadowAttr = 0x07;

// Callers check the result for null and then do nothing, so a screen without mapped memory takes
// no writes.
uint8_t* memory(Screen& s) { return s.video().screen_memory(s.state.video_segment); }

// The BIOS path moves the cursor to every cell it touches; this puts it back
// where it was when the operation started.
class CursorKeeper {
public:
    // The position is read once here and written back in the destructor, so the cursor is restored
    // on every return path of the scope that holds the keeper.
    explicit CursorKeeper(Screen& s) : s_(s) { cursor_get(s_, &row_, &column_); }
    ~CursorKeeper() { cursor_set(s_, row_, column_); }
    CursorKeeper(const CursorKeeper&) = delete;
    CursorKeeper& operator=(const CursorKeeper&) = delete;

private:
    Screen& s_;
    int row_ = 0, column_ = 0;
};

// Rows are counted against screen_path_rows rather than a fixed 25, so the bound follows the
// active path's row count.
bool on_screen(const Screen& s, int row, int column) {
    return row >= 0 && row < screen_path_rows(s) && column >= 0 && column < screen_columns(s);
}

// One cell in screen memory by its index (row × 80 + column).
void memory_put(Screen& s, uint8_t* m, int index, uint8_t ch, uint8_t attr, bool hold_interrupts) {
    // On the retrace path each byte store waits for a fresh retrace. With interrupts held, an
    // interrupt cannot land between the wait and the two stores and push them out of the retrace.
    // Loops pass true; single-cell and restore writes pass false.
    if (screen_output_path(s) == OutputPath::Retrace) {
        if (hold_interrupts) s.video().interrupts(false);
        screen_wait_retrace(s);
        m[index * 2] = ch;
        m[index * 2 + 1] = attr;
        if (hold_interrupts) s.video().interrupts(true);
    } else {
        // One 16-bit store: attribute in the high byte.
        const uint16_t word = static_cast<uint16_t>(ch | (attr << 8));
        // Character and attribute land in one store here, rather than the two separate byte stores
        // the retrace path makes.
        std::memcpy(m + index * 2, &word, 2);
    }
}

// Same timing as memory_put, but only the odd (attribute) byte is written and the character byte
// is left as it is.
void memory_put_attr(Screen& s, uint8_t* m, int index, uint8_t attr, bool hold_interrupts) {
    if (screen_output_path(s) == OutputPath::Retrace) {
        if (hold_interrupts) s.video().interrupts(false);
        screen_wait_retrace(s);
        m[index * 2 + 1] = attr;
        if (hold_interrupts) s.video().interrupts(true);
    } else {
        m[index * 2 + 1] = attr;
    }
}

// The result packs the attribute in the high byte and the character in the low byte, the same
// layout bios_get returns and screen_read_cell passes on.
uint16_t memory_get(Screen& s, const uint8_t* m, int index) {
    if (screen_output_path(s) == OutputPath::Retrace) screen_wait_retrace(s);
    return static_cast<uint16_t>(m[index * 2] | (m[index * 2 + 1] << 8));
}

// BIOS cell access at a position (the caller keeps the cursor).
void bios_put(Screen& s, int row, int column, uint8_t ch, uint8_t attr) {
    // The BIOS cell calls act at the cursor, so the cursor is moved first. This is why every
    // BIOS-path caller holds a CursorKeeper.
    s.video().set_cursor(row, column);
    s.video().bios_write_cell(ch, attr);
}

uint16_t bios_get(Screen& s, int row, int column) {
    s.video().set_cursor(row, column);
    return s.video().bios_read_cell();
}

// The text's bytes as cells on a display, row by row as write_cells lays them out.
void display_write(Screen& s, Display& d, int row, int column, uint8_t attr, const char* text, int n,
                   bool exact) {
    // A column off the screen drops the whole text. A row past the last one stops output in the
    // loop below.
    const int rows = screen_path_rows(s);
    const int columns = screen_columns(s);
    if (column < 0 || column >= columns) return;
    // Each cell is made as it is written: making the whole run first would
    // cost more than a short text (a sort's spinner writes one character).
    union Run {
        Run() {}
        Cell cells[128];
    } buffer;
    // Cells are flushed in runs of at most 128. Example: 80 columns, column 78, text "abcd". After
    // 'b', at + count reaches 80, so "ab" is put at 78, the row advances and at becomes 0. Then
    // "cd" is flushed at columns 0 and 1 after the loop.
    Cell* const run = buffer.cells;
    const int run_size = static_cast<int>(std::size(buffer.cells));
    int count = 0, at = column;
    auto flush = [&] {
        d.put_cells(row, at, run, count);
        at += count;
        count = 0;
    };
    // Without `exact` the first NUL ends the text even when n is larger; with it, NUL bytes are
    // written as cells.
    for (int i = 0; i < n && (exact || text[i] != '\0'); ++i) {
        if (row >= rows) break;
        std::construct_at(run + count++, Cell::byte(static_cast<uint8_t>(text[i]), attr));
        if (at + count >= columns) {
            flush();
            ++row;
            at = 0;
        } else if (count == run_size) {
            flush();
        }
    }
    if (count > 0) flush();
}

// Gives cells of a display a new attribute, their characters kept.
void display_set_attr(Display& d, int row, int column, uint8_t attr, int count) {
    Cell run[128];
    while (count > 0) {
        // Reads at most 128 cells per pass. A read of zero or fewer cells, such as past the end of
        // a row, ends the loop, and the cells that were read keep their characters.
        const int got = d.read_cells(row, column, run, std::min(count, static_cast<int>(std::size(run))));
        if (got <= 0) return;
        for (int i = 0; i < got; ++i) run[i].attr = attr;
        d.put_cells(row, column, run, got);
        column += got;
        count -= got;
    }
}

// Writes cells of text from (row, column) on, continuing on the next row after
// the last column, never beyond the last row. A NUL ends the text unless `exact`.
void write_cells(Screen& s, int row, int column, int attr, const char* text, int n, bool exact) {
    // Positions arrive relative to the screen origin and are turned into screen coordinates here,
    // before any path is chosen.
    if (text == nullptr || n <= 0) return;
    column += s.state.origin_column;
    row += s.state.origin_row;
    const int rows = screen_path_rows(s);
    const auto a = static_cast<uint8_t>(attr);
    if (Display* d = s.display()) {
        display_write(s, *d, row, column, a, text, n, exact);
        return;
    }
    // Per-cell on_screen checks let a text that starts on a negative row still show its later
    // cells once it wraps onto the screen.
    if (screen_output_path(s) == OutputPath::Bios) {
        CursorKeeper keep(s);
        for (int i = 0; i < n && (exact || text[i] != '\0'); ++i) {
            if (row >= rows) break;
            if (on_screen(s, row, column)) bios_put(s, row, column, static_cast<uint8_t>(text[i]), a);
            if (++column >= screen_columns(s)) {
                column = 0;
                ++row;
            }
        }
        return;
    }
    uint8_t* m = memory(s);
    if (m == nullptr || column < 0 || column >= screen_columns(s)) return;
    // A linear index wraps to the next row on its own. Negative indexes (rows above the screen)
    // are skipped, and writing stops at rows × columns.
    int index = row * screen_columns(s) + column;
    for (int i = 0; i < n && (exact || text[i] != '\0'); ++i, ++index) {
        if (index >= rows * screen_columns(s)) break;
        if (index >= 0) memory_put(s, m, index, static_cast<uint8_t>(text[i]), a, true);
    }
}

}  // namespace

// Waits for bit 0 of the status port to clear, then to set again, so the store that follows begins
// at the start of a fresh interval. Each loop is capped at 10000 reads, so a port that never
// changes cannot hang the program.
void screen_wait_retrace(Screen& s) {
    Video& video = s.video();
    constexpr int kLimit = 10000;
    for (int i = 0; i < kLimit && (video.status_port() & 0x01) != 0; ++i) {}
    for (int i = 0; i < kLimit && (video.status_port() & 0x01) == 0; ++i) {}
}

// --- cell output

void screen_write(Screen& s, int row, int column, int attr, const char* text, int n) {
    write_cells(s, row, column, attr, text, n, false);
}

void screen_put_string(Screen& s, int row, int column, int attr, const char* text) {
    if (text == nullptr) return;
    screen_write(s, row, column, attr, text, static_cast<int>(std::strlen(text)));
}

void screen_put_string_n(Screen& s, int row, int column, int attr, const char* text, int n) {
    screen_write(s, row, column, attr, text, n);
}

// Passing exact lets character 0 be written as a cell instead of ending the text.
void screen_put_char(Screen& s, int row, int column, int attr, int ch) {
    const char c = static_cast<char>(ch);
    write_cells(s, row, column, attr, &c, 1, true);
}

// Writes one cell at a time. After the last column it goes on at column 0 of the next row, and
// after the last row it goes back to row 0.
void screen_repeat_char(Screen& s, int row, int column, int attr, int ch, int count) {
    const int rows = screen_path_rows(s);
    for (int i = 0; i < count; ++i) {
        screen_put_char(s, row, column, attr, ch);
        if (++column > screen_columns(s) - 1) {
            column = 0;
            if (++row >= rows) row = 0;
        }
    }
}

// Shows `width` cells starting at the 1-based position `start` of the text, padded with spaces.
// Example: text "hello", start 2, width 6. length is 5 and n = min(4, 6) = 4, so "ello" is
// written, then two spaces at column + 4.
void screen_put_field(Screen& s, int row, int column, int attr, const char* text, int start, int width) {
    if (width <= 0) return;
    if (start < 1) start = 1;  // positions count from 1: never read before the text
    const int length = text ? static_cast<int>(std::strlen(text)) : 0;
    int n = 0;
    if (start <= length) {
        n = std::min(length - start + 1, width);
        screen_write(s, row, column, attr, text + start - 1, n);
    }
    if (n < width) screen_repeat_char(s, row, column + n, attr, ' ', width - n);
}

void screen_set_attr(Screen& s, int row, int column, int attr) {
    column += s.state.origin_column;
    row += s.state.origin_row;
    const auto a = static_cast<uint8_t>(attr);
    if (!on_screen(s, row, column)) return;
    if (Display* d = s.display()) {
        display_set_attr(*d, row, column, a, 1);
        return;
    }
    if (screen_output_path(s) == OutputPath::Bios) {
        CursorKeeper keep(s);
        // bios_get leaves the cursor on the cell, so the following write replaces the attribute in
        // place, with the character read back.
        const uint16_t cell = bios_get(s, row, column);
        s.video().bios_write_cell(static_cast<uint8_t>(cell & 0xFF), a);
        return;
    }
    if (uint8_t* m = memory(s)) memory_put_attr(s, m, row * screen_columns(s) + column, a, false);
}

void screen_set_attr_run(Screen& s, int row, int column, int attr, int count) {
    column += s.state.origin_column;
    row += s.state.origin_row;
    const auto a = static_cast<uint8_t>(attr);
    const int rows = screen_path_rows(s);
    // Example: 80 columns, column 78, count 5. Two cells are changed on this row, then three at
    // column 0 of the next row. Rows above the screen still use up count.
    if (Display* d = s.display()) {
        // The screen memory path's run: on to the next rows, never past the last.
        if (column < 0 || column >= screen_columns(s)) return;
        while (count > 0 && row < rows) {
            const int n = std::min(count, screen_columns(s) - column);
            if (row >= 0) display_set_attr(*d, row, column, a, n);
            count -= n;
            column = 0;
            ++row;
        }
        return;
    }
    if (screen_output_path(s) == OutputPath::Bios) {
        // Through the BIOS the run ends with the row.
        if (row < 0 || row >= rows) return;
        CursorKeeper keep(s);
        // Cells left of column 0 are skipped but still counted, so the run ends where it would
        // have ended on screen.
        for (int i = 0; i < count && column + i < screen_columns(s); ++i) {
            if (column + i < 0) continue;
            const uint16_t cell = bios_get(s, row, column + i);
            s.video().bios_write_cell(static_cast<uint8_t>(cell & 0xFF), a);
        }
        return;
    }
    uint8_t* m = memory(s);
    if (m == nullptr || column < 0 || column >= screen_columns(s)) return;
    int index = row * screen_columns(s) + column;
    for (int i = 0; i < count && index < rows * screen_columns(s); ++i, ++index) {
        if (index >= 0) memory_put_attr(s, m, index, a, true);
    }
}

// Changes `count` cells straight down one column; rows above the screen are skipped and the loop
// stops at the last row.
void screen_set_attr_column(Screen& s, int row, int column, int attr, int count) {
    column += s.state.origin_column;
    row += s.state.origin_row;
    if (column < 0 || column >= screen_columns(s)) return;
    const int rows = screen_path_rows(s);
    const auto a = static_cast<uint8_t>(attr);
    if (Display* d = s.display()) {
        for (int i = 0; i < count && row + i < rows; ++i)
            if (row + i >= 0) display_set_attr(*d, row + i, column, a, 1);
        return;
    }
    if (screen_output_path(s) == OutputPath::Bios) {
        CursorKeeper keep(s);
        for (int i = 0; i < count && row + i < rows; ++i) {
            if (row + i < 0) continue;
            const uint16_t cell = bios_get(s, row + i, column);
            s.video().bios_write_cell(static_cast<uint8_t>(cell & 0xFF), a);
        }
        return;
    }
    uint8_t* m = memory(s);
    if (m == nullptr) return;
    for (int i = 0; i < count && row + i < rows; ++i) {
        if (row + i >= 0) memory_put_attr(s, m, (row + i) * screen_columns(s) + column, a, false);
    }
}

namespace {

// Clearing and scrolling always go through the BIOS on the PC, whatever the path.
// Rows and columns are the screen's own (the origin already added).
void scroll_screen(Screen& s, bool up, int top, int left, int bottom, int right, int attr, int lines) {
    // lines is passed through unchanged; the callers that clear a region pass 0.
    if (Display* d = s.display())
        d->scroll(up, top, left, bottom, right, lines, Cell::blank(static_cast<uint8_t>(attr)));
    else
        s.video().scroll(up, top, left, bottom, right, attr, lines);
}

}  // namespace

// The cursor goes to the top-left cell after the clear.
void screen_clear(Screen& s, int attr) {
    scroll_screen(s, true, 0, 0, screen_path_rows(s) - 1, screen_columns(s) - 1, attr, 0);
    cursor_set(s, 0, 0);
}

void screen_clear_inside(Screen& s, int top, int left, int bottom, int right, int attr) {
    // A box needs at least one row and one column between its frame lines, or there is nothing
    // inside to clear.
    if (bottom < top + 2 || right < left + 2) return;
    const int o = s.state.origin_column, r = s.state.origin_row;
    scroll_screen(s, true, top + 1 + r, left + 1 + o, bottom - 1 + r, right - 1 + o, attr, 0);
}

void screen_scroll_up(Screen& s, int top, int left, int bottom, int right, int attr, int lines) {
    const int o = s.state.origin_column, r = s.state.origin_row;
    scroll_screen(s, true, top + r, left + o, bottom + r, right + o, attr, lines);
}

void screen_scroll_down(Screen& s, int top, int left, int bottom, int right, int attr, int lines) {
    const int o = s.state.origin_column, r = s.state.origin_row;
    scroll_screen(s, false, top + r, left + o, bottom + r, right + o, attr, lines);
}

// Returns the attribute in the high byte and the character in the low byte, and 0 for a cell off
// the screen.
uint16_t screen_read_cell(Screen& s, int row, int column) {
    column += s.state.origin_column;
    row += s.state.origin_row;
    if (!on_screen(s, row, column)) return 0;
    if (Display* d = s.display()) {
        // A character of a name reads as a NUL, as it has no byte.
        Cell cell;
        if (d->read_cells(row, column, &cell, 1) != 1) return 0;
        const bool byte = cell.kind == CellKind::Byte && cell.width == 1;
        return static_cast<uint16_t>(cell.attr << 8 | (byte ? cell.ch & 0xFF : 0));
    }
    if (screen_output_path(s) == OutputPath::Bios) {
        CursorKeeper keep(s);
        return bios_get(s, row, column);
    }
    const uint8_t* m = memory(s);
    return m ? memory_get(s, m, row * screen_columns(s) + column) : 0;
}

// --- boxes and windows

void draw_box(Screen& s, int top, int left, int bottom, int right, int fill_attr, int frame_attr) {
    // The interior is cleared first, then the corners and edges are drawn, so the clear never
    // wipes the frame.
    screen_clear_inside(s, top, left, bottom, right, fill_attr);
    screen_put_char(s, top, left, frame_attr, 0xD5);
    screen_put_char(s, top, right, frame_attr, 0xB8);
    screen_put_char(s, bottom, left, frame_attr, 0xD4);
    screen_put_char(s, bottom, right, frame_attr, 0xBE);
    if (right - left - 1 > 0) {
        screen_repeat_char(s, top, left + 1, frame_attr, 0xCD, right - left - 1);
        screen_repeat_char(s, bottom, left + 1, frame_attr, 0xCD, right - left - 1);
    }
    for (int row = top + 1; row <= bottom - 1; ++row) {
        screen_put_char(s, row, left, frame_attr, 0xB3);
        screen_put_char(s, row, right, frame_attr, 0xB3);
    }
}

// Returns 1, drawing nothing, when the box has no interior row or its shadow row or column would
// fall past the screen's bottom or right edge. Otherwise it shades the row below, shifted one
// column right, and the column to the right from top + 1 to bottom + 1.
int draw_shadow(Screen& s, int top, int left, int bottom, int right) {
    if (top + 1 > bottom || bottom + 1 > s.state.screen_rows - 1 || right + 1 > screen_columns(s) - 1) return 1;
    screen_set_attr_run(s, bottom + 1, left + 1, kShadowAttr, right - left + 1);
    screen_set_attr_column(s, top + 1, right + 1, kShadowAttr, bottom - top + 1);
    return 0;
}

namespace {

// A title or footer between brackets, centred in a frame row; left out when
// empty or when it would not fit inside the corners.
void put_bracketed(Screen& s, int row, int left, int right, int attr, const char* text) {
    // Example: left 10, right 29 gives width 20. The text "Help" gives w = 6 and x = 10 + 7 = 17:
    // "[" at 17, the text at 18 to 21, "]" at 22.
    if (text == nullptr || text[0] == '\0') return;
    const int width = right - left + 1;
    const int w = static_cast<int>(std::strlen(text)) + 2;
    if (w >= width) return;
    const int x = left + (width - w) / 2;
    screen_put_string(s, row, x, attr, "[");
    screen_put_string(s, row, x + 1, attr, text);
    screen_put_string(s, row, x + w - 1, attr, "]");
}

}  // namespace

void open_window(Screen& s, int top, int left, int bottom, int right, int fill_attr,
                 int frame_attr, int style, const char* title, const char* footer) {
    draw_box(s, top, left, bottom, right, fill_attr, frame_attr);
    if (style == WINDOW_SHADOW) draw_shadow(s, top, left, bottom, right);
    put_bracketed(s, top, left, right, frame_attr, title);
    put_bracketed(s, bottom, left, right, frame_attr, footer);
}

// The thumb row is scaled through a percentage. Example: top 2, bottom 12 gives cells = 9.
// Position 50 of total 200 gives p = 25 and k = 25 × 9 / 100 + 1 = 3, so the thumb is drawn at row
// 5. The first and last positions pin it to the ends.
int draw_scroll_bar(Screen& s, int top, int unused, int bottom, int column, int attr,
                    long position, long total) {
    const int cells = bottom - top - 1;
    // Returns 1 and draws nothing when the track between top and bottom has fewer than six cells.
    if (cells < 6) return 1;
    for (int row = top + 1; row <= bottom - 1; ++row) screen_put_char(s, row, column, attr, 0xB1);
    long long k;
    if (position == 1) {
        k = 1;
    } else if (position == total) {
        k = cells;
    } else if (total <= 0) {
        k = 1;  // no entries: nothing to divide by
    } else {
        const long long p = static_cast<long long>(position) * 100 / total;
        k = p * cells / 100 + 1;
    }
    // Keeps the thumb within the track when the position is below 1 or above the total.
    k = std::clamp<long long>(k, 1, cells);
    screen_put_char(s, top + static_cast<int>(k), column, attr, 0xDB);
    return 0;
}

// --- save and restore

void screen_save_rect(Screen& s, int top, int left, int bottom, int right, uint8_t* buffer) {
    // The buffer holds two bytes per cell, character then attribute, row by row, width cells per
    // row. It must have room for the whole rectangle, including the parts off the screen.
    if (buffer == nullptr || bottom < top || right < left) return;
    left += s.state.origin_column;
    right += s.state.origin_column;
    top += s.state.origin_row;
    bottom += s.state.origin_row;
    const int width = right - left + 1;
    if (s.display()) {
        for (int row = top; row <= bottom; ++row) {
            for (int column = left; column <= right; ++column) {
                uint8_t* cell = buffer + ((row - top) * width + (column - left)) * 2;
                // screen_read_cell adds the origin itself, so it is subtracted here to avoid
                // counting it twice.
                const uint16_t value = on_screen(s, row, column)
                                           ? screen_read_cell(s, row - s.state.origin_row, column - s.state.origin_column)
                                           : 0x0720;
                cell[0] = static_cast<uint8_t>(value & 0xFF);
                cell[1] = static_cast<uint8_t>(value >> 8);
            }
        }
        return;
    }
    const OutputPath path = screen_output_path(s);
    uint8_t* m = path == OutputPath::Bios ? nullptr : memory(s);
    // Whole-row copies are used only on the direct memory path with both corners on the screen.
    // The retrace path has to wait before each cell, and a rectangle partly off screen needs
    // per-cell blanks.
    const bool whole_rows = path == OutputPath::Memory && m != nullptr && on_screen(s, top, left) &&
                            on_screen(s, bottom, right);
    if (whole_rows) {
        // One row of the rectangle at a time, 160 bytes apart on the screen.
        for (int row = top; row <= bottom; ++row)
            std::memcpy(buffer + (row - top) * width * 2, m + (row * screen_columns(s) + left) * 2, width * 2);
        return;
    }
    // Only the BIOS path moves the cursor, so only it gets a keeper, which restores the cursor
    // when the function returns.
    auto keep = path == OutputPath::Bios ? std::make_unique<CursorKeeper>(s) : nullptr;
    for (int row = top; row <= bottom; ++row) {
        for (int column = left; column <= right; ++column) {
            uint8_t* cell = buffer + ((row - top) * width + (column - left)) * 2;
            uint16_t value = 0x0720;  // a blank for cells off the screen
            if (on_screen(s, row, column)) {
                if (path == OutputPath::Bios) value = bios_get(s, row, column);
                else if (m != nullptr) value = memory_get(s, m, row * screen_columns(s) + column);
            }
            cell[0] = static_cast<uint8_t>(value & 0xFF);
            cell[1] = static_cast<uint8_t>(value >> 8);
        }
    }
}

// Reads the buffer in the layout screen_save_rect writes. Cells off the screen are skipped on the
// PC paths; on a display the whole row run is handed to put_cells.
void screen_restore_rect(Screen& s, int top, int left, int bottom, int right, const uint8_t* buffer) {
    if (buffer == nullptr || bottom < top || right < left) return;
    left += s.state.origin_column;
    right += s.state.origin_column;
    top += s.state.origin_row;
    bottom += s.state.origin_row;
    const int width = right - left + 1;
    if (Display* d = s.display()) {
        std::vector<Cell> run;
        for (int row = top; row <= bottom; ++row) {
            run.clear();
            for (int column = left; column <= right; ++column) {
                const uint8_t* cell = buffer + ((row - top) * width + (column - left)) * 2;
                run.push_back(Cell::byte(cell[0], cell[1]));
            }
            d->put_cells(row, left, run.data(), width);
        }
        return;
    }
    const OutputPath path = screen_output_path(s);
    uint8_t* m = path == OutputPath::Bios ? nullptr : memory(s);
    const bool whole_rows = path == OutputPath::Memory && m != nullptr && on_screen(s, top, left) &&
                            on_screen(s, bottom, right);
    if (whole_rows) {
        for (int row = top; row <= bottom; ++row)
            std::memcpy(m + (row * screen_columns(s) + left) * 2, buffer + (row - top) * width * 2, width * 2);
        return;
    }
    // Per-cell memory writes here pass false, so interrupts stay on for the whole restore.
    auto keep = path == OutputPath::Bios ? std::make_unique<CursorKeeper>(s) : nullptr;
    for (int row = top; row <= bottom; ++row) {
        for (int column = left; column <= right; ++column) {
            if (!on_screen(s, row, column)) continue;
            const uint8_t* cell = buffer + ((row - top) * width + (column - left)) * 2;
            if (path == OutputPath::Bios) bios_put(s, row, column, cell[0], cell[1]);
            else if (m != nullptr) memory_put(s, m, row * screen_columns(s) + column, cell[0], cell[1], false);
        }
    }
}

}  // namespace kav
