// Cell output, boxes, windows, shadows, the scroll bar and save/restore, in
// each of the three output paths.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_video_fixture.h"

namespace kav::test {
namespace {

// Each instance builds a machine for one path, fills the screen with '.' on attribute 0x07 and
// puts the cursor at (3,4). It then resets the counters, so retrace waits and BIOS calls count
// only what the test itself does.
class CellsTest : public ::testing::TestWithParam<Path> {
protected:
    CellsTest() : rig(path_config(GetParam()), path_env(GetParam())) {
        rig.detect();
        rig.video.fill('.', 0x07);
        cursor_set(rig.screen, 3, 4);
        rig.video.reset_counters();
    }
    Screen& s() { return rig.screen; }
    PcVideo& v() { return rig.video; }
    // What each path must leave behind: the BIOS path puts the cursor back,
    // the retrace path waited for retraces, the memory path did neither.
    void expect_path_traces(int row = 3, int column = 4) {
        EXPECT_EQ(v().cursor().row, row);
        EXPECT_EQ(v().cursor().column, column);
        EXPECT_EQ(v().retrace_waits() > 0, GetParam() == Path::Retrace);
        // BIOS cell reads and writes together must be nonzero on the BIOS path and zero on the
        // others.
        EXPECT_EQ(v().bios_cell_writes() + v().bios_cell_reads() > 0, GetParam() == Path::Bios);
        // Whatever the path, interrupts must be enabled again once the calls return.
        EXPECT_TRUE(v().interrupts_enabled());
    }
    ScreenRig rig;
};

// The length is 9, but output stops at the NUL, so "XYZ" is never written. From column 77, "ABC"
// fills 77–79 and "DE" wraps to columns 0–1 of row 6. Column 2 keeps '.' and 0x07. Limiting
// "hello" to 3 writes only "hel".
TEST_P(CellsTest, WriteStopsAtTheNulAndWrapsToTheNextRow) {
    screen_write(s(), 5, 77, 0x1F, "ABCDE\0XYZ", 9);
    EXPECT_EQ(v().text_at(5, 77, 3), "ABC");
    EXPECT_EQ(v().text_at(6, 0, 3), "DE.");
    EXPECT_EQ(v().attr_at(6, 1), 0x1F);
    EXPECT_EQ(v().attr_at(6, 2), 0x07);
    screen_put_string_n(s(), 8, 0, 0x2A, "hello", 3);
    EXPECT_EQ(v().text_at(8, 0, 5), "hel..");
    expect_path_traces();
    if (GetParam() == Path::Retrace) {
        // One retrace per cell, interrupts held off around each write.
        EXPECT_EQ(v().retrace_waits(), 8);
        EXPECT_EQ(v().interrupts_off_count(), 8);
    }
}

TEST_P(CellsTest, NothingLandsBeyondTheLastRow) {
    // Only W and X fit in columns 78–79. Y and Z are dropped: they neither go past row 24 nor wrap
    // to (0,0).
    screen_put_string(s(), 24, 78, 0x70, "WXYZ");
    EXPECT_EQ(v().text_at(24, 78, 2), "WX");
    EXPECT_EQ(v().char_at(25, 0), '.');
    EXPECT_EQ(v().char_at(0, 0), '.');
    expect_path_traces();
}

TEST_P(CellsTest, PutFieldCoversExactlyTheWidth) {
    struct Case {
        const char* text;
        int start, width;
        const char* shown;  // what the 8 cells from column 10 show afterwards
    };
    // start counts from 1 into the text, and the field is padded with spaces to width. For
    // example, "abcdef" from 3 with width 6 shows "cdef" and two spaces. Starting past the end, as
    // with "abc" from 4 or 9, gives width spaces. An empty text gives spaces too. The attribute
    // covers exactly width cells.
    for (const Case& c : {Case{"abcdef", 1, 4, "abcd...."}, Case{"abcdef", 3, 6, "cdef  .."},
                          Case{"abc", 4, 5, "     ..."}, Case{"abc", 3, 5, "c    ..."},
                          Case{"", 1, 2, "  ......"}, Case{"abc", 9, 3, "   ....."}}) {
        rig.video.fill('.', 0x07);
        screen_put_field(s(), 2, 10, 0x30, c.text, c.start, c.width);
        EXPECT_EQ(v().text_at(2, 10, 8), c.shown) << c.text << " from " << c.start;
        EXPECT_EQ(v().attr_at(2, 10 + c.width - 1), 0x30);
        EXPECT_EQ(v().attr_at(2, 10 + c.width), 0x07);
    }
    expect_path_traces();
}

TEST_P(CellsTest, RepeatCharWrapsFromTheLastCellToTheFirst) {
    // Two repeats from the last cell (24,79) put the second one at (0,0). Unlike
    // screen_put_string, this wraps past the bottom.
    screen_repeat_char(s(), 24, 79, 0x0E, '*', 2);
    EXPECT_EQ(v().char_at(24, 79), '*');
    EXPECT_EQ(v().char_at(0, 0), '*');
    EXPECT_EQ(v().attr_at(0, 0), 0x0E);
    EXPECT_EQ(v().char_at(0, 1), '.');
    screen_put_char(s(), 10, 10, 0x4F, 0xDB);
    // A cell reads as attribute × 256 + character, so 0x4F and 0xDB give 0x4FDB.
    EXPECT_EQ(v().cell(10, 10), 0x4FDB);
    expect_path_traces();
}

TEST_P(CellsTest, AttributeChangesKeepTheCharacters) {
    screen_put_string(s(), 4, 0, 0x07, "keep me");
    screen_set_attr(s(), 4, 0, 0x70);
    EXPECT_EQ(v().cell(4, 0), 0x7000 | 'k');
    screen_set_attr_run(s(), 4, 2, 0x1E, 3);
    EXPECT_EQ(v().text_at(4, 0, 7), "keep me");
    for (int c = 2; c < 5; ++c) EXPECT_EQ(v().attr_at(4, c), 0x1E);
    EXPECT_EQ(v().attr_at(4, 5), 0x07);
    // From row 22, a count of 5 reaches only rows 22–24, three cells. Row 25 and a wrap to row 0
    // are both left alone.
    screen_set_attr_column(s(), 22, 40, 0x5A, 5);  // stops after the last row
    for (int r = 22; r < 25; ++r) EXPECT_EQ(v().attr_at(r, 40), 0x5A);
    EXPECT_EQ(v().attr_at(25, 40), 0x07);
    EXPECT_EQ(v().attr_at(0, 40), 0x07);
    EXPECT_EQ(v().char_at(23, 40), '.');
    expect_path_traces();
}

TEST_P(CellsTest, AttributeRunPastTheRowEnd) {
    screen_set_attr_run(s(), 6, 78, 0x2F, 4);
    EXPECT_EQ(v().attr_at(6, 78), 0x2F);
    EXPECT_EQ(v().attr_at(6, 79), 0x2F);
    // Screen memory goes on with the next row; the BIOS stops at the row's end.
    const uint8_t next = GetParam() == Path::Bios ? 0x07 : 0x2F;
    EXPECT_EQ(v().attr_at(7, 0), next);
    EXPECT_EQ(v().attr_at(7, 1), next);
    // A run of 4 reaches (7,1) at most, so (7,2) keeps 0x07 on every path.
    EXPECT_EQ(v().attr_at(7, 2), 0x07);
    expect_path_traces();
}

// Scrolling rows 10–12 up by one moves "row11" to row 10 and blanks row 12 with 0x1F, within
// columns 10–20. Scrolling down by two then moves row 10 to row 12. Clearing inside (0,0)-(2,2)
// touches only (1,1), as 0x40 with a space (0x20). No retrace waits occur, even on the retrace
// path.
TEST_P(CellsTest, ClearAndScrollGoThroughTheBios) {
    screen_put_string(s(), 10, 10, 0x07, "row10");
    screen_put_string(s(), 11, 10, 0x07, "row11");
    v().reset_counters();
    screen_scroll_up(s(), 10, 10, 12, 20, 0x1F, 1);
    EXPECT_EQ(v().text_at(10, 10, 5), "row11");
    EXPECT_EQ(v().text_at(12, 10, 5), "     ");
    EXPECT_EQ(v().attr_at(12, 20), 0x1F);
    EXPECT_EQ(v().char_at(12, 21), '.');
    screen_scroll_down(s(), 10, 10, 12, 20, 0x2F, 2);
    EXPECT_EQ(v().text_at(12, 10, 5), "row11");
    EXPECT_EQ(v().attr_at(10, 10), 0x2F);
    screen_clear_inside(s(), 0, 0, 2, 2, 0x40);  // inside is the single cell (1,1)
    EXPECT_EQ(v().cell(1, 1), 0x4020);
    EXPECT_EQ(v().char_at(0, 1), '.');
    EXPECT_EQ(v().char_at(1, 2), '.');
    const int scrolls = v().scroll_calls();
    // With bottom row 1 and top row 0 there are no inner rows, so no BIOS scroll call is made.
    screen_clear_inside(s(), 0, 0, 1, 5, 0x40);  // empty inside: nothing
    EXPECT_EQ(v().scroll_calls(), scrolls);
    EXPECT_EQ(v().retrace_waits(), 0);
    screen_clear(s(), 0x17);
    EXPECT_EQ(v().cell(0, 0), 0x1720);
    EXPECT_EQ(v().cell(24, 79), 0x1720);
    // A full clear also homes the cursor to (0,0).
    EXPECT_EQ(v().cursor().row, 0);
    EXPECT_EQ(v().cursor().column, 0);
}

TEST_P(CellsTest, BoxDrawsFrameAndBlanksInside) {
    // The box spans rows 2–5 and columns 3–8. The frame cells take 0x1E, with separate codes for
    // the four corners, the top and bottom runs and the sides. Each inner cell becomes a space on
    // 0x1F. Cells just outside are unchanged.
    draw_box(s(), 2, 3, 5, 8, 0x1F, 0x1E);
    EXPECT_EQ(v().cell(2, 3), 0x1E00 | 0xD5);
    EXPECT_EQ(v().cell(2, 8), 0x1E00 | 0xB8);
    EXPECT_EQ(v().cell(5, 3), 0x1E00 | 0xD4);
    EXPECT_EQ(v().cell(5, 8), 0x1E00 | 0xBE);
    for (int c = 4; c <= 7; ++c) {
        EXPECT_EQ(v().cell(2, c), 0x1E00 | 0xCD);
        EXPECT_EQ(v().cell(5, c), 0x1E00 | 0xCD);
        EXPECT_EQ(v().cell(3, c), 0x1F20);
    }
    for (int r = 3; r <= 4; ++r) {
        EXPECT_EQ(v().cell(r, 3), 0x1E00 | 0xB3);
        EXPECT_EQ(v().cell(r, 8), 0x1E00 | 0xB3);
    }
    EXPECT_EQ(v().char_at(6, 3), '.');
    EXPECT_EQ(v().char_at(2, 9), '.');
    expect_path_traces();
}

TEST_P(CellsTest, NarrowBoxHasCornersAndSidesOnly) {
    // With only columns 20 and 21, the top and bottom rows are just their two corners, with no run
    // between them.
    draw_box(s(), 10, 20, 13, 21, 0x1F, 0x1E);
    EXPECT_EQ(v().char_at(10, 20), '\xD5');
    EXPECT_EQ(v().char_at(10, 21), '\xB8');
    EXPECT_EQ(v().char_at(11, 20), '\xB3');
    EXPECT_EQ(v().char_at(12, 21), '\xB3');
    EXPECT_EQ(v().char_at(13, 21), '\xBE');
    EXPECT_EQ(v().char_at(10, 22), '.');
    EXPECT_EQ(v().char_at(10, 19), '.');
}

TEST_P(CellsTest, SaveAndRestoreLeaveTheScreenUnchanged) {
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) v().poke(r, c, static_cast<char>('A' + (r + c) % 26), static_cast<uint8_t>(r * 3 + c));
    std::vector<uint16_t> before;
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) before.push_back(v().cell(r, c));

    // A rectangle with a cell outside it on every side.
    std::vector<uint8_t> buffer(4 * 6 * 2);
    screen_save_rect(s(), 5, 10, 8, 15, buffer.data());
    EXPECT_EQ(buffer[0], static_cast<uint8_t>(v().char_at(5, 10)));
    EXPECT_EQ(buffer[1], v().attr_at(5, 10));
    EXPECT_EQ(buffer[buffer.size() - 2], static_cast<uint8_t>(v().char_at(8, 15)));
    open_window(s(), 5, 10, 8, 15, 0x1F, 0x1E, WINDOW_PLAIN, "t", nullptr);
    // Opening the window must change an inner cell; otherwise restoring it would prove nothing.
    EXPECT_NE(v().cell(6, 11), before[6 * 80 + 11]);
    screen_restore_rect(s(), 5, 10, 8, 15, buffer.data());

    // And the whole screen, the way the program keeps the user's screen.
    std::vector<uint8_t> whole(8000);
    screen_save_rect(s(), 0, 0, 24, 79, whole.data());
    screen_clear(s(), 0x70);
    screen_restore_rect(s(), 0, 0, 24, 79, whole.data());
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) ASSERT_EQ(v().cell(r, c), before[r * 80 + c]) << r << "," << c;
    expect_path_traces(0, 0);  // where the clear left the cursor
}

TEST_P(CellsTest, ReadCellSeesWhatWasWritten) {
    screen_put_char(s(), 9, 9, 0x3C, 'q');
    // screen_read_cell uses the same attribute × 256 + character form, so an untouched cell reads
    // 0x0700 | '.'.
    EXPECT_EQ(screen_read_cell(s(), 9, 9), 0x3C00 | 'q');
    EXPECT_EQ(screen_read_cell(s(), 9, 10), 0x0700 | '.');
    expect_path_traces();
}

// Every CellsTest test runs once per path, named Memory, Retrace or Bios.
INSTANTIATE_TEST_SUITE_P(Paths, CellsTest, ::testing::Values(Path::Memory, Path::Retrace, Path::Bios),
                         [](const auto& info) { return std::string(path_name(info.param)); });

// --- windows

TEST(Shadow, CoversOneRowBelowAndOneColumnRight) {
    ScreenRig rig(path_config(Path::Memory));
    rig.detect();
    rig.video.fill('.', 0x1E);
    // The window covers rows 5–7 and columns 1–76. Its shadow is row 8 at columns 2–77 plus column
    // 77 at rows 6–8. Only the attributes become 0x07; the '.' characters stay.
    open_window(rig.screen, 5, 1, 7, 76, 0x1F, 0x1F, WINDOW_SHADOW, nullptr, nullptr);
    for (int c = 0; c < 80; ++c) {
        const bool shaded = c >= 2 && c <= 77;
        EXPECT_EQ(rig.video.attr_at(8, c), shaded ? 0x07 : 0x1E) << c;
        EXPECT_EQ(rig.video.char_at(8, c), '.');
    }
    for (int r = 0; r < 25; ++r) {
        const bool shaded = r >= 6 && r <= 8;
        EXPECT_EQ(rig.video.attr_at(r, 77), shaded ? 0x07 : (r == 5 ? 0x1E : 0x1E)) << r;
    }
    EXPECT_EQ(rig.video.attr_at(5, 78), 0x1E);
}

TEST(Shadow, NeedsRoomBelowAndRight) {
    struct Case {
        int top, left, bottom, right;
        int result;
    };
    // A window reaching row 24 or column 79 is refused with 1, as is a one-row window. Otherwise
    // the shaded count is width + height − 1. For example, (5,1)-(7,76) gives 76 + 3 − 1 = 78,
    // because row 8 and column 77 share the cell (8,77).
    for (const Case& c : {Case{5, 1, 7, 76, 0}, Case{20, 10, 24, 20, 1}, Case{20, 10, 23, 20, 0},
                          Case{20, 10, 22, 20, 0}, Case{5, 60, 7, 79, 1}, Case{5, 60, 7, 78, 0},
                          Case{5, 60, 7, 77, 0}, Case{5, 1, 5, 10, 1}}) {
        ScreenRig rig(path_config(Path::Memory));
        rig.detect();
        rig.video.fill('.', 0x1E);
        EXPECT_EQ(draw_shadow(rig.screen, c.top, c.left, c.bottom, c.right), c.result)
            << c.top << "," << c.left << "," << c.bottom << "," << c.right;
        int shaded = 0;
        for (int r = 0; r < 25; ++r)
            for (int col = 0; col < 80; ++col) shaded += rig.video.attr_at(r, col) == 0x07;
        EXPECT_EQ(shaded, c.result == 0 ? (c.right - c.left + 1) + (c.bottom - c.top + 1) - 1 : 0);
    }
}

TEST(Window, PlainStyleHasNoShadow) {
    ScreenRig rig(path_config(Path::Memory));
    rig.detect();
    rig.video.fill('.', 0x1E);
    open_window(rig.screen, 5, 1, 7, 76, 0x1F, 0x1F, WINDOW_PLAIN, nullptr, nullptr);
    // Neither the cell below the window nor the one to its right changes attribute.
    EXPECT_EQ(rig.video.attr_at(8, 2), 0x1E);
    EXPECT_EQ(rig.video.attr_at(6, 77), 0x1E);
}

TEST(Window, TitleAndFooterAreCentredWhenTheyFit) {
    struct Case {
        const char* title;
        const char* footer;
        int left, right;
        std::string top_row;     // columns left..right of the top edge
        std::string bottom_row;  // and of the bottom edge
    };
    const std::string t9(9, 'T');   // width 12: 12 - 3 fits
    const std::string t10(10, 'T'); // 12 - 2 does not
    const std::string edge = "\xD5\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xB8";
    const std::string bottom = "\xD4\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBE";
    // Width 12 with "Hi" gives corner, 3 fill cells, "[Hi]", 3 fill cells and corner. "[End]"
    // gives 2 fill cells before it and 3 after. "[T×9]" is 11 cells and covers the left corner.
    // "T×10" does not fit and leaves the plain edge, as does an empty title. "odd" at width 11
    // gets 2 fill cells on each side.
    const std::vector<Case> cases = {
        {"Hi", "End", 0, 11, "\xD5\xCD\xCD\xCD[Hi]\xCD\xCD\xCD\xB8", "\xD4\xCD\xCD[End]\xCD\xCD\xCD\xBE"},
        {"Hi", nullptr, 0, 11, "\xD5\xCD\xCD\xCD[Hi]\xCD\xCD\xCD\xB8", bottom},
        {t9.c_str(), "", 0, 11, "[" + t9 + "]\xB8", bottom},
        {t10.c_str(), t10.c_str(), 0, 11, edge, bottom},
        {"", "ok", 0, 11, edge, "\xD4\xCD\xCD\xCD[ok]\xCD\xCD\xCD\xBE"},
        {"odd", nullptr, 30, 40, "\xD5\xCD\xCD[odd]\xCD\xCD\xB8", "\xD4\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBE"},
    };
    for (const Case& c : cases) {
        ScreenRig rig(path_config(Path::Memory));
        rig.detect();
        open_window(rig.screen, 3, c.left, 6, c.right, 0x1F, 0x1E, WINDOW_SHADOW, c.title, c.footer);
        const int width = c.right - c.left + 1;
        EXPECT_EQ(rig.video.text_at(3, c.left, width), c.top_row) << c.title;
        EXPECT_EQ(rig.video.text_at(6, c.left, width), c.bottom_row) << (c.footer ? c.footer : "(none)");
        // The middle of the top edge carries the frame attribute 0x1E, not the inner 0x1F.
        EXPECT_EQ(rig.video.attr_at(3, c.left + width / 2), 0x1E);
    }
}

TEST(ScrollBar, ThumbFollowsThePosition) {
    struct Case {
        long position, total;
        int cell;  // track cell of the thumb, from 1
    };
    // Rows 2..23: a track of 20 cells on rows 3..22.
    for (const Case& c : {Case{1, 100, 1}, Case{100, 100, 20}, Case{50, 100, 11}, Case{45, 100, 10},
                          Case{99, 100, 20}, Case{2, 100, 1}, Case{1, 1, 1}, Case{3, 7, 9}}) {
        ScreenRig rig(path_config(Path::Memory));
        rig.detect();
        EXPECT_EQ(draw_scroll_bar(rig.screen, 2, 0, 23, 79, 0x1B, c.position, c.total), 0);
        int thumbs = 0;
        for (int r = 3; r <= 22; ++r) {
            const char ch = rig.video.char_at(r, 79);
            // Every track cell is either the track character or the thumb, in attribute 0x1B.
            EXPECT_TRUE(ch == '\xB1' || ch == '\xDB');
            EXPECT_EQ(rig.video.attr_at(r, 79), 0x1B);
            if (ch == '\xDB') {
                ++thumbs;
                EXPECT_EQ(r - 2, c.cell) << c.position << "/" << c.total;
            }
        }
        EXPECT_EQ(thumbs, 1);
        // Neither the top row nor the bottom row of the bar is drawn as track.
        EXPECT_NE(rig.video.char_at(2, 79), '\xB1');
        EXPECT_NE(rig.video.char_at(23, 79), '\xB1');
    }
}

TEST(ScrollBar, TooShortTrackDrawsNothing) {
    for (int bottom : {6, 7, 8}) {
        ScreenRig rig(path_config(Path::Memory));
        rig.detect();
        const int result = draw_scroll_bar(rig.screen, 0, 0, bottom, 50, 0x1B, 3, 10);
        // The track has bottom − 1 cells. Bottom 6 gives 5, which is fewer than 6, so the call
        // returns 1 and draws nothing. Bottoms 7 and 8 are drawn.
        const int cells = bottom - 1;
        EXPECT_EQ(result, cells < 6 ? 1 : 0);
        EXPECT_EQ(rig.video.char_at(1, 50) != ' ', cells >= 6);
    }
}

TEST(ScreenFormat, FormatsAtThePosition) {
    ScreenRig rig(path_config(Path::Memory));
    rig.detect();
    rig.video.fill('.', 0x07);
    // "%,d" groups thousands, so 1000 becomes "1,000". "[1,000] dirs" takes 12 cells, ending at
    // column 21, so column 22 keeps '.' and 0x07.
    screen_format(rig.screen, 4, 10, 0x1F, "[%,d] %s", 1000, "dirs");
    EXPECT_EQ(rig.video.text_at(4, 10, 13), "[1,000] dirs.");
    EXPECT_EQ(rig.video.attr_at(4, 10), 0x1F);
    EXPECT_EQ(rig.video.attr_at(4, 22), 0x07);
    screen_format(rig.screen, 5, 0, 0x07, "Writing item %,5.5d", 12345);
    // "%,5.5d" still groups, giving "12,345" in 6 cells.
    EXPECT_EQ(rig.video.text_at(5, 0, 20), "Writing item 12,345.");
}

TEST(ScreenFormat, AnOverlongTextIsCutNotOverrun) {
    ScreenRig rig(path_config(Path::Memory));
    rig.detect();
    rig.video.fill('.', 0x07);
    const std::string text(300, 'x');
    screen_format(rig.screen, 0, 0, 0x07, "%s", text.c_str());
    // 80 cells on row 0 plus 79 on row 1 is 159. The 300-character text is cut there instead of
    // being written in full.
    EXPECT_EQ(rig.video.char_at(1, 78), 'x');  // 159 cells written
    EXPECT_EQ(rig.video.char_at(1, 79), '.');
}

TEST(Multitasker, DirectOutputLandsInTheShadowBuffer) {
    PcVideoConfig config = path_config(Path::Memory);
    config.multitasker = true;
    ScreenRig rig(config);
    rig.detect();
    const unsigned shadow = video_multitasker_buffer(rig.screen, rig.screen.state.video_segment);
    ASSERT_NE(shadow, 0u);
    // Switching video_segment to the shadow segment sends direct output to the shadow buffer.
    rig.screen.state.video_segment = static_cast<uint16_t>(shadow);
    screen_put_string(rig.screen, 1, 1, 0x1F, "dv");
    EXPECT_EQ(rig.video.shadow_cell(1, 1), 0x1F00 | 'd');
    // The adapter's own cell (1,1) is left blank.
    EXPECT_EQ(rig.video.char_at(1, 1), ' ');
}

}  // namespace
}  // namespace kav::test
