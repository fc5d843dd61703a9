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
    utf8proc_ssize_t i = 0;
    while (i < size) {
        const uint8_t b = bytes[i];
        if (b < 0x80) {
            // ASCII; control bytes show as their code page 437 symbols.
            out.push_back(Cell::byte(b, attr));
            ++i;
            continue;
        }
        utf8proc_int32_t cp = -1;
        const utf8proc_ssize_t n = utf8proc_iterate(bytes + i, size - i, &cp);
        if (n <= 0 || cp < 0) {
            out.push_back(foreign(b, attr));  // not UTF-8: this byte alone
            ++i;
            continue;
        }
        i += n;
        if (invisible(cp)) {
            // C1 controls show as the glyph of their byte value, the rest as '?'.
            out.push_back(foreign(cp < 0x100 ? static_cast<uint8_t>(cp) : '?', attr));
            continue;
        }
        const int width = utf8proc_charwidth(cp);
        if (width <= 0) {
            // A combining mark joins the character before; with none to join it
            // sits on a blank.
            Cell* base = nullptr;
            for (auto it = out.rbegin(); it != out.rend(); ++it) {
                if (it->width == 0) continue;
                if (it->kind == CellKind::Byte && it->ch >= 0x20 && it->ch < 0x7F)
                    it->kind = CellKind::Text;  // a printable ASCII letter takes marks too
                if (it->kind == CellKind::Text) base = &*it;
                break;
            }
            if (base == nullptr) {
                Cell blank;
                blank.kind = CellKind::Text;
                blank.attr = attr;
                out.push_back(blank);
                base = &out.back();
            }
            for (char32_t& mark : base->marks) {
                if (mark == 0) {
                    mark = static_cast<char32_t>(cp);
                    break;
                }
            }
            continue;
        }
        Cell c;
        c.ch = static_cast<char32_t>(cp);
        c.attr = attr;
        c.kind = CellKind::Text;
        c.width = width >= 2 ? 2 : 1;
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

}  // namespace kav
