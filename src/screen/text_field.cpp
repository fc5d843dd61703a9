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
    row += s.state.origin_row;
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
    put_field_cells(s, *d, row, column, cells_window(text_cells(text, a, d->shows_unicode()), start - 1, width, a));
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
    std::vector<Cell> line = text_cells(text, a, d->shows_unicode());
    if (cut == TextCut::Start) line = cells_elide_start(line, width, a);
    put_field_cells(s, *d, row, column, cells_window(line, 0, width, a));
}

int screen_text_width(Screen& s, std::string_view text) {
    if (s.display() == nullptr) return static_cast<int>(text.size());
    return text_width(text, s.display()->shows_unicode());
}

void screen_save(Screen& s, int top, int left, int bottom, int right, SavedRect& saved) {
    saved = SavedRect{top, left, bottom, right, {}, {}, {}};
    if (bottom < top || right < left) return;
    const int width = right - left + 1;
    const int height = bottom - top + 1;
    Display* d = s.display();
    if (d == nullptr) {
        saved.bytes.assign(static_cast<std::size_t>(width) * height * 2, 0);
        screen_save_rect(s, top, left, bottom, right, saved.bytes.data());
        return;
    }
    // Cells off the screen are kept as blanks; beside each row the cells just
    // outside it, the other halves of wide characters its edges may cut.
    saved.cells.assign(static_cast<std::size_t>(width) * height, Cell::blank(0x07));
    saved.edges.assign(static_cast<std::size_t>(height) * 2, Cell::blank(0x07));
    const int at = left + s.state.origin_column;
    const int first_row = top + s.state.origin_row;
    for (int r = 0; r < height; ++r) {
        Cell* out = saved.cells.data() + static_cast<std::size_t>(r) * width;
        const int skip = std::max(0, -at);
        if (skip < width) d->read_cells(first_row + r, at + skip, out + skip, width - skip);
        d->read_cells(first_row + r, at - 1, &saved.edges[static_cast<std::size_t>(r) * 2], 1);
        d->read_cells(first_row + r, at + width, &saved.edges[static_cast<std::size_t>(r) * 2 + 1], 1);
    }
}

namespace {

// Puts a wide character cut by a restored rectangle's edge back together: the
// half outside the rectangle, blanked when what covered the rectangle
// replaced the other half, is written again with the restored half, unless
// something else was drawn there meanwhile. `outside` is the column of that
// half and `outside_cell` what it held; `pair`, the character's two cells, goes
// to `first_column`.
void mend_edge(Display& d, int row, int outside, int first_column, const Cell (&pair)[2],
                const Cell& outside_cell) {
    Cell now;
    if (d.read_cells(row, outside, &now, 1) != 1 || !(now == Cell::blank(outside_cell.attr))) return;
    d.put_cells(row, first_column, pair, 2);
}

}  // namespace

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
    const int at = saved.left + s.state.origin_column;
    for (int r = 0; r <= saved.bottom - saved.top; ++r) {
        const int row = saved.top + s.state.origin_row + r;
        if (row < 0 || row >= screen_path_rows(s)) continue;
        const Cell* cells = saved.cells.data() + static_cast<std::size_t>(r) * width;
        d->put_cells(row, at, cells, width);
        if (saved.edges.size() != saved.cells.size() / width * 2) continue;
        const Cell& before = saved.edges[static_cast<std::size_t>(r) * 2];
        const Cell& after = saved.edges[static_cast<std::size_t>(r) * 2 + 1];
        if (cells[0].continuation() && before.width == 2)
            mend_edge(*d, row, at - 1, at - 1, {before, cells[0]}, before);
        if (cells[width - 1].width == 2 && after.continuation())
            mend_edge(*d, row, at + width, at + width - 1, {cells[width - 1], after}, after);
    }
}

}  // namespace kav
