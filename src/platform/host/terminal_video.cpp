// The PC video adapter as the program sees it on the host: a VGA colour
// adapter in mode 3 with the terminal's size, its screen memory and the cells
// of names beside it, composed into the grid the writer sends.
#include <algorithm>
#include <cstring>

#include "platform/host/terminal.h"

namespace kav {


uint16_t HostTerminal::equipment_list() { return 0x0020; }  // 80 x 25 colour

uint8_t HostTerminal::ega_information() { return 0x00; }  // colour, 64 KB: EGA or better

uint8_t HostTerminal::display_combination(uint8_t& display) {
    display = 0x08;  // VGA, colour display
    return 0x1A;
}

// Answers reads of the BIOS data area from the terminal's size, and any offset not listed reads as
// 0. The column count is clamped because a single byte holds at most 255.
uint8_t HostTerminal::bios_data_byte(int offset) {
    switch (offset) {
        case 0x49: return 3;                                      // video mode
        case 0x4A: return static_cast<uint8_t>(std::min(cols_, 255));
        case 0x62: return 0;                                      // active page
        case 0x84: return static_cast<uint8_t>(rows_ - 1);        // rows − 1
        case 0x85: return 16;                                     // character height
        default: return 0;
    }
}

// Answers word-sized reads. 0x4C is the byte count of rows × columns cells at two bytes each, so
// 25 × 80 gives 4000.
uint16_t HostTerminal::bios_data_word(int offset) {
    switch (offset) {
        case 0x4A: return static_cast<uint16_t>(cols_);
        case 0x4C: return static_cast<uint16_t>(rows_ * cols_ * 2);
        case 0x63: return 0x3D4;                                  // CRT controller
        // The character height goes in the high byte and rows − 1 in the low byte, so 25 rows give
        // 16 << 8 | 24 = 0x1018.
        case 0x84: return static_cast<uint16_t>(16 << 8 | (rows_ - 1));
        default: return 0;
    }
}

int HostTerminal::get_mode() { return 3; }

void HostTerminal::set_mode(int mode) {
    // A mode set blanks the screen and homes the cursor; the row count is the
    // terminal's whatever the mode.
    names_.resize(rows_, cols_);
    // Screen memory holds two bytes per cell, the character and then the attribute, and every cell
    // is reset to a space in blank_attr.
    for (int i = 0; i < rows_ * cols_; ++i) {
        cells_[static_cast<std::size_t>(i) * 2] = ' ';
        cells_[static_cast<std::size_t>(i) * 2 + 1] = blank_attr;
    }
    cursor_.row = cursor_.column = 0;
}

// Only indices 0x0A and 0x0B have an effect, setting the cursor's start and end lines; any other
// index changes nothing.
void HostTerminal::crtc_write(uint16_t index_port, uint8_t index, uint8_t value) {
    if (index == 0x0A) cursor_.start_line = value;
    if (index == 0x0B) cursor_.end_line = value;
}

void HostTerminal::set_blink(int on) { blink_ = on != 0; }

CursorInfo HostTerminal::get_cursor() { return cursor_; }

// The position is stored without a bounds check, and the cell reads and writes below treat an
// off-screen cursor as having no cell.
void HostTerminal::set_cursor(int row, int column) {
    cursor_.row = row;
    cursor_.column = column;
}

void HostTerminal::set_cursor_shape(int start_line, int end_line) {
    cursor_.start_line = start_line;
    cursor_.end_line = end_line;
}

// Returns the cell under the cursor with the attribute in the high byte and the character in the
// low byte, or 0 when the cursor is off the screen. For example, row 2, column 5 of 80 columns is
// at byte (2 × 80 + 5) × 2 = 330.
uint16_t HostTerminal::bios_read_cell() {
    if (cursor_.row < 0 || cursor_.row >= rows_ || cursor_.column < 0 || cursor_.column >= cols_) return 0;
    std::size_t i = (static_cast<std::size_t>(cursor_.row) * cols_ + cursor_.column) * 2;
    return static_cast<uint16_t>(cells_[i + 1] << 8 | cells_[i]);
}

// This writes screen memory only, not names_, so compose shows this byte unless it is 0 over a
// name cell.
void HostTerminal::bios_write_cell(uint8_t character, uint8_t attribute) {
    if (cursor_.row < 0 || cursor_.row >= rows_ || cursor_.column < 0 || cursor_.column >= cols_) return;
    std::size_t i = (static_cast<std::size_t>(cursor_.row) * cols_ + cursor_.column) * 2;
    cells_[i] = character;
    cells_[i + 1] = attribute;
}

// The window is clamped to the screen, and an empty window returns at once. names_ is scrolled
// alongside so that the names stay over their bytes.
void HostTerminal::scroll(bool up, int top, int left, int bottom, int right, int attr, int lines) {
    top = std::max(top, 0);
    left = std::max(left, 0);
    bottom = std::min(bottom, rows_ - 1);
    right = std::min(right, cols_ - 1);
    if (top > bottom || left > right) return;
    names_.scroll(up, top, left, bottom, right, lines, Cell());
    int height = bottom - top + 1;
    // A count of 0 or more than the window's height blanks the whole window: with lines equal to
    // the height, the move loops do nothing and every row is filled.
    if (lines <= 0 || lines > height) lines = height;
    std::size_t width = static_cast<std::size_t>(right - left + 1) * 2;
    // Points at column `left` of row r, and width covers columns left..right at two bytes a cell.
    auto row_at = [&](int r) { return cells_.data() + (static_cast<std::size_t>(r) * cols_ + left) * 2; };
    if (up) {
        // Upward, rows are copied from the top down, so each source row is read before it is
        // overwritten. For a window of 0..24 scrolled by 1, row 1 goes to 0 through row 24 to 23,
        // and then row 24 is blanked.
        for (int r = top; r + lines <= bottom; ++r) std::memmove(row_at(r), row_at(r + lines), width);
        for (int r = bottom - lines + 1; r <= bottom; ++r) {
            for (std::size_t k = 0; k < width; k += 2) {
                row_at(r)[k] = ' ';
                row_at(r)[k + 1] = static_cast<uint8_t>(attr);
            }
        }
    } else {
        // Downward, the copy runs from the bottom up for the same reason, and the top `lines` rows
        // are then blanked.
        for (int r = bottom; r - lines >= top; --r) std::memmove(row_at(r), row_at(r - lines), width);
        for (int r = top; r < top + lines; ++r) {
            for (std::size_t k = 0; k < width; k += 2) {
                row_at(r)[k] = ' ';
                row_at(r)[k + 1] = static_cast<uint8_t>(attr);
            }
        }
    }
}

// Only segment 0xB800 reaches screen memory; any other segment gives null.
uint8_t* HostTerminal::screen_memory(uint16_t segment) {
    return segment == 0xB800 ? cells_.data() : nullptr;
}

// Rebuilds grid_ row by row from screen memory and names_, through the reused row_buffer_.
void HostTerminal::compose() {
    for (int r = 0; r < rows_; ++r) {
        const uint8_t* m = cells_.data() + static_cast<std::size_t>(r) * cols_ * 2;
        const Cell* names = names_.row(r);
        row_buffer_.resize(static_cast<std::size_t>(cols_));
        for (int c = 0; c < cols_; ++c) {
            const uint8_t ch = m[c * 2], attr = m[c * 2 + 1];
            const Cell& name = names[c];
            // A NUL byte over a name cell that is not a single-width byte shows the name, taking
            // the attribute from memory so the program's colour changes still show. Any other byte
            // shows as itself.
            if (ch == 0 && (name.kind != CellKind::Byte || name.width != 1)) {
                row_buffer_[c] = name;
                row_buffer_[c].attr = attr;
            } else {
                row_buffer_[c] = Cell::byte(ch, attr);
            }
        }
        grid_.put(r, 0, row_buffer_.data(), cols_);
    }
}

// Stores the cells into names_ first, then mirrors each on-screen column into memory from what
// names_ now holds. Columns left of 0 are skipped, and the first column past the right edge ends
// the loop.
void HostTerminal::put_cells(int row, int column, const Cell* cells, int n) {
    if (row < 0 || row >= rows_ || cells == nullptr) return;
    names_.put(row, column, cells, n);
    for (int i = 0; i < n; ++i) {
        const int c = column + i;
        if (c < 0) continue;
        if (c >= cols_) break;
        uint8_t* m = cells_.data() + (static_cast<std::size_t>(row) * cols_ + c) * 2;
        const Cell& cell = names_.at(row, c);
        // The program's own bytes stay bytes; a character of a name is a NUL
        // in screen memory, with its attribute.
        m[0] = cell.kind == CellKind::Byte && cell.width == 1 ? static_cast<uint8_t>(cell.ch) : 0;
        m[1] = cell.attr;
    }
}

// Composes first so that bytes written straight into screen memory are seen. It returns how many
// cells were copied and leaves the entries for columns left of 0 unwritten.
int HostTerminal::read_cells(int row, int column, Cell* cells, int n) {
    if (row < 0 || row >= rows_ || cells == nullptr) return 0;
    compose();
    int got = 0;
    for (int i = 0; i < n && column + i < cols_; ++i) {
        if (column + i < 0) continue;
        cells[i] = grid_.at(row, column + i);
        ++got;
    }
    return got;
}

uint8_t HostTerminal::status_port() {
    // Alternates between display and retrace so that a retrace wait ends.
    static uint8_t toggle = 0;
    // Each call flips 0x09, so successive reads give 0x09, 0x00, 0x09, and so on; the static state
    // is shared by every caller.
    toggle ^= 0x09;
    return toggle;
}

}  // namespace kav
