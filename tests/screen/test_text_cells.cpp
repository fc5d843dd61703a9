// Names laid out as cells: characters take their display width, marks join the
// character before, and nothing that is not printable text is kept as it came.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/cell_grid.h"
#include "screen/text_cells.h"

namespace kav {
namespace {

// One letter per cell: the character as text ('.' for the second half of a
// wide one), '~' after a cell that carries combining marks, '!' for a byte that
// is not text, '^' for a control byte.
std::string sketch(const std::vector<Cell>& cells) {
    std::string out;
    for (const Cell& c : cells) {
        if (c.width == 0) out += '.';
        else if (c.kind == CellKind::Foreign) out += '!';
        else if (c.kind == CellKind::Byte && c.ch < 0x20) out += '^';
        else if (c.ch < 0x80) out += static_cast<char>(c.ch);
        else out += c.width == 2 ? 'W' : 'u';
        if (c.marks[0] != 0) out += '~';
    }
    return out;
}

TEST(TextCells, EachCharacterTakesItsDisplayWidth) {
    struct Case { const char* text; const char* sketch; int width; };
    const std::vector<Case> cases = {
        {"plain", "plain", 5},
        {"caf\xc3\xa9", "cafu", 4},                         // é: one cell
        {"cafe\xcc\x81", "cafe~", 4},                       // e + combining acute: one cell
        {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "W.W.W.", 6},  // three CJK characters
        {"\xf0\x9f\x9a\x80rocket", "W.rocket", 8},           // an emoji, then ASCII
        {"\xcc\x81x", " ~x", 2},                            // a mark with nothing before it sits on a blank
        {"a\x01" "b", "a!b", 3},                            // a control byte: its symbol, escaped
        {"a\xff" "b", "a!b", 3},                            // not UTF-8
        {"\xe6\x97", "!!", 2},                              // a character cut short: each byte
        {"x\xe2\x80\xaey", "x!!!y", 5},                     // a direction override is never sent
        {"x\xc2\x85y", "x!!y", 4},                          // a C1 control neither
    };
    for (const Case& c : cases) {
        const std::vector<Cell> cells = text_cells(c.text, 0x1E);
        EXPECT_EQ(sketch(cells), c.sketch) << c.text;
        EXPECT_EQ(text_width(c.text), c.width) << c.text;
        for (const Cell& cell : cells) EXPECT_EQ(cell.attr, 0x1E) << c.text;
    }
}

TEST(TextCells, AGraphemeClusterTakesOneCell) {
    struct Case { const char* name; const char* text; const char* sketch; int width; std::size_t parts; };
    const std::vector<Case> cases = {
        // man ZWJ woman ZWJ girl: one emoji of two columns
        {"family", "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7", "W~.", 2, 5},
        {"family between letters",
         "a\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7" "b", "aW~.b", 4, 5},
        {"heart with the emoji selector", "\xe2\x9d\xa4\xef\xb8\x8f", "u~", 1, 2},
        {"heart on fire (narrow joined by wide)", "\xe2\x9d\xa4\xef\xb8\x8f\xe2\x80\x8d\xf0\x9f\x94\xa5", "W~.", 2, 4},
        {"thumbs up with a skin tone", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", "W~.", 2, 2},
        {"a flag: two regional indicators", "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa", "W~.", 2, 2},
        {"three indicators: a flag and one alone", "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa\xf0\x9f\x87\xab", "W~.u", 3, 2},
        {"a joiner after a letter is shown", "a\xe2\x80\x8d" "b", "a!!!b", 5, 1},
        {"a joiner with nothing before it", "\xe2\x80\x8d" "b", "!!!b", 4, 1},
        {"a joiner after a control byte", "\x01\xe2\x80\x8d", "!!!!", 4, 1},
        {"a direction override never joins", "a\xe2\x80\xaey", "a!!!y", 5, 1},
        {"two marks on one letter", "e\xcc\x81\xcc\xa3", "e~", 1, 3},
    };
    for (const Case& c : cases) {
        const std::vector<Cell> cells = text_cells(c.text, 0x07);
        EXPECT_EQ(sketch(cells), c.sketch) << c.name;
        EXPECT_EQ(text_width(c.text), c.width) << c.name;
        // The cluster's first cell holds every character of it, in order.
        const auto first = std::find_if(cells.begin(), cells.end(), [](const Cell& cell) { return cell.marks[0] != 0; });
        if (c.parts > 1) {
            ASSERT_NE(first, cells.end()) << c.name;
            std::size_t parts = 1;
            for (char32_t m : first->marks) parts += m != 0;
            EXPECT_EQ(parts, c.parts) << c.name;
        }
    }
    // The family's characters as they came.
    const std::vector<Cell> family =
        text_cells("\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7", 0x07);
    EXPECT_EQ(family[0].ch, U'\U0001F468');
    const std::u32string rest(family[0].marks, family[0].marks + 4);
    EXPECT_EQ(rest, U"\u200D\U0001F469\u200D\U0001F467");
}

TEST(TextCells, AClusterTooLongForItsCellGoesOnInTheNext) {
    // Nine characters joined: seven fit one cell; the joiner after them joins
    // nothing on the screen, so it shows escaped, and the last woman on her own.
    std::string text = "\xf0\x9f\x91\xa8";
    for (int k = 0; k < 4; ++k) text += "\xe2\x80\x8d\xf0\x9f\x91\xa9";
    const std::vector<Cell> cells = text_cells(text + "x", 0x07);
    EXPECT_EQ(sketch(cells), "W~.!!!W.x");
    EXPECT_EQ(cells[0].marks[5], U'\U0001F469');
    EXPECT_EQ(cells[2].marks[0], 0u);
}

// Names that would look alike show what tells them apart: every character that
// draws nothing or passes for another shows escaped, its bytes one cell each
// ('!'), and ordinary names stay as they are.
TEST(TextCells, CharactersThatDrawNothingOrPassForAnotherShowEscaped) {
    struct Case { const char* what; std::string text; const char* sketch; };
    const std::string acute = "\xcc\x81";
    std::string eight_marks = "e";
    for (int k = 0; k < 8; ++k) eight_marks += acute;
    const std::vector<Case> cases = {
        {"zero width joiner between letters", "bu\xe2\x80\x8dild", "bu!!!ild"},
        {"zero width space", "bu\xe2\x80\x8bild", "bu!!!ild"},
        {"grapheme joiner", "bu\xcd\x8fild", "bu!!ild"},
        {"variation selector after a letter", "a\xef\xb8\x8f" "b", "a!!!b"},
        {"ideographic variation selector", "a\xf3\xa0\x84\x80" "b", "a!!!!b"},
        {"Hangul filler", "a\xe3\x85\xa4" "b", "a!!!b"},
        {"no-break space", "bu\xc2\xa0ild", "bu!!ild"},
        {"ideographic space", "a\xe3\x80\x80" "b", "a!!!b"},
        {"soft hyphen", "a\xc2\xad" "b", "a!!b"},
        {"left-to-right mark", "a\xe2\x80\x8e" "b", "a!!!b"},
        {"tab", "a\tb", "a!b"},
        {"escape", "a\x1b" "b", "a!b"},
        {"delete", "a\x7f" "b", "a!b"},
        {"marks past the cell's room", eight_marks, "e~!!!!"},
        {"a joiner that ends an emoji's cluster", "\xf0\x9f\x91\xa8\xe2\x80\x8dx", "W.!!!x"},
        // Unchanged: the joiners and selectors of emoji, marks, other scripts.
        {"family", "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9", "W~."},
        {"heart with the emoji selector", "\xe2\x9d\xa4\xef\xb8\x8f", "u~"},
        {"accent", "cafe\xcc\x81", "cafe~"},
        {"Cyrillic", "\xd0\xb4\xd0\xb0", "uu"},
        {"blanks", "a b", "a b"},
    };
    for (const Case& c : cases) {
        const std::vector<Cell> cells = text_cells(c.text, 0x1E);
        EXPECT_EQ(sketch(cells), c.sketch) << c.what;
        const std::string sketched = c.sketch;
        EXPECT_EQ(text_width(c.text), static_cast<int>(sketched.size() - std::count(sketched.begin(), sketched.end(), '~')))
            << c.what;
    }
    // The escaped cells hold the character's bytes, in order.
    const std::vector<Cell> zwj = text_cells("a\xe2\x80\x8d", 0x07);
    ASSERT_EQ(zwj.size(), 4u);
    EXPECT_EQ(zwj[0].marks[0], 0u);
    EXPECT_EQ(std::u32string({zwj[1].ch, zwj[2].ch, zwj[3].ch}), U"\xE2\x80\x8D");
}

// On a display of ASCII alone every other byte shows as two hexadecimal digits
// in reverse colours: "bu?ild" and "bu<no-break space>ild" differ, and so do
// two bytes that are not UTF-8.
TEST(TextCells, WithoutUnicodeEveryByteBeyondAsciiShowsInHex) {
    struct Case { const char* what; std::string text; std::string shown; std::string escaped; };
    const std::vector<Case> cases = {
        {"a question mark", "bu?ild", "bu?ild", "      "},
        {"a no-break space", "bu\xc2\xa0ild", "buC2A0ild", "  xxxx   "},
        {"an accent", "caf\xc3\xa9", "cafC3A9", "   xxxx"},
        {"a byte that is not UTF-8", "a\xff", "aFF", " xx"},
        {"another", "a\xfe", "aFE", " xx"},
        {"a control", "a\t", "a09", " xx"},
    };
    for (const Case& c : cases) {
        const std::vector<Cell> cells = text_cells(c.text, 0x07, false);
        std::string shown, escaped;
        for (const Cell& cell : cells) {
            shown += static_cast<char>(cell.ch);
            escaped += cell.kind == CellKind::Foreign ? 'x' : ' ';
        }
        EXPECT_EQ(shown, c.shown) << c.what;
        EXPECT_EQ(escaped, c.escaped) << c.what;
        EXPECT_EQ(text_width(c.text, false), static_cast<int>(c.shown.size())) << c.what;
    }
}

TEST(TextCells, CharactersAndBytesKeepTheirValues) {
    const std::vector<Cell> cells = text_cells("\xc3\xa9\xe6\x97\xa5\xcc\x81\xff\x1b", 0x07);
    ASSERT_EQ(cells.size(), 5u);
    EXPECT_EQ(cells[0].ch, U'\u00e9');
    EXPECT_EQ(cells[1].ch, U'\u65e5');
    EXPECT_EQ(cells[1].marks[0], U'\u0301');  // the mark joins the wide character
    EXPECT_EQ(cells[3].ch, 0xFFu);            // the byte itself, shown as its glyph
    EXPECT_EQ(cells[4].ch, 0x1Bu);
    EXPECT_EQ(cells[4].kind, CellKind::Foreign);
}

TEST(TextCells, WindowNeverSplitsAWideCharacter) {
    // a, 日 (two cells), b: columns 0, 1-2, 3.
    const std::vector<Cell> line = text_cells("a\xe6\x97\xa5" "b", 0x1E);
    struct Case { int start, width; const char* sketch; };
    const std::vector<Case> cases = {
        {0, 4, "aW.b"},
        {1, 2, "W."},   // the whole character
        {0, 2, "a "},   // its second half falls off the field's right edge
        {2, 2, " b"},   // scrolled into its middle: the first half is gone
        {3, 3, "b  "},  // past the line's end: blanks
        {-1, 2, " a"},
    };
    for (const Case& c : cases) {
        const std::vector<Cell> field = cells_window(line, c.start, c.width, 0x1E);
        EXPECT_EQ(sketch(field), c.sketch) << c.start << "+" << c.width;
        for (const Cell& cell : field) EXPECT_EQ(cell.attr, 0x1E);
    }
}

TEST(TextCells, ElidingTheStartKeepsWholeCharacters) {
    // a, 日, b, 本, c: columns 0, 1-2, 3, 4-5, 6.
    const std::vector<Cell> line = text_cells("a\xe6\x97\xa5" "b\xe6\x9c\xac" "c", 0x1E);
    struct Case { int width; const char* sketch; };
    const std::vector<Case> cases = {
        {7, "aW.bW.c"},  // fits: as it is
        {9, "aW.bW.c"},
        {6, "...W.c"},
        {5, "...c"},     // the wide character's second half alone does not show
        {4, "...c"},
        {3, "W.c"},      // no room for the dots: the end alone
        {2, "c"},        // the wide character's second half alone does not show
        {0, ""},
    };
    for (const Case& c : cases) {
        const std::vector<Cell> cells = cells_elide_start(line, c.width, 0x1E);
        EXPECT_EQ(sketch(cells), c.sketch) << c.width;
        EXPECT_LE(static_cast<int>(cells.size()), c.width) << c.width;
        for (const Cell& cell : cells) EXPECT_EQ(cell.attr, 0x1E);
    }
}

std::vector<Cell> row_of(const CellGrid& g, int r) { return {g.row(r), g.row(r) + g.columns()}; }

TEST(CellGrid, AWideCharacterIsNeverLeftSplit) {
    const std::vector<Cell> wide = text_cells("\xe6\x97\xa5", 0x07);
    struct Case { const char* name; int column; const char* over; int over_column; const char* sketch; };
    const std::vector<Case> cases = {
        {"whole", 2, "", 0, "  W.  "},
        {"in the last column", 5, "", 0, "      "},
        {"second half written over", 2, "x", 3, "   x  "},
        {"first half written over", 2, "x", 2, "  x   "},
        {"past the row's start", -1, "", 0, "      "},
    };
    for (const Case& c : cases) {
        CellGrid g(2, 6, Cell::blank(0x07));
        g.put(1, c.column, wide.data(), static_cast<int>(wide.size()));
        const std::vector<Cell> over = text_cells(c.over, 0x07);
        g.put(1, c.over_column, over.data(), static_cast<int>(over.size()));
        EXPECT_EQ(sketch(row_of(g, 1)), c.sketch) << c.name;
        EXPECT_EQ(sketch(row_of(g, 0)), "      ") << c.name;
    }
}

TEST(CellGrid, ScrollKeepsCharactersWholeAndCutsThoseAtItsEdge) {
    CellGrid g(3, 8, Cell::blank(0x07));
    const std::vector<Cell> line = text_cells("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e" "ab", 0x07);
    g.put(2, 0, line.data(), static_cast<int>(line.size()));
    // Columns 1 to 6: the first character loses its first half, the fourth
    // cell's character stays whole.
    g.scroll(true, 0, 1, 2, 6, 2, Cell::blank(0x17));
    EXPECT_EQ(sketch(row_of(g, 0)), "  W.W.a ");
    EXPECT_EQ(g.at(0, 0).attr, 0x07);  // outside the rectangle: as it was
    EXPECT_EQ(g.at(1, 3).attr, 0x17);  // left behind: blank in the given colour
    // The first character's second half moved away: its first half goes too.
    EXPECT_EQ(sketch(row_of(g, 2)), "       b");
    g.scroll(false, 0, 0, 2, 7, 1, Cell::blank(0x07));
    EXPECT_EQ(sketch(row_of(g, 1)), "  W.W.a ");
}

}  // namespace
}  // namespace kav
