// The list on terminals of several sizes: names as their characters, the
// frame along the terminal's edges on every row, and a resize drawn afresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/tmux_session.h"
#include "screen/text_cells.h"

namespace {

using namespace kav_e2e;

const char* const kNames[] = {"caf\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "\xf0\x9f\x9a\x80rocket",
                              "plain"};

// A row as the terminal shows it: its display width and its last character.
int width_of(const std::string& row) { return kav::text_width(row); }
std::u32string last_of(const std::string& row) {
    const std::u32string u = utf32(row);
    return u.empty() ? std::u32string() : u.substr(u.size() - 1);
}

// The whole terminal is the list's: the header's corners, the frame on the
// left and the scroll bar on the right of every row, the key line on the last.
void expect_list_fills(TmuxSession& t, int columns, int rows, const std::string& what) {
    const std::vector<std::string> screen = t.rows();
    ASSERT_GE(static_cast<int>(screen.size()), rows) << what;
    for (int r = 0; r < rows; ++r) {
        const std::string& row = screen[r];
        EXPECT_EQ(width_of(row), columns) << what << " row " << r << ": " << row;
        const std::u32string last = last_of(row);
        if (r == 0) {
            EXPECT_EQ(row.rfind("╒[  DATE-    TIME--  ATTR  DIRECTORY", 0), 0u) << what << ": " << row;
            EXPECT_EQ(last, U"╕") << what;
        } else if (r == rows - 1) {
            EXPECT_EQ(row.rfind("╘[", 0), 0u) << what << ": " << row;
            EXPECT_NE(row.find("[ESC=Exit F1=Help G=Go there F9=Sort DEL=Del ENTER="), std::string::npos) << what;
            EXPECT_EQ(last, U"╛") << what;
        } else {
            EXPECT_EQ(row.rfind("│", 0), 0u) << what << " row " << r << ": " << row;
            EXPECT_TRUE(last == U"█" || last == U"▒") << what << " row " << r << ": " << row;
        }
    }
}

std::string row_with(TmuxSession& t, const std::string& text) {
    for (const std::string& line : t.rows())
        if (line.find(text) != std::string::npos) return line;
    return {};
}

TEST(ScreenEndToEnd, NamesShowAsCharactersAndTheListFillsTheTerminal) {
    SKIP_WITHOUT_TMUX();
    struct Size { int columns, rows; };
    for (const Size size : {Size{80, 25}, Size{132, 40}, Size{200, 60}}) {
        const std::string what = std::to_string(size.columns) + "x" + std::to_string(size.rows);
        KavRun k("screen-" + what);
        for (const char* name : kNames) k.mkdirs(std::string("names/") + name);
        ASSERT_NE(k.kavcfg("init").find("wrote"), std::string::npos);
        k.start("'*'", size.columns, size.rows);
        TmuxSession& t = k.tmux();
        ASSERT_TRUE(k.wait_list(30, size.rows - 1)) << what << "\n" << t.text();
        for (const char* name : kNames) {
            const std::string row = row_with(t, std::string("/names/") + name);
            EXPECT_FALSE(row.empty()) << what << ": " << name << " not on screen\n" << t.text();
        }
        expect_list_fills(t, size.columns, size.rows, what);
        // Blank list rows reach the right frame: the path field has the extra columns.
        const std::u32string blank_row = utf32(t.row(size.rows - 2));
        EXPECT_EQ(blank_row.substr(1, size.columns - 2), std::u32string(size.columns - 2, U' ')) << what;
    }
}

TEST(ScreenEndToEnd, AResizeDrawsEverythingAfreshAtTheNewSize) {
    SKIP_WITHOUT_TMUX();
    KavRun k("resize");
    for (const char* name : kNames) k.mkdirs(std::string("names/") + name);
    ASSERT_NE(k.kavcfg("init").find("wrote"), std::string::npos);
    k.start("'*'", 132, 40);
    TmuxSession& t = k.tmux();
    ASSERT_TRUE(k.wait_list(30, 39)) << t.text();
    struct Step { int columns, rows; };
    for (const Step step : {Step{80, 24}, Step{132, 40}, Step{100, 30}}) {
        const std::string what = std::to_string(step.columns) + "x" + std::to_string(step.rows);
        t.tmux("resize-window -t kav -x " + std::to_string(step.columns) + " -y " + std::to_string(step.rows));
        ASSERT_TRUE(t.wait_until([&] {
            const std::string bottom = t.row(step.rows - 1);
            return bottom.rfind("╘[", 0) == 0 && width_of(bottom) == step.columns && last_of(bottom) == U"╛";
        }, 30)) << what << "\n" << t.text();
        EXPECT_TRUE(t.wait_until([&] { return width_of(t.row(0)) == step.columns; }, 10)) << what;
        expect_list_fills(t, step.columns, step.rows, what);
        EXPECT_FALSE(row_with(t, "/names/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e").empty()) << what;
    }
    // Keys still work at the new size: Down moves the position text (from the
    // first directory, the second entry).
    t.key("Down");
    EXPECT_TRUE(t.wait_row(29, "╘[   3,", 0, 20)) << t.text();
}

TEST(ScreenEndToEnd, ATerminalMadeTooSmallShowsANoticeUntilItGrowsBack) {
    SKIP_WITHOUT_TMUX();
    KavRun k("too-small");
    k.mkdirs("names/plain");
    ASSERT_NE(k.kavcfg("init").find("wrote"), std::string::npos);
    k.start("'*'", 100, 30);
    TmuxSession& t = k.tmux();
    ASSERT_TRUE(k.wait_list(30, 29)) << t.text();
    t.tmux("resize-window -t kav -x 39 -y 20");
    EXPECT_TRUE(t.wait_for("kav needs at least 40 x 10", 30)) << t.text();
    EXPECT_FALSE(t.shows("╘[")) << "nothing of the list in a terminal it does not fit";
    t.tmux("resize-window -t kav -x 90 -y 26");
    ASSERT_TRUE(k.wait_list(30, 25)) << t.text();
    expect_list_fills(t, 90, 26, "90x26");
    EXPECT_FALSE(t.shows("kav needs at least"));
}

}  // namespace

namespace {

// The help keeps its 80-column layout, centred over a wider list, and the
// names under it come back as characters when it closes.
TEST(ScreenEndToEnd, HelpIsCentredOverAWideListAndNamesComeBack) {
    SKIP_WITHOUT_TMUX();
    KavRun k("help-wide");
    for (const char* name : kNames) k.mkdirs(std::string("names/") + name);
    ASSERT_NE(k.kavcfg("init").find("wrote"), std::string::npos);
    k.start("'*'", 132, 30);
    TmuxSession& t = k.tmux();
    ASSERT_TRUE(k.wait_list(30, 29)) << t.text();
    t.key("F1");
    ASSERT_TRUE(t.wait_for("All dirs that were found")) << t.text();
    // Columns 4 to 74 of the PC's screen, moved right by (132 - 80) / 2, and
    // its row 1 moved down by (30 - 25) / 2.
    const std::u32string top = utf32(t.row(1 + 2));
    ASSERT_GT(top.size(), 100u);
    EXPECT_EQ(top[4 + 26], U'╒') << t.text();
    EXPECT_EQ(top[74 + 26], U'╕') << t.text();
    t.key("Escape");
    ASSERT_TRUE(t.wait_gone("All dirs that were found")) << t.text();
    for (const char* name : kNames)
        EXPECT_FALSE(row_with(t, std::string("/names/") + name).empty()) << name << "\n" << t.text();
    expect_list_fills(t, 132, 30, "after the help");
}

}  // namespace

namespace {

// The display column at which `mark` stands in a row the `nth` time (from 0), or -1.
int column_of(const std::string& row, const std::string& mark, int nth) {
    std::size_t at = std::string::npos;
    for (int k = 0; k <= nth; ++k) {
        at = row.find(mark, at == std::string::npos ? 0 : at + 1);
        if (at == std::string::npos) return -1;
    }
    return width_of(row.substr(0, at));
}

// Paths in the dialogs are drawn like the list's names: as their characters,
// a long one losing its start to "..." by whole characters, the dialog's right
// frame in its column on every row.
TEST(ScreenEndToEnd, DialogsShowPathsAsCharacters) {
    SKIP_WITHOUT_TMUX();
    const std::string cafe = "caf\xc3\xa9";
    std::string wide;  // 72 columns of CJK characters
    for (int k = 0; k < 12; ++k) wide += "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e";
    struct Size { int columns, rows; };
    for (const Size size : {Size{80, 25}, Size{132, 40}}) {
        const std::string what = std::to_string(size.columns) + "x" + std::to_string(size.rows);
        KavRun k("dialog-" + what);
        const fs::path drive = k.root() / cafe;
        fs::create_directories(drive / wide);
        k.set_drives("C=" + drive.string());
        ASSERT_NE(k.kavcfg("init").find("wrote"), std::string::npos);
        k.start("'C:/*'", size.columns, size.rows);
        TmuxSession& t = k.tmux();
        ASSERT_TRUE(k.wait_list(30, size.rows - 1)) << what << "\n" << t.text();
        const int origin = (size.columns - 80) / 2;
        const int down = std::max(0, (size.rows - 25) / 2);
        auto frame_straight = [&](int first, int last) {
            const std::vector<std::string> screen = t.rows();
            for (int r = first; r <= last; ++r) {
                const std::string row = r < static_cast<int>(screen.size()) ? screen[r] : std::string();
                EXPECT_EQ(width_of(row), size.columns) << what << " row " << r << ": " << row;
                EXPECT_EQ(column_of(row, "│", 1), 10 + origin) << what << " row " << r << ": " << row;
                EXPECT_EQ(column_of(row, "│", 2), 73 + origin) << what << " row " << r << ": " << row;
            }
        };

        // The drive's root, one Up from the first directory: a notice naming it.
        t.key("Up");
        t.key("DC");
        ASSERT_TRUE(t.wait_for("A drive or its root cannot be deleted:")) << what << "\n" << t.text();
        EXPECT_TRUE(t.wait_row(7 + down, "C: " + drive.string(), 11 + origin)) << what << "\n" << t.text();
        frame_straight(6 + down, 7 + down);
        t.key("Space");
        ASSERT_TRUE(t.wait_gone("A drive or its root")) << what << "\n" << t.text();

        // A path wider than the question's field: its end, whole characters.
        t.key("Down");
        t.key("DC");
        ASSERT_TRUE(t.wait_for("DO YOU WISH TO DELETE THIS DIR AND ALL SUBS?")) << what << "\n" << t.text();
        const std::string question = t.row(6 + down);
        const std::size_t dots = question.find("...");
        ASSERT_NE(dots, std::string::npos) << what << ": " << question;
        EXPECT_EQ(column_of(question, "...", 0), 11 + origin) << what << ": " << question;
        const std::string shown = question.substr(dots + 3, question.find("│", dots) - dots - 3);
        EXPECT_EQ(shown.find_first_not_of(" "), 0u) << what << ": " << question;
        const std::string tail = shown.substr(0, shown.find_last_not_of(' ') + 1);
        EXPECT_TRUE(std::string_view(wide).ends_with(tail)) << what << ": " << question;
        EXPECT_GE(width_of(tail), 56) << what << ": " << question;
        frame_straight(6 + down, 7 + down);
        t.key("n");
        ASSERT_TRUE(t.wait_gone("DO YOU WISH TO DELETE")) << what << "\n" << t.text();
        EXPECT_TRUE(fs::exists(drive / wide)) << what;
    }
}

}  // namespace

namespace {

// The dialogs and the information window keep their rows of the PC's screen
// at 80 x 24 and 80 x 25, and are centred down a taller list as they are
// across a wider one.
TEST(ScreenEndToEnd, DialogsAreCentredDownATallList) {
    SKIP_WITHOUT_TMUX();
    struct Size { int columns, rows, down; };
    struct Dialog {
        std::string key;
        std::string title;  // on the window's top frame
        int top;            // its row on the PC's screen
        int left;           // its left frame's column there
        std::string close;
    };
    const std::vector<Dialog> dialogs = {
        {"F9", "[Sort by Date, or Path]", 5, 10, "Escape"},
        {"DC", "[DELETE DIRECTORY AND ALL SUBDIRECTORIES]", 5, 10, "Escape"},
        {"M-i", "INFO.]", 15, 2, "Space"},
    };
    for (const Size size : {Size{80, 24, 0}, Size{80, 25, 0}, Size{132, 40, 7}, Size{100, 60, 17}}) {
        const std::string what = std::to_string(size.columns) + "x" + std::to_string(size.rows);
        KavRun k("centred-" + what);
        k.mkdirs("names/plain");
        ASSERT_NE(k.kavcfg("init").find("wrote"), std::string::npos);
        k.start("'*'", size.columns, size.rows);
        TmuxSession& t = k.tmux();
        ASSERT_TRUE(k.wait_list(30, size.rows - 1)) << what << "\n" << t.text();
        const int across = (size.columns - 80) / 2;
        for (const Dialog& d : dialogs) {
            t.key(d.key);
            ASSERT_TRUE(t.wait_for(d.title)) << what << " " << d.key << "\n" << t.text();
            int row = -1;
            for (int r = 0; r < size.rows && row < 0; ++r)
                if (t.row(r).find(d.title) != std::string::npos) row = r;
            EXPECT_EQ(row, d.top + size.down) << what << " " << d.key << "\n" << t.text();
            EXPECT_EQ(column_of(t.row(row), "╒", 0), d.left + across) << what << " " << d.key << "\n" << t.text();
            t.key(d.close);
            ASSERT_TRUE(t.wait_gone(d.title)) << what << " " << d.key << "\n" << t.text();
        }
    }
}

}  // namespace
