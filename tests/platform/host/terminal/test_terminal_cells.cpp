// The writer with characters of names: what it sends, replayed on a model
// terminal that knows wide characters and combining marks, shows the grid
// exactly, never splits a wide character and never moves the frame beside it.
#include <gtest/gtest.h>

#include <utf8proc.h>

#include <string>
#include <vector>

#include "platform/host/terminal/cp437.h"
#include "platform/host/terminal/terminal_render.h"
#include "screen/text_cells.h"

namespace kav {
namespace {

// An xterm-like terminal: cursor addressing, forward moves, clear, colours,
// UTF-8 text with East Asian widths and combining marks. A wide character
// written over half of another blanks the other half, as terminals do. Any
// other control byte fails the test.
struct WideTerminal {
    struct Cell {
        char32_t ch = U' ';
        std::u32string marks;
        int fg = -1, bg = -1;
        bool second_half = false;
    };
    int rows, cols;
    std::vector<Cell> cells;
    int row = 0, col = 0, fg = -1, bg = -1;

    WideTerminal(int r, int c) : rows(r), cols(c), cells(static_cast<std::size_t>(r) * c) {}
    Cell& at(int r, int c) { return cells[static_cast<std::size_t>(r) * cols + c]; }

    void clear_halves(int c) {
        if (at(row, c).second_half && c > 0) at(row, c - 1) = Cell{U' ', {}, fg, bg};
        if (c + 1 < cols && at(row, c + 1).second_half) at(row, c + 1) = Cell{U' ', {}, fg, bg};
    }

    void print(char32_t cp) {
        const int width = utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp));
        if (width == 0) {
            ASSERT_GT(col, 0) << "a mark with nothing before it";
            int c = col - 1;
            if (at(row, c).second_half) --c;
            at(row, c).marks += cp;
            return;
        }
        ASSERT_LE(col + width, cols) << "a character written past the last column";
        clear_halves(col);
        if (width == 2) clear_halves(col + 1);
        at(row, col) = Cell{cp, {}, fg, bg};
        if (width == 2) at(row, col + 1) = Cell{0, {}, fg, bg, true};
        col += width;
    }

    void feed(const std::string& s) {
        std::size_t i = 0;
        while (i < s.size()) {
            const unsigned char b = static_cast<unsigned char>(s[i]);
            if (b == 0x1b) {
                ASSERT_LT(i + 1, s.size());
                ASSERT_EQ(s[i + 1], '[') << "only CSI sequences expected";
                std::size_t j = i + 2;
                std::string params;
                while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == ';' || s[j] == '?' || s[j] == ' '))
                    params += s[j++];
                ASSERT_LT(j, s.size());
                csi(params, s[j]);
                i = j + 1;
                continue;
            }
            ASSERT_GE(b, 0x20) << "raw control byte " << int(b);
            utf8proc_int32_t cp = 0;
            const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()) + i,
                                            static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
            ASSERT_GT(n, 0) << "invalid UTF-8 sent";
            i += static_cast<std::size_t>(n);
            print(static_cast<char32_t>(cp));
        }
    }

    void csi(const std::string& p, char f) {
        std::vector<int> n;
        int v = -1;
        for (char c : p) {
            if (std::isdigit(static_cast<unsigned char>(c))) v = (v < 0 ? 0 : v) * 10 + (c - '0');
            else if (c == ';') { n.push_back(v); v = -1; }
        }
        n.push_back(v);
        if (!p.empty() && p[0] == '?') return;
        switch (f) {
            case 'H': row = (n[0] > 0 ? n[0] : 1) - 1; col = (n.size() > 1 && n[1] > 0 ? n[1] : 1) - 1; break;
            case 'C': col += n[0] > 0 ? n[0] : 1; break;
            case 'J': for (auto& c : cells) c = Cell{U' ', {}, fg, bg}; break;
            case 'q': break;
            case 'm':
                for (int k : n) {
                    if (k <= 0) fg = bg = -1;
                    else if (k >= 30 && k <= 37) fg = k - 30;
                    else if (k >= 90 && k <= 97) fg = k - 90 + 8;
                    else if (k >= 40 && k <= 47) bg = k - 40;
                    else if (k >= 100 && k <= 107) bg = k - 100 + 8;
                    else if (k != 1) ADD_FAILURE() << "unexpected colour " << k;
                }
                break;
            default: ADD_FAILURE() << "unexpected sequence " << p << f;
        }
    }

    // A row as text: wide second halves left out, marks after their character.
    std::string text(int r) {
        std::string out;
        for (int c = 0; c < cols; ++c) {
            const Cell& cell = at(r, c);
            if (cell.second_half) continue;
            append_utf8(out, cell.ch);
            for (char32_t m : cell.marks) append_utf8(out, m);
        }
        return out;
    }
};

int terminal_colour(int pc) {
    static const int dark[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return dark[pc & 7] + (pc & 8);
}

DisplayCursor hidden() {
    DisplayCursor c;
    c.shape = CursorShape::Hidden;
    return c;
}

constexpr uint8_t kFrame = 0xB3;  // the list window's side

// A grid with the list's frame in its first and last columns.
CellGrid framed(int rows, int cols) {
    CellGrid g(rows, cols, Cell::blank(0x1E));
    for (int r = 0; r < rows; ++r) {
        g.put(r, 0, Cell::byte(kFrame, 0x1E));
        g.put(r, cols - 1, Cell::byte(kFrame, 0x1E));
    }
    return g;
}

void put_field(CellGrid& g, int row, int column, const std::string& text, int start, int width) {
    const std::vector<Cell> field = cells_window(text_cells(text, 0x1E), start, width, 0x1E);
    g.put(row, column, field.data(), static_cast<int>(field.size()));
}

const char* const kNames[] = {
    "caf\xc3\xa9",                              // café
    "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",     // 日本語
    "\xf0\x9f\x9a\x80rocket",                   // 🚀rocket
    "cafe\xcc\x81 x",                           // e + combining acute
};

TEST(TerminalCells, NamesShowAsTheirCharactersWithTheFrameStraight) {
    constexpr int kCols = 24;
    CellGrid g = framed(4, kCols);
    for (int r = 0; r < 4; ++r) put_field(g, r, 1, kNames[r], 0, kCols - 2);
    TerminalRenderer renderer(TermCaps::ansi());
    renderer.resize(4, 4, kCols, kCols);
    WideTerminal t(4, kCols);
    t.feed(renderer.render(g, hidden(), true));
    const std::string frame = [] { std::string f; append_utf8(f, cp437_to_unicode(kFrame)); return f; }();
    for (int r = 0; r < 4; ++r) {
        const std::string row = t.text(r);
        EXPECT_EQ(row.rfind(frame + kNames[r], 0), 0u) << r << ": " << row;
        EXPECT_EQ(t.at(r, kCols - 1).ch, cp437_to_unicode(kFrame)) << "right frame on row " << r;
        EXPECT_EQ(t.at(r, 1).fg, terminal_colour(0x0E));
        EXPECT_EQ(t.at(r, 1).bg, terminal_colour(0x01));
    }
    EXPECT_EQ(renderer.render(g, hidden(), true), "") << "nothing changed, nothing sent";
}

TEST(TerminalCells, WideCharactersAtEdgesLeaveBlanksAndTheFrameInPlace) {
    // "a日本b" laid out: a 0, 日 1-2, 本 3-4, b 5.
    const std::string name = "a\xe6\x97\xa5\xe6\x9c\xac" "b";
    struct Case { const char* what; int start, width; const char* shown; };
    const std::vector<Case> cases = {
        {"field edge cuts the second character", 0, 4, "a\xe6\x97\xa5 "},
        {"scrolled into the first character", 2, 3, " \xe6\x9c\xac"},
        {"scrolled to its last column", 4, 3, " b "},
        {"wide enough", 0, 6, "a\xe6\x97\xa5\xe6\x9c\xac" "b"},
    };
    for (const Case& c : cases) {
        const int cols = c.width + 2;
        CellGrid g = framed(1, cols);
        put_field(g, 0, 1, name, c.start, c.width);
        TerminalRenderer renderer(TermCaps::ansi());
        renderer.resize(1, 2, cols, cols);
        WideTerminal t(2, cols);
        t.feed(renderer.render(g, hidden(), true));
        std::string expected;
        append_utf8(expected, cp437_to_unicode(kFrame));
        expected += c.shown;
        append_utf8(expected, cp437_to_unicode(kFrame));
        EXPECT_EQ(t.text(0), expected) << c.what;
    }
}

TEST(TerminalCells, AWideCharacterInTheTerminalsLastColumnIsNeverSent) {
    // The screen as wide as the terminal, and wider: the terminal just
    // narrowed and the program has not taken the new size yet.
    struct Case { const char* what; int grid_cols; };
    const std::vector<Case> cases = {{"as wide", 6}, {"the terminal just narrowed", 8}};
    for (const Case& c : cases) {
        CellGrid g(2, c.grid_cols, Cell::blank(0x07));
        const std::vector<Cell> wide = text_cells("\xe6\x97\xa5", 0x07);
        g.put(0, 5, wide.data(), 2);  // only its first half would fit
        g.put(1, 4, wide.data(), 2);
        TerminalRenderer renderer(TermCaps::ansi());
        renderer.resize(2, 2, 6, c.grid_cols);
        WideTerminal t(2, 6);
        t.feed(renderer.render(g, hidden(), true));
        EXPECT_EQ(t.text(0), "      ") << c.what;
        EXPECT_EQ(t.text(1), "    \xe6\x97\xa5") << c.what;
    }
}

TEST(TerminalCells, ReplacingHalfOfAWideCharacterRedrawsItsRow) {
    CellGrid g(1, 8, Cell::blank(0x07));
    const std::vector<Cell> line = text_cells("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", 0x07);
    g.put(0, 1, line.data(), static_cast<int>(line.size()));
    TerminalRenderer renderer(TermCaps::ansi());
    renderer.resize(1, 1, 8, 8);
    WideTerminal t(1, 8);
    t.feed(renderer.render(g, hidden(), true));
    ASSERT_EQ(t.text(0), " \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e ");
    // A narrow letter over the second half of 本, then a wide one shifted by one.
    g.put(0, 4, Cell::byte('x', 0x07));
    t.feed(renderer.render(g, hidden(), true));
    EXPECT_EQ(t.text(0), " \xe6\x97\xa5 x\xe8\xaa\x9e ");
    const std::vector<Cell> wide = text_cells("\xe5\xad\x97", 0x07);  // 字
    g.put(0, 2, wide.data(), 2);
    t.feed(renderer.render(g, hidden(), true));
    EXPECT_EQ(t.text(0), "  \xe5\xad\x97x\xe8\xaa\x9e ");
}

TEST(TerminalCells, BytesThatAreNotTextShowVisiblyAndInReverse) {
    const std::string name = "a\x1b[2J\xff\xc2\x85\xe2\x80\xae" "b\x07";
    CellGrid g(1, 14, Cell::blank(0x1E));
    put_field(g, 0, 0, name, 0, 14);
    TermCaps caps = TermCaps::ansi();
    caps.clear.clear();  // so that a clear sequence in the output can only be the name's
    TerminalRenderer renderer(caps);
    renderer.resize(1, 1, 14, 14);
    const std::string out = renderer.render(g, hidden(), false);  // bright backgrounds
    for (const char* raw : {"\x1b[2J", "\xff", "\xc2\x85", "\xe2\x80\xae", "\x07"})
        EXPECT_EQ(out.find(raw), std::string::npos) << testing::PrintToString(std::string(raw));
    WideTerminal t(1, 14);
    t.feed(out);
    // ESC and BEL as the PC's symbols of their values, the byte FFh, the C1
    // control and the direction override as the symbols of their bytes, all
    // in reverse; the rest in the list's colours.
    const struct { int column; uint8_t byte; } escaped[] = {
        {1, 0x1B}, {5, 0xFF}, {6, 0xC2}, {7, 0x85}, {8, 0xE2}, {9, 0x80}, {10, 0xAE}, {12, 0x07},
    };
    for (const auto& e : escaped) {
        EXPECT_EQ(t.at(0, e.column).ch, cp437_to_unicode(e.byte)) << e.column;
        EXPECT_EQ(t.at(0, e.column).fg, terminal_colour(0x01)) << e.column;
        EXPECT_EQ(t.at(0, e.column).bg, terminal_colour(0x0E)) << e.column;
    }
    for (int c : {0, 2, 3, 4, 11}) EXPECT_EQ(t.at(0, c).fg, terminal_colour(0x0E)) << c;
    EXPECT_EQ(t.at(0, 11).ch, U'b');
}

TEST(TerminalCells, WithoutUtf8EachCellIsOneAsciiCharacter) {
    TermCaps caps = TermCaps::ansi();
    caps.utf8 = false;
    CellGrid g = framed(1, 10);
    put_field(g, 0, 1, "\xe6\x97\xa5" "a\xc3\xa9", 0, 8);
    TerminalRenderer renderer(caps);
    renderer.resize(1, 1, 10, 10);
    const std::string out = renderer.render(g, hidden(), true);
    for (unsigned char c : out) EXPECT_LT(c, 0x80) << int(c);
    WideTerminal t(1, 10);
    t.feed(out);
    EXPECT_EQ(t.text(0), "|??a?    |");
}

}  // namespace
}  // namespace kav
