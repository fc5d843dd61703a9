// The browser's screen and keys on a simulated PC.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "browser_pc.h"
#include "screen/keyboard.h"
#include "screen/screen.h"
#include "support/watched_keyboard.h"

namespace kav::test {
namespace {

// Rebuilds the path that add_numbered gives entry i, padded to two digits, so 7 gives "C:\D07";
// the tests name their expected rows by number through it.
std::string numbered(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "C:\\D%02d", i);
    return name;
}

// One row of the paging table: the keys pressed before the closing Esc, and where the top of the
// view, the highlight and the bar should end up.
struct PagingCase {
    const char* name;
    std::vector<int> keys;
    int top_entry;    // shown on list row 1
    long highlighted; // in the position text
    int bar_row;
};

// With 25 rows the list uses rows 1 to 23, so 23 entries show at once. PgDn from the top moves on
// by 23 to entry 24. The last page starts at entry 8 (30 - 23 + 1), with entry 30 on row 23.
TEST(BrowserKeys, ThirtyEntriesOnTwentyFiveRows) {
    const std::vector<PagingCase> cases = {
        {"start", {}, 1, 1, 1},
        {"PgDn shows the rest", {KEY_PGDN}, 24, 24, 1},
        {"second PgDn keeps the top", {KEY_PGDN, KEY_PGDN}, 24, 24, 1},
        {"PgUp returns to the first", {KEY_PGDN, KEY_PGUP}, 1, 1, 1},
        {"Ctrl+End shows the last page on its last entry", {KEY_CTRL_END}, 8, 30, 23},
        {"End goes to the page's last row", {KEY_END}, 1, 23, 23},
        {"End twice reaches the last entry", {KEY_END, KEY_END}, 8, 30, 23},
        {"Home twice reaches the first entry", {KEY_CTRL_END, KEY_HOME, KEY_HOME}, 1, 1, 1},
        {"Home once stays on the page", {KEY_CTRL_END, KEY_HOME}, 8, 8, 1},
        {"Down to the last row", std::vector<int>(22, KEY_DOWN), 1, 23, 23},
        {"Down past the last row scrolls one line", std::vector<int>(23, KEY_DOWN), 2, 24, 23},
        {"Down at the very end changes nothing", {KEY_CTRL_END, KEY_DOWN}, 8, 30, 23},
        {"Up on the first row of the first page", {KEY_UP}, 1, 1, 1},
        {"Up elsewhere", {KEY_DOWN, KEY_DOWN, KEY_UP}, 1, 2, 2},
        {"Up on row 1 scrolls back one line", {KEY_PGDN, KEY_UP}, 23, 23, 1},
        {"Ctrl+Home", {KEY_CTRL_END, KEY_CTRL_HOME}, 1, 1, 1},
        {"other letters do nothing", {'x', 'Q', KEY_INS}, 1, 1, 1},
    };
    // Each case gets a fresh PC, so no view or highlight carries over from the case before.
    for (const PagingCase& c : cases) {
        BrowserPc pc;
        pc.add_numbered(30);
        for (int k : c.keys) pc.keyboard.push_key(k);
        // Esc is queued last, so each run ends with BrowserExit::Left once the case's own keys are
        // spent.
        pc.keys({KEY_ESC});
        EXPECT_EQ(pc.browse(), BrowserExit::Left) << c.name;
        EXPECT_EQ(pc.path_on_row(1), numbered(c.top_entry)) << c.name;
        EXPECT_EQ(pc.position(), c.highlighted) << c.name;
        EXPECT_EQ(pc.bar_row(), c.bar_row) << c.name;
        // The bar's row must hold the same entry that the position text names, which ties the
        // highlight to what is drawn.
        EXPECT_EQ(pc.path_on_row(c.bar_row), numbered(c.highlighted)) << c.name;
        // The position text pads the current number to four places, so entry 24 of 30 gives "[
        // 24,  30]", 11 characters from column 1.
        EXPECT_EQ(pc.text(24, 1, 11), "[" + std::string(4 - std::to_string(c.highlighted).size(), ' ') +
                                          std::to_string(c.highlighted) + ",  30]")
            << c.name;
    }
}

// After PgDn the page starts at entry 24, so entries 24 to 30 fill rows 1 to 7. Rows 8 to 23 are
// blank, yet still painted in the list colour.
TEST(BrowserKeys, PagePastTheEndLeavesBlankRows) {
    BrowserPc pc;
    pc.add_numbered(30);
    pc.keys({KEY_PGDN, KEY_ESC});
    pc.browse();
    EXPECT_EQ(pc.path_on_row(7), numbered(30));
    for (int r = 8; r <= 23; ++r) EXPECT_EQ(pc.text(r, 1, 78), std::string(78, ' ')) << r;
    EXPECT_EQ(pc.video.attr_at(8, 1), pc.ctx->config.list_colour());
}

// Five entries fit on one page. Paging keys keep entry 1 on row 1, and Down, End or Ctrl+End stop
// at entry 5, so the bar row equals the highlighted entry.
TEST(BrowserKeys, ShortListDoesNotPage) {
    const std::vector<std::pair<std::vector<int>, long>> cases = {
        {{KEY_PGDN}, 1},
        {{KEY_PGDN, KEY_PGUP}, 1},
        {std::vector<int>(10, KEY_DOWN), 5},
        {{KEY_END}, 5},
        {{KEY_END, KEY_END}, 5},
        {{KEY_CTRL_END}, 5},
    };
    // Rows 6 to 23 stay blank whatever keys ran, since the list never scrolls.
    for (const auto& [keys, highlighted] : cases) {
        BrowserPc pc;
        pc.add_numbered(5);
        for (int k : keys) pc.keyboard.push_key(k);
        pc.keys({KEY_ESC});
        pc.browse();
        EXPECT_EQ(pc.position(), highlighted);
        EXPECT_EQ(pc.path_on_row(1), numbered(1));
        EXPECT_EQ(pc.bar_row(), highlighted);
        for (int r = 6; r <= 23; ++r) EXPECT_EQ(pc.text(r, 1, 78), std::string(78, ' '));
    }
}

TEST(BrowserKeys, ScreenFrameHeaderAndKeyLine) {
    BrowserPc pc;
    pc.add_numbered(5);
    // The key line is written while no key waits; the test's keyboard then has
    // nothing more to give.
    EXPECT_THROW(pc.browse(), KeyboardExhausted);
    const int status = pc.ctx->config.status_colour();
    EXPECT_EQ(pc.text(0, 1, 78), std::string(browser_column_header));
    // With five entries the first is highlighted: "[   1,   5]".
    EXPECT_EQ(pc.text(24, 1, 11), "[   1,   5]");
    // The key line follows the 11-character position text from column 12 and spans 66 columns,
    // ending at column 77.
    EXPECT_EQ(pc.text(24, 12, 66), std::string(browser_key_line));
    EXPECT_EQ(pc.video.attr_at(0, 1), status);
    EXPECT_EQ(pc.video.attr_at(24, 1), status);
    EXPECT_EQ(pc.video.attr_at(24, 77), status);
    // The header's words stand over the fields of the lines.
    EXPECT_EQ(pc.text(0, 4, 5), "DATE-");
    EXPECT_EQ(pc.text(0, 13, 6), "TIME--");
    EXPECT_EQ(pc.text(0, 21, 4), "ATTR");
    EXPECT_EQ(pc.text(0, 27, 9), "DIRECTORY");
    EXPECT_EQ(pc.text(1, 27, 6), "C:\\D01");
    // The frame and the scroll bar's thumb on the first entry.
    EXPECT_EQ(static_cast<unsigned char>(pc.video.char_at(0, 0)), 0xD5);
    EXPECT_EQ(static_cast<unsigned char>(pc.video.char_at(1, 79)), 0xDB);
    EXPECT_EQ(static_cast<unsigned char>(pc.video.char_at(2, 79)), 0xB1);
}

// Down and Esc both wait before the browser starts, so no pass finds the keyboard empty and the
// key line is never written. Its 66 columns keep one repeated character instead of
// browser_key_line.
TEST(BrowserKeys, KeyLineWaitsUntilNoKeyIsWaiting) {
    BrowserPc pc;
    pc.add_numbered(5);
    pc.keys({KEY_DOWN, KEY_ESC});
    pc.browse();
    EXPECT_EQ(pc.text(24, 12, 66), std::string(66, static_cast<char>(0xCD)));
}

// A key that comes late: the PC's wait polls the keyboard status, and in every
// pass that finds no key it gives up the time slice to the multitasker and
// writes the key line; a terminal's wait does that once and then blocks in
// the key read.
TEST(BrowserKeys, KeyWaitIdlesAndWritesTheKeyLineUntilAKeyComes) {
    struct Case {
        const char* name;
        bool terminal;    // the profile's wait blocks in the key read
        int late_by;      // status checks that find no key
        int idle_passes;  // time slices given up and key lines written
    };
    // With late_by 5, the PC makes five empty polls, and each gives up a slice and writes the key
    // line. The terminal makes one pass and then blocks in the read, so five late polls still
    // count one.
    const std::vector<Case> cases = {
        {"PC: a key after five polls", false, 5, 5},
        {"PC: a key at once", false, 0, 0},
        {"terminal: one pass, then the read waits", true, 5, 1},
    };
    for (const Case& c : cases) {
        BrowserPc pc;
        // Turning off key_wait_polls makes the wait block in the key read after its single idle
        // pass.
        if (c.terminal) pc.platform.profile.key_wait_polls = false;
        // The multitasker flag is set so that an idle pass gives up a time slice, which
        // time_slices_given counts.
        pc.ctx->screen.state.multitasker_present = 1;
        pc.add_numbered(3);
        // Each key line written since the keyboard was last asked is counted
        // and wiped, so the next one shows only if written again.
        int key_lines = 0;
        // After counting, the key line area is blanked, so writing it again shows up as a new line
        // rather than the same text still on screen.
        const auto count_key_line = [&] {
            if (pc.text(24, 12, 66) != browser_key_line) return;
            ++key_lines;
            screen_repeat_char(pc.ctx->screen, 24, 12, 0x07, ' ', 66);
        };
        WatchedKeyboard watched(pc.keyboard, count_key_line);
        watched.polled = count_key_line;
        pc.machine.use(&Platform::keyboard, &watched);
        pc.keys({KEY_ESC});
        // The Esc is held back until late_by status checks have found no key.
        pc.keyboard.hold_for_polls(c.late_by);
        EXPECT_EQ(pc.browse(), BrowserExit::Left) << c.name;
        EXPECT_EQ(pc.keyboard.time_slices_given(), c.idle_passes) << c.name;
        EXPECT_EQ(key_lines, c.idle_passes) << c.name;
        // Only the Esc is ever read, since the idle passes poll the status without reading a key.
        EXPECT_EQ(pc.keyboard.keys_read(), 1) << c.name;
    }
}

// An empty list returns Left at once, overwriting the WentThere left in the context, and touches
// neither the screen nor the keyboard.
TEST(BrowserKeys, EmptyListReturnsAtOnceWithoutDrawing) {
    BrowserPc pc;
    const auto before = pc.cells();
    pc.ctx->browser.exit = BrowserExit::WentThere;
    EXPECT_EQ(pc.browse(), BrowserExit::Left);
    EXPECT_EQ(pc.ctx->browser.exit, BrowserExit::Left);
    EXPECT_EQ(pc.cells(), before);
    EXPECT_EQ(pc.keyboard.keys_read(), 0);
}

// Down comes first, so 'G' and 'g' go to the second entry and record its path. Esc, Alt+Q and
// Alt+X leave with no directory.
TEST(BrowserKeys, LeavingKeys) {
    struct Case {
        int key;
        BrowserExit exit;
        std::string exit_directory;
    };
    const BrowserExit left = BrowserExit::Left, went = BrowserExit::WentThere;
    const std::vector<Case> cases = {
        {KEY_ESC, left, ""}, {KEY_ALT_Q, left, ""}, {KEY_ALT_X, left, ""}, {'G', went, "C:\\D02"}, {'g', went, "C:\\D02"},
    };
    for (const Case& c : cases) {
        BrowserPc pc;
        pc.add_numbered(3);
        pc.keys({KEY_DOWN, c.key});
        const BrowserExit exit = browse_list(*pc.ctx, browser_column_header, browser_key_line,
                                             pc.ctx->config.list_colour(), pc.ctx->config.bar_colour());
        EXPECT_EQ(exit, c.exit) << c.key;
        EXPECT_EQ(pc.ctx->browser.exit, c.exit) << c.key;
        EXPECT_EQ(pc.ctx->browser.exit_directory, c.exit_directory) << c.key;
        // The leaving key itself is consumed, so nothing stays queued.
        EXPECT_EQ(pc.keyboard.pending(), 0u) << c.key;
    }
}

// Only the first entry is marked deleted, and the highlight stays on it. All five keys are read,
// yet none of them goes there or leaves, and Esc alone ends the run.
TEST(BrowserKeys, DeletedEntryRefusesGoEnterAndDel) {
    BrowserPc pc;
    pc.add_numbered(2);
    pc.ctx->list[0].flags = ENTRY_DELETED;
    pc.keys({'G', KEY_ENTER, KEY_CTRL_ENTER, KEY_DEL, KEY_ESC});
    EXPECT_EQ(pc.browse(), BrowserExit::Left);
    EXPECT_TRUE(pc.ctx->browser.exit_directory.empty());
    EXPECT_EQ(pc.keyboard.keys_read(), 5);
    // A deleted entry's row shows the mark from column 1.
    EXPECT_EQ(pc.text(1, 1, 13), "<--DELETED-->");
}

// view_column is the virtual column shown at screen column 1; with three short paths it stays
// between 1 and 80. Ctrl+Right moves by 8, so 3 gives 11, and Ctrl+Left from 5 stops at 1.
TEST(BrowserKeys, HorizontalScrollingLimits) {
    struct Case {
        const char* name;
        std::vector<int> keys;
        int start;
        int view;
    };
    const std::vector<Case> cases = {
        {"Right stops at 80", std::vector<int>(100, KEY_RIGHT), 1, 80},
        {"Ctrl+Right stops at 80", std::vector<int>(12, KEY_CTRL_RIGHT), 1, 80},
        {"Ctrl+Left from 5 gives 1", {KEY_CTRL_LEFT}, 5, 1},
        {"Left stops at 1", {KEY_LEFT, KEY_LEFT}, 2, 1},
        {"Ctrl+Right by 8", {KEY_CTRL_RIGHT}, 3, 11},
        {"Home twice resets it", {KEY_HOME, KEY_HOME}, 40, 1},
        {"End twice resets it", {KEY_END, KEY_END}, 40, 1},
        {"Down keeps it", {KEY_DOWN}, 40, 40},
    };
    for (const Case& c : cases) {
        BrowserPc pc;
        pc.add_numbered(3);
        // Setting view_column before browse shows that the browser starts from the value already
        // in the context.
        pc.ctx->browser.view_column = c.start;
        for (int k : c.keys) pc.keyboard.push_key(k);
        pc.keys({KEY_ESC});
        pc.browse();
        EXPECT_EQ(pc.ctx->browser.view_column, c.view) << c.name;
    }
}

TEST(BrowserKeys, ViewColumnChoosesWhatShows) {
    // The path starts at virtual column 27, so view 27 puts its first character at screen column
    // 1. View 80 shows the path from index 53 (27 + 53 = 80), which leaves 16 characters, followed
    // by blanks.
    const std::string path = "C:\\" + std::string(66, 'P');  // 69 characters
    struct Case {
        int view;
        std::string first;  // screen columns 1.. of row 1
    };
    BrowserPc probe;
    const std::vector<Case> cases = {
        {27, path},
        {80, std::string(path.substr(79 - 26)) + std::string(31, ' ')},  // positions 80..95, then blanks
    };
    for (const Case& c : cases) {
        BrowserPc pc;
        pc.add(path, dos_date(1994, 10, 4), dos_time(12, 0, 0), 0x10);
        pc.ctx->browser.view_column = c.view;
        pc.keys({KEY_ESC});
        pc.browse();
        EXPECT_EQ(pc.text(1, 1, static_cast<int>(c.first.size())), c.first) << c.view;
        // Everything after the expected text, up to column 78, must be blank.
        EXPECT_EQ(pc.text(1, 1, 78).substr(c.first.size()), std::string(78 - c.first.size(), ' ')) << c.view;
    }
}

TEST(BrowserKeys, LongPathsWidenThePathField) {
    // A path longer than the usual field: Right reaches its end.
    std::string path = "C:\\";
    for (int i = 0; i < 15; ++i) path += "LEVEL" + std::to_string(i) + "\\";
    path += "END";
    ASSERT_GT(path.size(), 100u);
    BrowserPc pc;
    pc.add(path);
    pc.add("C:\\SHORT");
    for (int i = 0; i < 300; ++i) pc.keyboard.push_key(KEY_RIGHT);
    pc.keys({KEY_ESC});
    pc.browse();
    // This path is 116 characters, so the limit is 26 + 116 - 46 = 96. At that view the path's
    // last character lands at screen column 27 + 115 - 96 + 1 = 47, leaving the last 31 of the 78
    // columns blank.
    const int limit = 26 + static_cast<int>(path.size()) - 46;
    EXPECT_EQ(pc.ctx->browser.view_column, limit);
    const std::string shown = pc.text(1, 1, 78);
    // The path's last 20 characters must be visible on row 1.
    EXPECT_NE(shown.find(path.substr(path.size() - 20)), std::string::npos) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 31), std::string(31, ' '));
}

// shown maps "C:" to "C: /" and drops the drive letter from longer paths, so the rows show the
// host form rather than the listed text.
TEST(BrowserKeys, HostFormPathsAndDriveHeaders) {
    BrowserPc pc;
    pc.disk.shown = [](const std::string& p) {
        return p.size() == 2 ? p + " /" : (p.substr(2).empty() ? "/" : p.substr(2));
    };
    pc.add("C:", 0, 0, 0);
    pc.add("C:/home/me/Work", dos_date(2020, 5, 6), dos_time(7, 8, 10), 0x10);
    pc.keys({KEY_ESC});
    pc.browse();
    EXPECT_EQ(pc.text(1, 27, 5), "C: / ");
    EXPECT_EQ(pc.text(2, 27, 14), "/home/me/Work ");
}

TEST(BrowserKeys, EqualListAndBarColoursKeepTheHighlightVisible) {
    // When the list and bar colours are equal, the bar takes another attribute: 0x0F gives a bar
    // of 0x70, and 0x70 gives 0x0F. The other rows keep the colour given.
    const std::vector<std::pair<int, int>> cases = {{0x0F, 0x70}, {0x70, 0x0F}};
    for (auto [colour, expected_bar] : cases) {
        BrowserPc pc;
        pc.add_numbered(3);
        pc.keys({KEY_DOWN, KEY_ESC});
        browse_list(*pc.ctx, browser_column_header, browser_key_line, colour, colour);
        EXPECT_EQ(pc.video.attr_at(2, 1), expected_bar);
        EXPECT_EQ(pc.video.attr_at(2, 78), expected_bar);
        EXPECT_EQ(pc.video.attr_at(1, 1), colour);
        EXPECT_EQ(pc.video.attr_at(3, 1), colour);
    }
    // Different colours stay as given.
    BrowserPc pc;
    pc.add_numbered(3);
    pc.keys({KEY_ESC});
    browse_list(*pc.ctx, browser_column_header, browser_key_line, 0x1F, 0x4E);
    // Row 1 holds the highlighted first entry, so it carries the bar colour 0x4E rather than the
    // list colour.
    EXPECT_EQ(pc.video.attr_at(1, 1), 0x4E);
}

}  // namespace
}  // namespace kav::test

namespace kav::test {
namespace {

// A list of 10,000 entries or more: both numbers of the position text get the
// same wider field, and the key line gives up blanks so it still ends at 77.
TEST(BrowserKeys, PositionTextOfLargeLists) {
    struct Case {
        int entries;
        std::vector<int> keys;
        std::string position;
    };
    const std::vector<Case> cases = {
        {9999, {KEY_CTRL_END}, "[9999,9999]"},
        {12345, {}, "[    1,12345]"},
        {12345, {KEY_CTRL_END}, "[12345,12345]"},
    };
    for (const Case& c : cases) {
        BrowserPc pc;
        // Room for every entry is set before any is appended.
        pc.ctx->list.set_capacity(static_cast<std::size_t>(c.entries));
        for (int i = 0; i < c.entries; ++i) pc.ctx->list.append(0, 0, 0, 0x10, "C:\\X");
        for (int k : c.keys) pc.keyboard.push_key(k);
        // No Esc is queued, so browse draws its screen and then runs out of keys.
        EXPECT_THROW(pc.browse(), KeyboardExhausted);
        const int width = static_cast<int>(c.position.size());
        EXPECT_EQ(pc.text(24, 1, width), c.position);
        // The key line is read from just after the position text up to column 77, whatever the
        // width of the position text.
        const std::string key_line = pc.text(24, 1 + width, 77 - width);
        EXPECT_EQ(key_line.substr(0, 9), "[ESC=Exit");
        EXPECT_EQ(key_line.back(), ']');
        EXPECT_NE(key_line.find("ENTER=MQ2"), std::string::npos);
    }
}

}  // namespace
}  // namespace kav::test
