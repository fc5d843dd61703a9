// The terminal end to end: a small program drawing a window through the screen
// layer in tmux at 80 x 25, keys sent the way a user types them, the screen
// read back; afterwards the user's screen is there again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/tmux_session.h"

namespace {

using kav_e2e::run;

char32_t cell(const std::vector<std::u32string>& lines, int row, int col) {
    if (row >= static_cast<int>(lines.size()) || col >= static_cast<int>(lines[row].size())) return U' ';
    return lines[row][col];
}

TEST(TerminalEndToEnd, WindowShowsWhereDrawnAndTheUsersScreenComesBack) {
#ifndef KAV_TERMINAL_DEMO
    GTEST_SKIP() << "the demo program is not built";
#else
    SKIP_WITHOUT_TMUX();
    kav_e2e::TempDir dir("term");
    ASSERT_TRUE(dir.ok());
    const auto script = dir.path() / "run.sh";
    kav_e2e::write_file(script, "echo USER-SCREEN-MARK\nLANG=C.UTF-8 " + kav_e2e::quote(KAV_TERMINAL_DEMO) +
                                    "\necho DEMO-DONE\nexec sleep 600\n");
    kav_e2e::TmuxSession t("term");
    ASSERT_TRUE(t.start(script));

    ASSERT_TRUE(t.wait_for("[KAV TERMINAL]")) << "the window never appeared";
    auto lines = t.screen();
    ASSERT_EQ(lines.size(), 25u);
    // The window from (2,10) to (8,60): corners, edges, and the title centred
    // in the top edge; the footer likewise in the bottom edge.
    EXPECT_EQ(cell(lines, 2, 10), U'\u2552');
    EXPECT_EQ(cell(lines, 2, 60), U'\u2555');
    EXPECT_EQ(cell(lines, 8, 10), U'\u2558');
    EXPECT_EQ(cell(lines, 8, 60), U'\u255B');
    for (int r = 3; r <= 7; ++r) {
        EXPECT_EQ(cell(lines, r, 10), U'\u2502') << r;
        EXPECT_EQ(cell(lines, r, 60), U'\u2502') << r;
    }
    EXPECT_EQ(cell(lines, 2, 11), U'\u2550');
    const std::u32string title = U"[KAV TERMINAL]";
    const int x = 10 + (51 - static_cast<int>(title.size())) / 2;
    EXPECT_EQ(lines[2].substr(x, title.size()), title);
    const std::u32string symbols = U"Box \u2591\u2592\u2593\u2588 and arrows \u2191\u2193\u2192\u2190";
    EXPECT_EQ(lines[4].substr(12, symbols.size()), symbols);
    EXPECT_EQ(lines[24].substr(0, 8), U"LAST ROW");
    EXPECT_FALSE(t.shows("USER-SCREEN-MARK")) << "the program has a screen of its own";

    // F1, Ctrl+J (Ctrl+Enter), Ctrl+Left, then Esc to end.
    t.tmux("send-keys -t kav F1");
    t.tmux("send-keys -t kav C-j");
    t.tmux("send-keys -t kav C-Left");
    t.tmux("send-keys -t kav Escape");
    ASSERT_TRUE(t.wait_for("DEMO-DONE")) << "the program did not end";
    EXPECT_TRUE(t.shows("rows=25 keys=315,266,371,27"));
    EXPECT_TRUE(t.shows("USER-SCREEN-MARK")) << "the user's screen is back";
    EXPECT_FALSE(t.shows("KAV TERMINAL"));
    EXPECT_FALSE(t.shows("LAST ROW"));
#endif
}

}  // namespace
