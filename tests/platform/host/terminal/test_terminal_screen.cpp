// The screen layer on the host's display: boxes, scrolling, saved rectangles
// and the cursor land as cells in the terminal's grid, names as whole
// characters, dialogs centred over a wider screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/terminal/terminal_pty.h"
#include "screen/screen.h"

namespace kav {
namespace {

// The East Asian wide 日本語 and a rocket: two cells each.
const std::string kWide = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e";
// Four UTF-8 bytes for U+1F680, which takes two cells.
const std::string kRocket = "\xf0\x9f\x9a\x80";

// Exactly one cell must be read back; the position is reported if not.
Cell cell_at(Session& s, int row, int column) {
    Cell c;
    EXPECT_EQ(s.term->read_cells(row, column, &c, 1), 1) << row << "," << column;
    return c;
}

// A whole row at the terminal's present width.
std::vector<Cell> row_cells(Session& s, int row) {
    std::vector<Cell> cells(static_cast<std::size_t>(s.term->columns()));
    s.term->read_cells(row, 0, cells.data(), s.term->columns());
    return cells;
}

// The program's own bytes of a row, '.' for a character of a name.
std::string row_bytes(Session& s, int row, int from, int to) {
    std::string out;
    for (int c = from; c <= to; ++c) {
        const Cell cell = cell_at(s, row, c);
        // A cell holding a name's character prints as '.', so the comparisons test only the
        // program's bytes.
        out += cell.kind == CellKind::Byte ? static_cast<char>(cell.ch) : '.';
    }
    return out;
}

TEST(TerminalScreen, BoxAndShadowAreCellsCentredOverAWiderScreen) {
    Pty pty(30, 100);
    Session s(pty);
    ASSERT_TRUE(s.term) << s.error;
    screen_clear(s.screen, 0x30);
    {
        // The 80-column layout is centred on 100 columns, so everything moves (100 - 80) / 2 = 10
        // columns.
        ScreenOrigin origin(s.screen, ScreenOrigin::centred(s.screen));
        EXPECT_EQ(s.screen.state.origin_column, 10);
        // Rows 2 to 8 and columns 10 to 60, with the inside in 1Fh and the frame in 1Eh, land in
        // columns 20 to 70.
        open_window(s.screen, 2, 10, 8, 60, 0x1F, 0x1E, WINDOW_SHADOW, "TITLE", nullptr);
    }
    struct Case { int row, column; Cell want; };
    // The shadow runs one row below, from column 21 to 71, and one column to the right, from row 3
    // down; the cells just outside it keep the clear colour 30h.
    const std::vector<Case> table = {
        {2, 20, Cell::byte(0xD5, 0x1E)}, {2, 70, Cell::byte(0xB8, 0x1E)},  // the corners, 10 columns on
        {8, 20, Cell::byte(0xD4, 0x1E)}, {8, 70, Cell::byte(0xBE, 0x1E)},
        {2, 21, Cell::byte(0xCD, 0x1E)}, {5, 20, Cell::byte(0xB3, 0x1E)},  // the sides
        {5, 45, Cell::blank(0x1F)},                                        // inside
        {9, 21, Cell::blank(0x07)}, {9, 71, Cell::blank(0x07)}, {3, 71, Cell::blank(0x07)},  // the shadow
        {9, 20, Cell::blank(0x30)}, {2, 71, Cell::blank(0x30)}, {5, 19, Cell::blank(0x30)},  // beside it
    };
    for (const Case& c : table) EXPECT_EQ(cell_at(s, c.row, c.column), c.want) << c.row << "," << c.column;
    // The 51-column-wide window centres the seven-cell "[TITLE]" at 20 + (51 - 7) / 2 = 42.
    EXPECT_EQ(row_bytes(s, 2, 42, 48), "[TITLE]");
}

// On a taller screen the 25-row layouts are centred down it as well; on 24
// or 25 rows nothing moves.
TEST(TerminalScreen, WindowsAreCentredDownATallerScreen) {
    struct Size { int rows, down; };
    // down is how far the layout moves: 40 rows give 7 and 60 rows give 17, while 24 and 25 rows
    // give 0.
    for (const Size size : {Size{24, 0}, Size{25, 0}, Size{40, 7}, Size{60, 17}}) {
        Pty pty(size.rows, 100);
        Session s(pty);
        ASSERT_TRUE(s.term) << s.error;
        screen_clear(s.screen, 0x30);
        const int d = size.down;
        {
            ScreenOrigin origin(s.screen, ScreenOrigin::centred(s.screen), ScreenOrigin::centred_row(s.screen));
            EXPECT_EQ(s.screen.state.origin_row, d) << size.rows;
            SavedRect saved;
            // One row and one column more than the window, so that the saved area covers its
            // shadow.
            screen_save(s.screen, 2, 10, 9, 61, saved);
            open_window(s.screen, 2, 10, 8, 60, 0x1F, 0x1E, WINDOW_SHADOW, "TITLE", nullptr);
            EXPECT_EQ(cell_at(s, 2 + d, 20), Cell::byte(0xD5, 0x1E)) << size.rows;
            EXPECT_EQ(cell_at(s, 8 + d, 70), Cell::byte(0xBE, 0x1E)) << size.rows;
            EXPECT_EQ(cell_at(s, 9 + d, 21), Cell::blank(0x07)) << size.rows << ": the shadow";
            EXPECT_EQ(row_bytes(s, 2 + d, 42, 48), "[TITLE]") << size.rows;
            // Reads and cursor calls through the screen layer use coordinates relative to the
            // origin, while the terminal's cells are shifted by d.
            int attr = 0;
            screen_read_attr(s.screen, 5, 30, &attr);
            EXPECT_EQ(attr, 0x1F) << size.rows;
            // screen_read_cell packs the attribute in the high byte and the character in the low
            // one: 1Eh and the corner byte D5h.
            EXPECT_EQ(screen_read_cell(s.screen, 2, 10), 0x1E00 | 0xD5) << size.rows;
            cursor_set(s.screen, 3, 5);
            EXPECT_EQ(s.term->cursor().row, 3 + d) << size.rows;
            int row = -1, column = -1;
            cursor_get(s.screen, &row, &column);
            EXPECT_EQ(row, 3) << size.rows;
            screen_restore(s.screen, saved);
        }
        // After the restore, every cell on the screen is back to the clear in 30h.
        for (int r = 0; r < size.rows; ++r)
            for (int c = 0; c < 100; ++c) ASSERT_EQ(cell_at(s, r, c), Cell::blank(0x30)) << size.rows << ": " << r << "," << c;
    }
}

TEST(TerminalScreen, ScrollMovesNamesWholeAndBlanksTheRowsLeft) {
    Pty pty(25, 80);
    Session s(pty);
    ASSERT_TRUE(s.term) << s.error;
    // The three names go on rows 1 to 3 from column 2, each in a field 10 cells wide.
    const std::string names[] = {"ab", kWide, "caf\xc3\xa9"};
    for (int r = 0; r < 3; ++r) screen_put_text(s.screen, r + 1, 2, 0x1E, names[r], 10);
    screen_put_char(s.screen, 1, 12, 0x07, 'X');  // beside the rectangle
    // Rows 1 to 3 and columns 2 to 11 scroll up one row; the freed bottom row fills with 30h.
    screen_scroll_up(s.screen, 1, 2, 3, 11, 0x30, 1);

    EXPECT_EQ(cell_at(s, 1, 2).ch, U'\u65E5');
    EXPECT_EQ(cell_at(s, 1, 2).width, 2);
    EXPECT_TRUE(cell_at(s, 1, 3).continuation());
    // é comes after "caf", in columns 2 to 4, so it is in column 5.
    EXPECT_EQ(cell_at(s, 2, 5).ch, U'\u00E9');
    for (int c = 2; c <= 11; ++c) EXPECT_EQ(cell_at(s, 3, c), Cell::blank(0x30)) << c;
    EXPECT_EQ(cell_at(s, 1, 12), Cell::byte('X', 0x07));
    // A name's character gives no byte, so only its attribute, 1Eh, comes back.
    EXPECT_EQ(screen_read_cell(s.screen, 1, 2), 0x1E00) << "a character of a name has no byte";

    // A rectangle that starts on the second half of 日 leaves no half behind.
    screen_scroll_down(s.screen, 1, 3, 2, 11, 0x30, 1);
    // The first half of 日, outside the rectangle, is blanked in its own attribute, and the new top
    // row of the rectangle is blank in 30h.
    EXPECT_EQ(cell_at(s, 1, 2), Cell::blank(0x1E));
    EXPECT_EQ(cell_at(s, 1, 3), Cell::blank(0x30));
    EXPECT_EQ(cell_at(s, 2, 4).ch, U'\u672C') << "本 moved down whole";
    EXPECT_EQ(cell_at(s, 2, 4).width, 2);
}

TEST(TerminalScreen, ARectangleSavedWithWideNamesComesBackWhole) {
    Pty pty(30, 100);
    Session s(pty);
    ASSERT_TRUE(s.term) << s.error;
    screen_clear(s.screen, 0x1F);
    // 日本語 takes columns 20 to 25, '/' takes 26 and the rocket takes 27 to 28.
    screen_put_text(s.screen, 5, 20, 0x1F, kWide + "/" + kRocket + "rocket", 40);
    screen_put_string(s.screen, 6, 30, 0x1E, "plain");
    std::vector<std::vector<Cell>> before;
    for (int r = 4; r <= 8; ++r) before.push_back(row_cells(s, r));
    ASSERT_EQ(before[1][20].width, 2);
    ASSERT_EQ(before[1][27].ch, U'\U0001F680');

    {
        // A dialog over the list, in the 80-column layout centred on the screen.
        ScreenOrigin origin(s.screen, ScreenOrigin::centred(s.screen));
        SavedRect saved;
        // Relative columns 5 to 40 are absolute columns 15 to 50, so the rectangle cuts through
        // the middle of the name.
        screen_save(s.screen, 4, 5, 7, 40, saved);
        open_window(s.screen, 4, 5, 7, 40, 0x4E, 0x4E, WINDOW_PLAIN, "SURE?", nullptr);
        EXPECT_EQ(cell_at(s, 5, 20), Cell::blank(0x4E));
        EXPECT_EQ(cell_at(s, 4, 15), Cell::byte(0xD5, 0x4E));
        screen_restore(s.screen, saved);
    }
    // Rows 4 to 8 are compared over the full width, so no cell outside the rectangle may change
    // either.
    for (int r = 4; r <= 8; ++r)
        for (int c = 0; c < 100; ++c)
            EXPECT_EQ(cell_at(s, r, c), before[static_cast<std::size_t>(r - 4)][static_cast<std::size_t>(c)])
                << r << "," << c;
}

TEST(TerminalScreen, WideNamesCutByASavedRectanglesEdgesComeBackWhole) {
    Pty pty(30, 100);
    Session s(pty);
    ASSERT_TRUE(s.term) << s.error;
    screen_clear(s.screen, 0x1F);
    // 日 in columns 14-15 and 50-51: the rectangle of columns 15 to 50 cuts both.
    screen_put_text(s.screen, 5, 14, 0x1F, kWide, 6);
    // The second name starts at column 50, so its 日 sits on the rectangle's right edge.
    screen_put_text(s.screen, 5, 50, 0x1F, kWide, 6);
    const std::vector<Cell> before = row_cells(s, 5);
    ASSERT_EQ(before[14].width, 2);
    ASSERT_EQ(before[50].width, 2);

    // Both passes run with this origin and start from the row the previous pass restored.
    ScreenOrigin origin(s.screen, ScreenOrigin::centred(s.screen));
    struct Case { const char* what; bool drawn_beside; };
    for (const Case c : {Case{"the dialog alone", false}, Case{"a letter drawn beside it meanwhile", true}}) {
        SavedRect saved;
        screen_save(s.screen, 4, 5, 7, 40, saved);
        open_window(s.screen, 4, 5, 7, 40, 0x4E, 0x4E, WINDOW_PLAIN, nullptr, nullptr);
        // Covering the second half of 日 blanks its first half in column 14, outside the rectangle.
        EXPECT_EQ(cell_at(s, 5, 14), Cell::blank(0x1F)) << c.what << ": no half is left standing";
        EXPECT_EQ(cell_at(s, 5, 51), Cell::blank(0x1F)) << c.what;
        if (c.drawn_beside) screen_put_char(s.screen, 5, 4, 0x1F, 'Z');  // column 14, beside the rectangle
        screen_restore(s.screen, saved);
        const std::vector<Cell> after = row_cells(s, 5);
        if (!c.drawn_beside) {
            EXPECT_EQ(after, before) << c.what;
        } else {
            // Z, drawn in the meantime, stays in column 14, and the restored second half in column
            // 15 comes back blank, not as half of 日.
            EXPECT_EQ(after[14], Cell::byte('Z', 0x1F)) << c.what << ": what was drawn stays";
            EXPECT_EQ(after[15], Cell::blank(0x1F)) << c.what;
            // The right 日 in columns 50 to 51 comes back whole.
            EXPECT_EQ(after[50], before[50]) << c.what;
            EXPECT_EQ(after[51], before[51]) << c.what;
        }
    }
}

TEST(TerminalScreen, CursorCountsFromTheOriginAndShowsItsShape) {
    Pty pty(30, 100);
    Session s(pty);
    ASSERT_TRUE(s.term) << s.error;
    // A window over the whole 30 by 100 screen gives the later presents a full frame behind the
    // cursor.
    open_window(s.screen, 0, 0, 29, 99, 0x1F, 0x1F, WINDOW_PLAIN, "LIST", nullptr);
    s.term->present();
    s.term->flush();
    pty.output("LIST");

    ScreenOrigin origin(s.screen, ScreenOrigin::centred(s.screen));
    cursor_set(s.screen, 3, 5);
    // Shape 9 is expected to show as DECSCUSR 2, a steady block.
    cursor_shape(s.screen, 9);
    EXPECT_EQ(s.term->cursor().row, 3);
    // Relative column 5 plus the origin's 10 columns.
    EXPECT_EQ(s.term->cursor().column, 15);
    int row = -1, column = -1;
    // cursor_get returns 0 while the cursor is shown and 1 once it is hidden.
    EXPECT_EQ(cursor_get(s.screen, &row, &column), 0);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(column, 5);
    s.term->present();
    s.term->flush();
    const std::string shown = pty.output("\x1b[2 q");
    // CUP counts from 1, so row 3 and column 15 are sent as 4;16.
    EXPECT_NE(shown.find("\x1b[4;16H"), std::string::npos) << "placed 10 columns on";
    EXPECT_NE(shown.find("\x1b[2 q"), std::string::npos) << "a block";

    cursor_hide(s.screen);
    EXPECT_EQ(cursor_get(s.screen, &row, &column), 1);
    s.term->present();
    s.term->flush();
    EXPECT_NE(pty.output("\x1b[?25l").find("\x1b[?25l"), std::string::npos) << "hidden";
}

TEST(TerminalScreen, TextWrapsAtTheDisplaysWidthAndAttributesKeepNames) {
    Pty pty(60, 132);
    Session s(pty);
    ASSERT_TRUE(s.term) << s.error;
    // The screen is switched to 43 rows, and the terminal's grid takes 43 rows too, though the pty
    // has 60.
    ASSERT_EQ(video_set_lines(s.screen, 43), 0);
    EXPECT_EQ(s.screen.state.screen_rows, 43);
    EXPECT_EQ(s.term->rows(), 43);

    // A run of text goes on at the next row's start, as in screen memory.
    screen_put_string(s.screen, 0, 130, 0x1F, "abcd");
    EXPECT_EQ(row_bytes(s, 0, 130, 131), "ab");
    EXPECT_EQ(row_bytes(s, 1, 0, 1), "cd");
    // Nothing lands past the last row.
    screen_put_string(s.screen, 42, 130, 0x1F, "wxyz");
    // "yz" would fall on row 43, past the last row, and is dropped.
    EXPECT_EQ(row_bytes(s, 42, 130, 131), "wx");

    // The highlight bar over a name keeps its characters.
    screen_put_text(s.screen, 10, 1, 0x1E, kWide, 20);
    // The run covers all 132 cells of row 10, changing only attributes, so the name cells keep
    // their characters and width.
    screen_set_attr_run(s.screen, 10, 0, 0x70, 132);
    const Cell first = cell_at(s, 10, 1);
    EXPECT_EQ(first.ch, U'\u65E5');
    EXPECT_EQ(first.width, 2);
    EXPECT_EQ(first.attr, 0x70);
    // 語 is the third wide character: 日 takes columns 1 to 2, 本 3 to 4, and 語 5 to 6.
    EXPECT_EQ(cell_at(s, 10, 5).ch, U'\u8A9E');
    int attr = 0;
    // Column 3 is the first half of 本, and its attribute reads back as the bar's 70h.
    screen_read_attr(s.screen, 10, 3, &attr);
    EXPECT_EQ(attr, 0x70);
}

}  // namespace
}  // namespace kav
