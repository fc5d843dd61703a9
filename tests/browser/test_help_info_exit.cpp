// The help pager, the information window, and giving the screen back.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "browser/exit.h"
#include "browser/help.h"
#include "browser_pc.h"
#include "screen/keyboard.h"

namespace kav::test {
namespace {

// Lines of the help window's inside that hold text, rows 2 to 21.
int lines_shown(BrowserPc& pc) {
    // Returns the 1-based index of the last row among rows 2 to 21 whose columns 5 to 73 hold
    // anything but blanks, so blank rows above it still count; text on rows 2 to 12 gives 11, and
    // an empty window gives 0.
    int last = 0;
    for (int r = 2; r <= 21; ++r)
        if (pc.text(r, 5, 69).find_first_not_of(' ') != std::string::npos) last = r - 1;
    return last;
}

TEST(Help, ThreePages) {
    struct Case {
        std::vector<int> keys;  // after F1; the keyboard then runs out on this page
        int lines;  // the last row with text: page 2's fifteenth line is empty
        std::string first;
        const char* prompt;
    };
    const std::vector<Case> cases = {
        {{}, 11, "All dirs that were found are displayed on the screen. The", "--PRESS ANY KEY FOR MORE--ESC to EXIT"},
        {{' '}, 14, "KEYBOARD COMMAND KEYS:", "--PRESS ANY KEY FOR MORE--ESC to EXIT"},
        {{' ', KEY_DOWN}, 16, "F1     = Display help screen", "--PRESS ANY KEY TO CONTINUE--"},
    };
    for (const Case& c : cases) {
        // Each case starts a fresh simulated PC with three entries, so the pages reached depend
        // only on the keys pushed after F1.
        BrowserPc pc;
        pc.add_numbered(3);
        pc.keys({KEY_F1});
        for (int k : c.keys) pc.keyboard.push_key(k);
        // browse throws KeyboardExhausted when the help pager asks for a key that is not there, so
        // the screen is read while that page is still up.
        EXPECT_THROW(pc.browse(), KeyboardExhausted);
        EXPECT_EQ(lines_shown(pc), c.lines) << c.first;
        EXPECT_EQ(pc.text(2, 5, static_cast<int>(c.first.size())), c.first);
        // The prompt starts at row 22, column 20; only the last page asks to continue instead of
        // offering more and Esc.
        EXPECT_EQ(pc.text(22, 20, static_cast<int>(std::string(c.prompt).size())), c.prompt);
        EXPECT_EQ(pc.video.attr_at(2, 5), pc.ctx->config.help_colour());
    }
}

// Two spaces after F1 reach the third page; its text stops at row 17, so row 18 is blank across
// all 69 columns.
TEST(Help, ArrowLinesOnTheLastPage) {
    BrowserPc pc;
    pc.add_numbered(1);
    pc.keys({KEY_F1, ' ', ' '});
    EXPECT_THROW(pc.browse(), KeyboardExhausted);
    EXPECT_EQ(pc.text(4, 5, 17), "ALT-X, ALT-Q\xC4\xC4\xC4\xC4\xBF");
    EXPECT_EQ(pc.text(5, 5, 17), std::string(16, ' ') + "\x19");
    EXPECT_EQ(pc.text(17, 5, 38), "         (PLEASE USE WITH CAUTION!!!!!");
    EXPECT_EQ(pc.text(18, 5, 69), std::string(69, ' '));
}

// A run that only presses Esc is the baseline: the help window must leave the list exactly as it
// was. Any key pages on, and a key on the last page closes it, so 'a' and Down reach page three
// and Enter closes.
TEST(Help, EscClosesAtOnceAndAnyKeyPagesToTheEnd) {
    const std::vector<std::vector<int>> cases = {
        {KEY_F1, KEY_ESC},
        {KEY_F1, ' ', KEY_ESC},
        {KEY_F1, 'a', KEY_DOWN, KEY_ENTER},
    };
    for (const auto& keys : cases) {
        BrowserPc plain;
        plain.add_numbered(3);
        plain.keys({KEY_ESC});
        plain.browse();
        BrowserPc pc;
        pc.add_numbered(3);
        for (int k : keys) pc.keyboard.push_key(k);
        pc.keys({KEY_ESC});
        pc.browse();
        EXPECT_EQ(pc.cells(), plain.cells());
        EXPECT_EQ(pc.keyboard.pending(), 0u);
        // Every pushed key is read once, plus the final Esc that leaves the list.
        EXPECT_EQ(pc.keyboard.keys_read(), static_cast<int>(keys.size()) + 1);
    }
}

// Twenty lines exactly fill rows 2 to 21. One more key still opens a third, empty page with the
// continue prompt rather than closing.
TEST(Help, TwentyLinesFillAPageThenAnEmptyPageContinues) {
    std::string text;
    for (int i = 1; i <= 20; ++i) text += (i > 1 ? "\n" : "") + ("line " + std::to_string(i));
    BrowserPc pc;
    pc.keys({' '});
    EXPECT_THROW(show_help(*pc.ctx, text.c_str(), 0x3F), KeyboardExhausted);
    // The page after the full one shows no text at all.
    EXPECT_EQ(lines_shown(pc), 0);
    EXPECT_EQ(pc.text(22, 20, 29), "--PRESS ANY KEY TO CONTINUE--");

    BrowserPc first;
    // With no keys, the first page is seen: all 20 rows filled and the prompt still offers more.
    EXPECT_THROW(show_help(*first.ctx, text.c_str(), 0x3F), KeyboardExhausted);
    EXPECT_EQ(lines_shown(first), 20);
    EXPECT_EQ(first.text(22, 20, 37), "--PRESS ANY KEY FOR MORE--ESC to EXIT");
}

TEST(Help, LongLinesAreCutAt69) {
    const std::string line(80, 'W');
    BrowserPc pc;
    EXPECT_THROW(show_help(*pc.ctx, line.c_str(), 0x3F), KeyboardExhausted);
    // An 80-character line keeps its first 69 characters, and the window's border at column 74 is
    // not overwritten.
    EXPECT_EQ(pc.text(2, 5, 69), std::string(69, 'W'));
    EXPECT_EQ(static_cast<unsigned char>(pc.video.char_at(2, 74)), 0xB3);  // the frame
}

TEST(Help, TextIsTheBuiltInOne) {
    const std::string text = help_text;
    EXPECT_EQ(text.size(), 1542u);
    // Lines are counted as newlines plus one, which holds because the text does not end in a
    // newline.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n') + 1, 44);
    EXPECT_NE(text.back(), '\n');
}

TEST(Information, WindowShowsFiguresAndRestoresTheList) {
    BrowserPc pc;
    pc.add_numbered(3);
    pc.ctx->search_time = 1250;
    pc.keys({KEY_ALT_I});
    EXPECT_THROW(pc.browse(), KeyboardExhausted);
    const std::string title = info_title();
    EXPECT_EQ(title.size(), 24u);
    EXPECT_EQ(title.substr(0, 7), "KAV4.8 ");
    EXPECT_EQ(title.substr(18), " INFO.");
    EXPECT_EQ(pc.text(15, 7, 26), "[" + title + "]");
    EXPECT_EQ(pc.text(17, 3, 25), " Found:     3 directories");
    EXPECT_EQ(pc.text(21, 3, 35), "Search time     1,250 hunds of secs");
    // The free memory figure depends on the host, so only its label and unit are fixed: the figure
    // sits in the eight columns from 21 to 28 of the 35-wide line.
    const std::string memory = pc.text(20, 3, 35);
    EXPECT_EQ(memory.substr(0, 21), "Memory Available     ");
    EXPECT_EQ(memory.substr(29), " bytes");
    // Row 18 of the window is blank across its full width.
    EXPECT_EQ(pc.text(18, 3, 35), std::string(35, ' '));
    EXPECT_EQ(pc.video.attr_at(17, 3), input_colour);
    EXPECT_EQ(static_cast<unsigned char>(pc.video.char_at(22, 38)), 0xBE);
    // The list around it stays visible.
    EXPECT_EQ(pc.text(1, 27, 6), "C:\\D01");
    EXPECT_EQ(pc.video.attr_at(15, 40), pc.ctx->config.list_colour());

    BrowserPc plain;
    plain.add_numbered(3);
    plain.keys({KEY_ESC});
    plain.browse();
    BrowserPc again;
    again.add_numbered(3);
    // The space closes the information window and Esc leaves the list, so the screen must match
    // the plain run.
    again.keys({KEY_ALT_I, ' ', KEY_ESC});
    again.browse();
    EXPECT_EQ(again.cells(), plain.cells());
}

// The search time whole, up to the day a stopwatch can tell: 3 h 25 min 45.67 s
// is 1,234,567 hundredths; a figure wider than the field takes a blank before it.
TEST(Information, SearchTimeIsShownWhole) {
    struct Case {
        int32_t hundredths;
        const char* line;
    };
    // A day has 8,640,000 hundredths, so 8,639,999 is the largest figure a stopwatch shows. Eleven
    // characters of label plus a ten-wide field plus the unit make 35: "1,000,000" needs nine of
    // the ten, so the blank before it remains.
    const std::vector<Case> cases = {
        {0, "Search time         0 hunds of secs"},
        {999999, "Search time   999,999 hunds of secs"},
        {1000000, "Search time 1,000,000 hunds of secs"},
        {1234567, "Search time 1,234,567 hunds of secs"},
        {8639999, "Search time 8,639,999 hunds of secs"},
    };
    for (const Case& c : cases) {
        BrowserPc pc;
        pc.add_numbered(3);
        pc.ctx->search_time = c.hundredths;
        pc.keys({KEY_ALT_I});
        EXPECT_THROW(pc.browse(), KeyboardExhausted);
        EXPECT_EQ(pc.text(21, 3, 35), c.line);
        // Column 38 is the first column after the 35-character line that starts at column 3, so
        // the border must still hold its character there.
        EXPECT_EQ(static_cast<unsigned char>(pc.video.char_at(21, 38)), 0xB3) << c.hundredths;
    }
}

// Extreme figures, including a negative search time and 99,999,999 hundredths, must not push the
// texts into the border. Each unit must stay at its fixed columns: bytes ending at 37, hundredths
// at 24 to 37.
TEST(Information, FiguresFitTheFrame) {
    struct Case {
        std::size_t entries;
        int32_t hundredths;
    };
    const std::vector<Case> cases = {{1, 0}, {400, 99999999}, {400, -5000000}};
    for (const Case& c : cases) {
        BrowserPc pc;
        for (std::size_t i = 0; i < c.entries; ++i) pc.add("C:\\X" + std::to_string(i));
        pc.ctx->search_time = c.hundredths;
        pc.keys({KEY_ALT_I});
        EXPECT_THROW(pc.browse(), KeyboardExhausted);
        for (int r = 16; r <= 21; ++r) EXPECT_EQ(static_cast<unsigned char>(pc.video.char_at(r, 38)), 0xB3) << r;
        EXPECT_EQ(pc.text(20, 32, 6), " bytes");
        EXPECT_EQ(pc.text(21, 24, 14), " hunds of secs");
        // The memory figure is capped at six digits whatever the host reports.
        EXPECT_LE(free_memory_figure(*pc.ctx), 999999u);
    }
}

// The screen as the user had it before the program started.
void remember_start(BrowserPc& pc, int rows) {
    // Writes a numbered line on each row, then saves rows 0 to rows-1 across columns 0 to 79 into
    // start_screen. The buffer has 160 units per row, two for each of the 80 saved columns. The
    // cursor 7,3 is what the exit tests expect back.
    SavedScreen& start = pc.ctx->start_screen;
    start.rows = rows;
    start.cursor_row = 7;
    start.cursor_column = 3;
    for (int r = 0; r < rows; ++r) screen_put_string(pc.ctx->screen, r, 0, 0x07, ("C:\\> line " + std::to_string(r)).c_str());
    start.cells.resize(static_cast<std::size_t>(rows) * 160);
    screen_save_rect(pc.ctx->screen, 0, 0, rows - 1, 79, start.cells.data());
}

TEST(Exit, EscRestoresTheStartScreenAndCursor) {
    BrowserPc pc;
    remember_start(pc, 25);
    const auto start = pc.cells();
    pc.add_numbered(3);
    video_set_blink(pc.ctx->screen, 0);
    cursor_hide(pc.ctx->screen);
    pc.keys({KEY_DOWN, KEY_ESC});
    pc.browse();
    // The browse must have changed the screen, or the later comparison would prove nothing.
    ASSERT_NE(pc.cells(), start);
    exit_handler(*pc.ctx);
    EXPECT_EQ(pc.cells(), start);
    EXPECT_EQ(pc.video.cursor().row, 7);
    EXPECT_EQ(pc.video.cursor().column, 3);
    EXPECT_FALSE(pc.video.cursor_hidden());
    EXPECT_TRUE(pc.video.blink());
    // The drive stays at its starting value 2, and no exit directory is recorded after Esc.
    EXPECT_EQ(pc.disk.current_drive(), 2);
    EXPECT_TRUE(pc.lifetime.exit_directory().empty());
}

TEST(Exit, GoMakesTheDirectoryAndItsDriveCurrent) {
    struct Case {
        const char* name;
        std::string path;
        bool exists;
    };
    const std::vector<Case> cases = {
        {"another drive", "D:\\WORK\\SRC", true},
        {"gone meanwhile", "D:\\GONE", false},
    };
    for (const Case& c : cases) {
        BrowserPc pc;
        remember_start(pc, 25);
        // A drive header comes first, so Down moves the bar onto the path before 'g'.
        pc.add("D:", 0, 0, 0);
        pc.add(c.path, dos_date(1994, 1, 1), 0, 0x10, c.exists);
        pc.keys({KEY_DOWN, 'g'});
        EXPECT_EQ(pc.browse(), BrowserExit::WentThere) << c.name;
        exit_handler(*pc.ctx);
        // An existing directory makes its drive current (3) and its path current on D:. A vanished
        // one leaves the drive at 2, D: at its root, and no exit directory.
        EXPECT_EQ(pc.disk.current_drive(), c.exists ? 3 : 2) << c.name;
        EXPECT_EQ(pc.disk.dir_path('D'), c.exists ? c.path : "D:\\") << c.name;
        EXPECT_EQ(pc.lifetime.exit_directory(), c.exists ? c.path : "") << c.name;
    }
}

TEST(Exit, NothingFoundLeavesTheScreenAndSaysSo) {
    BrowserPc pc;
    remember_start(pc, 25);
    screen_put_string(pc.ctx->screen, 10, 0, 0x07, "Searching...");
    const auto searched = pc.cells();
    pc.ctx->nothing_found = true;
    // With nothing found, browse returns Left without reading a key.
    EXPECT_EQ(pc.browse(), BrowserExit::Left);
    exit_handler(*pc.ctx);
    // The exit does not restore the start screen here; the screen left by the search stays.
    EXPECT_EQ(pc.cells(), searched);
    EXPECT_NE(pc.console.text().find("No directories found."), std::string::npos);
    // The message is the first text printed, after any carriage returns and line feeds.
    EXPECT_EQ(pc.console.text().find("No directories found."), pc.console.text().find_first_not_of("\r\n"));
}

TEST(Exit, LineCountGoesBackToTheStartOne) {
    BrowserPc pc(25);
    remember_start(pc, 25);
    ASSERT_EQ(video_set_lines(pc.ctx->screen, 50), 0);
    ASSERT_EQ(pc.ctx->screen.state.screen_rows, 50);
    exit_handler(*pc.ctx);
    // The exit returns the line count to the 25 recorded in the start screen, in both the screen
    // state and the video.
    EXPECT_EQ(pc.ctx->screen.state.screen_rows, 25);
    EXPECT_EQ(pc.video.rows(), 25);
}

TEST(Exit, AroundALaunchedProgram) {
    struct Case {
        bool bright;
        bool blink_after;
    };
    for (const Case& c : std::vector<Case>{{false, true}, {true, false}}) {
        BrowserPc pc(25);
        ASSERT_EQ(video_set_lines(pc.ctx->screen, 43), 0);
        pc.ctx->bright_background = c.bright;
        screen_put_string(pc.ctx->screen, 3, 3, 0x4E, "list");
        video_set_blink(pc.ctx->screen, 0);
        cursor_hide(pc.ctx->screen);
        // Before the child runs, the whole 43-row screen is blanked with attribute 0x0F through
        // its last cell, blinking is turned on and the cursor is shown.
        prepare_for_child(*pc.ctx, 1);
        EXPECT_EQ(pc.text(3, 3, 4), "    ");
        EXPECT_EQ(pc.video.attr_at(3, 3), 0x0F);
        EXPECT_EQ(pc.video.attr_at(42, 79), 0x0F);
        EXPECT_TRUE(pc.video.blink());
        EXPECT_FALSE(pc.video.cursor_hidden());
        // The child switches to 25 lines; the list's 43 come back.
        pc.video.set_mode(3);
        ASSERT_EQ(video_bios_rows(pc.ctx->screen), 25);
        // restore_after_child brings back the list's 43 rows and hides the cursor. Blinking stays
        // off only when bright backgrounds are in use.
        restore_after_child(*pc.ctx);
        EXPECT_EQ(video_bios_rows(pc.ctx->screen), 43);
        EXPECT_TRUE(pc.video.cursor_hidden());
        EXPECT_EQ(pc.video.blink(), c.blink_after);
    }
}

}  // namespace
}  // namespace kav::test
