#include "screen/text_cells.h"

#include <utf8proc.h>

namespace kav {

namespace {

Cell foreign(uint8_t byte, uint8_t attr) {
    Cell c = Cell::byte(byte, attr);
    c.kind = CellKind::Foreign;
    return c;
}

// Characters that show nothing or rearrange what follows (format characters such
// as direction overrides, line and paragraph separators, C1 controls and
// unassigned code points): shown as a marker, never sent.
bool invisible(utf8proc_int32_t cp) {
    switch (utf8proc_category(cp)) {
        case UTF8PROC_CATEGORY_CC:
        case UTF8PROC_CATEGORY_CF:
        case UTF8PROC_CATEGORY_CS:
        case UTF8PROC_CATEGORY_CN:
        case UTF8PROC_CATEGORY_ZL:
        case UTF8PROC_CATEGORY_ZP:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::vector<Cell> text_cells(std::string_view text, uint8_t attr) {
    std::vector<Cell> out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    const auto size = static_cast<utf8proc_ssize_t>(text.size());
    // The grapheme cluster being laid out: the cell that shows it (-1 when what
    // came last takes nothing more), its last character and utf8proc's state.
    std::ptrdiff_t cluster = -1;
    utf8proc_int32_t last = 0;
    utf8proc_int32_t state = 0;
    auto begin_cluster = [&](utf8proc_int32_t cp) {
        cluster = static_cast<std::ptrdiff_t>(out.size());
        last = cp;
        state = 0;
        utf8proc_grapheme_break_stateful(0, cp, &state);
    };
    // A character that continues the cluster joins its cell, which shows it
    // with the cluster's first character; false when there is no room left.
    auto join = [&](utf8proc_int32_t cp, int width) {
        Cell& base = out[static_cast<std::size_t>(cluster)];
        for (char32_t& mark : base.marks) {
            if (mark != 0) continue;
            mark = static_cast<char32_t>(cp);
            if (base.kind == CellKind::Byte) base.kind = CellKind::Text;  // a printable ASCII letter
            // A narrow character joined by a wide one (an emoji after a joiner)
            // or by another (a flag's second regional indicator) takes two columns.
            if (width > 0 && base.width == 1 && static_cast<std::size_t>(cluster) + 1 == out.size()) {
                base.width = 2;
                Cell half = Cell::blank(attr);
                half.kind = CellKind::Text;
                half.ch = 0;
                half.width = 0;
                out.push_back(half);
            }
            last = cp;
            return true;
        }
        return false;
    };
    utf8proc_ssize_t i = 0;
    while (i < size) {
        const uint8_t b = bytes[i];
        if (b < 0x80) {
            // ASCII; control bytes show as their code page 437 symbols and take nothing.
            if (b >= 0x20 && b < 0x7F)
                begin_cluster(b);
            else
                cluster = -1;
            out.push_back(Cell::byte(b, attr));
            ++i;
            continue;
        }
        utf8proc_int32_t cp = -1;
        const utf8proc_ssize_t n = utf8proc_iterate(bytes + i, size - i, &cp);
        if (n <= 0 || cp < 0) {
            out.push_back(foreign(b, attr));  // not UTF-8: this byte alone
            cluster = -1;
            ++i;
            continue;
        }
        i += n;
        const int width = utf8proc_charwidth(cp);
        if (cluster >= 0 && !utf8proc_grapheme_break_stateful(last, cp, &state)) {
            if (join(cp, width) || width <= 0) continue;  // past the room a mark is dropped
            // A character past the room starts a cell of its own; a joiner
            // left at the cell's end would join it to the cluster on a terminal.
            char32_t* marks = out[static_cast<std::size_t>(cluster)].marks;
            if (marks[std::size(out[0].marks) - 1] == U'\u200D') marks[std::size(out[0].marks) - 1] = 0;
        }
        if (invisible(cp)) {
            // C1 controls show as the glyph of their byte value, the rest as '?'.
            out.push_back(foreign(cp < 0x100 ? static_cast<uint8_t>(cp) : '?', attr));
            cluster = -1;
            continue;
        }
        Cell c;
        c.ch = static_cast<char32_t>(cp);
        c.attr = attr;
        c.kind = CellKind::Text;
        if (width <= 0) {
            // A combining mark with nothing to join sits on a blank.
            c.ch = U' ';
            c.marks[0] = static_cast<char32_t>(cp);
        }
        c.width = width >= 2 ? 2 : 1;
        begin_cluster(cp);
        out.push_back(c);
        if (c.width == 2) {
            Cell half = c;
            half.ch = 0;
            half.width = 0;
            out.push_back(half);
        }
    }
    return out;
}

int text_width(std::string_view text) {
    bool ascii = true;
    for (char ch : text) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
    if (ascii) return static_cast<int>(text.size());
    return static_cast<int>(text_cells(text, 0).size());
}

std::vector<Cell> cells_window(const std::vector<Cell>& line, int start, int width, uint8_t attr) {
    std::vector<Cell> out;
    if (width <= 0) return out;
    out.reserve(static_cast<std::size_t>(width));
    const int size = static_cast<int>(line.size());
    for (int k = 0; k < width; ++k) {
        const int c = start + k;
        if (c < 0 || c >= size) {
            out.push_back(Cell::blank(attr));
            continue;
        }
        const Cell& cell = line[static_cast<std::size_t>(c)];
        const bool first_half_lost = cell.width == 0 && k == 0;
        const bool second_half_lost = cell.width == 2 && k == width - 1;
        out.push_back(first_half_lost || second_half_lost ? Cell::blank(cell.attr) : cell);
    }
    return out;
}

std::vector<Cell> cells_elide_start(const std::vector<Cell>& line, int width, uint8_t attr) {
    const int size = static_cast<int>(line.size());
    if (size <= width) return line;
    if (width <= 0) return {};
    const int dots = width <= 3 ? 0 : 3;
    auto from = line.end() - (width - dots);
    // The second half of a wide character whose first half is cut off goes too.
    if (from->continuation()) ++from;
    std::vector<Cell> out(static_cast<std::size_t>(dots), Cell::byte('.', attr));
    out.insert(out.end(), from, line.end());
    return out;
}

}  // namespace kav
