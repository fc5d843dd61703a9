// Names on the screen: laid out as characters on a display of cells, or written
// byte by byte to the PC's screen.
#include <algorithm>
#include <string>

#include "screen/screen.h"
#include "screen/screen_paths.h"
#include "screen/text_cells.h"

namespace kav {

int screen_width(const Screen& s) { return screen_columns(s); }

namespace {

// A field's cells on a display, clipped at the row's end.
void put_field_cells(Screen& s, Display& d, int row, int column, const std::vector<Cell>& field) {
    const int width = static_cast<int>(field.size());
    const int at = column + s.state.origin_column;
    const int n = std::min(width, screen_columns(s) - at);
    if (n > 0 && row >= 0 && row < screen_path_rows(s)) d.put_cells(row, at, field.data(), n);
}

}  // namespace

void screen_put_text_field(Screen& s, int row, int column, int attr, std::string_view text, int start,
                           int width) {
    if (width <= 0) return;
    if (start < 1) start = 1;
    Display* d = s.display();
    if (d == nullptr) {
        const std::string bytes(text.substr(0, text.find('\0')));
        screen_put_field(s, row, column, attr, bytes.c_str(), start, width);
        return;
    }
    const auto a = static_cast<uint8_t>(attr);
    put_field_cells(s, *d, row, column, cells_window(text_cells(text, a), start - 1, width, a));
}

void screen_put_text(Screen& s, int row, int column, int attr, std::string_view text, int width,
                     TextCut cut) {
    if (width <= 0) return;
    text = text.substr(0, std::min(text.size(), text.find('\0')));
    Display* d = s.display();
    if (d == nullptr) {
        // The PC's bytes, one a cell.
        std::string bytes(text);
        const auto w = static_cast<std::size_t>(width);
        if (cut == TextCut::Start && bytes.size() > w)
            bytes = w <= 3 ? bytes.substr(bytes.size() - w) : "..." + bytes.substr(bytes.size() - (w - 3));
        bytes.resize(w, ' ');
        screen_put_string_n(s, row, column, attr, bytes.c_str(), width);
        return;
    }
    const auto a = static_cast<uint8_t>(attr);
    std::vector<Cell> line = text_cells(text, a);
    if (cut == TextCut::Start) line = cells_elide_start(line, width, a);
    put_field_cells(s, *d, row, column, cells_window(line, 0, width, a));
}

int screen_text_width(Screen& s, std::string_view text) {
    if (s.display() == nullptr) return static_cast<int>(text.size());
    return text_width(text);
}

void screen_save(Screen& s, int top, int left, int bottom, int right, SavedRect& saved) {
    saved = SavedRect{top, left, bottom, right, {}, {}};
    if (bottom < top || right < left) return;
    const int width = right - left + 1;
    const int height = bottom - top + 1;
    Display* d = s.display();
    if (d == nullptr) {
        saved.bytes.assign(static_cast<std::size_t>(width) * height * 2, 0);
        screen_save_rect(s, top, left, bottom, right, saved.bytes.data());
        return;
    }
    // Cells off the screen are kept as blanks.
    saved.cells.assign(static_cast<std::size_t>(width) * height, Cell::blank(0x07));
    for (int r = 0; r < height; ++r) {
        Cell* out = saved.cells.data() + static_cast<std::size_t>(r) * width;
        const int at = left + s.state.origin_column;
        const int skip = std::max(0, -at);
        if (skip < width) d->read_cells(top + r, at + skip, out + skip, width - skip);
    }
}

void screen_restore(Screen& s, const SavedRect& saved) {
    if (saved.bottom < saved.top || saved.right < saved.left) return;
    Display* d = s.display();
    if (d == nullptr) {
        if (!saved.bytes.empty())
            screen_restore_rect(s, saved.top, saved.left, saved.bottom, saved.right, saved.bytes.data());
        return;
    }
    if (saved.cells.empty()) return;
    const int width = saved.right - saved.left + 1;
    for (int r = 0; r <= saved.bottom - saved.top; ++r)
        if (saved.top + r >= 0 && saved.top + r < screen_path_rows(s))
            d->put_cells(saved.top + r, saved.left + s.state.origin_column,
                         saved.cells.data() + static_cast<std::size_t>(r) * width, width);
}

}  // namespace kav
