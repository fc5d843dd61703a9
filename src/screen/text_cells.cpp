#include "screen/text_cells.h"

#include <utf8proc.h>

#include <algorithm>
#include <iterator>

namespace kav {

namespace {

Cell foreign(uint8_t byte, uint8_t attr) {
    Cell c = Cell::byte(byte, attr);
    c.kind = CellKind::Foreign;
    return c;
}

// Bytes shown escaped, in reverse colours: each as the glyph of its value, or
// as two hexadecimal digits where the display shows ASCII alone (its glyphs
// beyond ASCII would be stand-ins that look alike).
void put_escaped(std::vector<Cell>& out, const utf8proc_uint8_t* bytes, std::size_t n, uint8_t attr, bool unicode) {
    static constexpr char digits[] = "0123456789ABCDEF";
    for (std::size_t k = 0; k < n; ++k) {
        if (unicode) {
            out.push_back(foreign(bytes[k], attr));
        } else {
            out.push_back(foreign(static_cast<uint8_t>(digits[bytes[k] >> 4]), attr));
            out.push_back(foreign(static_cast<uint8_t>(digits[bytes[k] & 0x0F]), attr));
        }
    }
}

// Characters that draw nothing or pass for another: controls, format
// characters (joiners, direction overrides), surrogates, unassigned code
// points, line and paragraph separators, spaces other than the plain blank,
// and the default-ignorable ones (variation selectors, the grapheme joiner,
// fillers). Shown escaped, so that two different names never look the same.
bool hidden(utf8proc_int32_t cp) {
    switch (utf8proc_category(cp)) {
        case UTF8PROC_CATEGORY_CC:
        case UTF8PROC_CATEGORY_CF:
        case UTF8PROC_CATEGORY_CS:
        case UTF8PROC_CATEGORY_CN:
        case UTF8PROC_CATEGORY_ZS:
        case UTF8PROC_CATEGORY_ZL:
        case UTF8PROC_CATEGORY_ZP:
            return true;
        default:
            return utf8proc_get_property(cp)->ignorable != 0;
    }
}

bool pictographic(char32_t cp) {
    return utf8proc_get_property(static_cast<utf8proc_int32_t>(cp))->boundclass ==
           UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC;
}

}  // namespace

std::vector<Cell> text_cells(std::string_view text, uint8_t attr, bool unicode) {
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
    // A joiner that ends its cluster joins nothing on the screen: it is taken
    // out of the cell and shown escaped after it.
    auto end_cluster = [&] {
        if (cluster < 0) return;
        Cell& base = out[static_cast<std::size_t>(cluster)];
        cluster = -1;
        char32_t* end = std::find(std::begin(base.marks), std::end(base.marks), char32_t{0});
        if (end == std::begin(base.marks) || end[-1] != U'\u200D') return;
        end[-1] = 0;
        static constexpr utf8proc_uint8_t zwj[] = {0xE2, 0x80, 0x8D};
        put_escaped(out, zwj, sizeof zwj, attr, unicode);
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
            end_cluster();
            if (b >= 0x20 && b < 0x7F) {
                begin_cluster(b);
                out.push_back(Cell::byte(b, attr));
            } else {
                // A control byte would pass for the symbol of its code page value.
                put_escaped(out, bytes + i, 1, attr, unicode);
            }
            ++i;
            continue;
        }
        utf8proc_int32_t cp = -1;
        const utf8proc_ssize_t n = utf8proc_iterate(bytes + i, size - i, &cp);
        if (n <= 0 || cp < 0) {
            end_cluster();
            put_escaped(out, bytes + i, 1, attr, unicode);  // not UTF-8: this byte alone
            ++i;
            continue;
        }
        const utf8proc_uint8_t* at = bytes + i;
        i += n;
        if (!unicode) {
            // Only ASCII is drawn as itself: any other character shows as its bytes.
            end_cluster();
            put_escaped(out, at, static_cast<std::size_t>(n), attr, unicode);
            continue;
        }
        const int width = utf8proc_charwidth(cp);
        const bool joins = cluster >= 0 && !utf8proc_grapheme_break_stateful(last, cp, &state);
        // Inside an emoji's cluster joiners and selectors are part of its
        // picture; anywhere else they draw nothing.
        const bool shown_hidden =
            hidden(cp) && !(joins && out[static_cast<std::size_t>(cluster)].kind == CellKind::Text &&
                            pictographic(out[static_cast<std::size_t>(cluster)].ch));
        if (joins && !shown_hidden) {
            if (join(cp, width)) continue;
            // Past the room a mark shows escaped (and so do the cluster's
            // further marks); anything else takes a cell of its own.
            if (width <= 0) {
                put_escaped(out, at, static_cast<std::size_t>(n), attr, unicode);
                last = cp;
                continue;
            }
        }
        end_cluster();
        if (shown_hidden) {
            put_escaped(out, at, static_cast<std::size_t>(n), attr, unicode);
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
    end_cluster();
    return out;
}

int text_width(std::string_view text, bool unicode) {
    bool plain = true;
    for (char ch : text) plain = plain && static_cast<unsigned char>(ch) >= 0x20 && static_cast<unsigned char>(ch) < 0x7F;
    if (plain) return static_cast<int>(text.size());
    return static_cast<int>(text_cells(text, 0, unicode).size());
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
