// Settings as the user changes them with kavcfg, seen on the real kav's
// screen in tmux: the colours of the list, and what happens without a usable
// settings file.
#include <sys/stat.h>

#include "e2e/tmux_session.h"

namespace {

using namespace kav_e2e;

// The PC's colour numbers in the terminal's palette: blue and red trade places,
// and so do cyan and yellow.
int terminal_colour(int pc) {
    static const int map[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return map[pc & 7] + (pc & 8);
}

TEST(SettingsEndToEnd, ColoursSetWithKavcfgShowOnTheList) {
    SKIP_WITHOUT_TMUX();
    struct Case {
        std::string field;
        int attribute;
        int row;  // the list row whose colours are checked
    };
    const std::vector<Case> cases = {
        {"list-colour", 0x4E, 3},  // yellow on red, a row off the bar
        {"list-colour", 0x1F, 3},
        {"list-colour", 0x20, 3},
        {"bar-colour", 0x4E, 2},  // the bar on the first directory, below the header
        {"bar-colour", 0x3A, 2},
    };
    for (const Case& c : cases) {
        char value[8];
        std::snprintf(value, sizeof value, "0x%02X", c.attribute);
        SCOPED_TRACE(c.field + " " + value);
        KavRun k("colour");
        for (const char* n : {"a/work", "b/work", "c/work"}) k.mkdirs(n);
        k.kavcfg("init");
        const std::string set = k.kavcfg("set " + c.field + " " + value);
        ASSERT_NE(set.find("wrote"), std::string::npos) << set;
        EXPECT_NE(k.kavcfg("show").find(c.field), std::string::npos);
        k.start("work");
        TmuxSession& t = k.tmux();
        ASSERT_TRUE(k.wait_list()) << t.text();
        const int fg = terminal_colour(c.attribute & 0x0F);
        const int bg = terminal_colour(c.attribute >> 4);
        bool ok = t.wait_until([&] {
            auto cells = t.coloured_screen();
            if (cells.size() < 25 || cells[c.row].size() < 79) return false;
            for (int col = 1; col <= 78; ++col)
                if (cells[c.row][col].fg != fg || cells[c.row][col].bg != bg) return false;
            return true;
        });
        EXPECT_TRUE(ok) << t.tmux("capture-pane -e -p -t kav");
        // The other kind of row keeps another colour.
        const int other = c.row == 2 ? 3 : 2;
        auto cells = t.coloured_screen();
        ASSERT_GE(cells.size(), 25u);
        ASSERT_GE(cells[other].size(), 10u);
        EXPECT_FALSE(cells[other][5].fg == fg && cells[other][5].bg == bg);
    }
}

// Without a settings file kav says so and waits for a key, then searches with
// its built-in values; a file others may write to is refused the same way.
TEST(SettingsEndToEnd, MissingOrUnsafeSettingsFileIsReportedAndDefaultsUsed) {
    SKIP_WITHOUT_TMUX();
    struct Case {
        std::string what;
        mode_t mode;  // 0 = no file
        std::vector<std::string> message;
        bool waits_for_key;
    };
    const std::vector<Case> cases = {
        {"none", 0, {"Molquest Config file was not found.", "Using internal defaults.", "Press any key to continue..."}, true},
        {"group-writable", 0620, {"is not used: others may write to it", "Using internal defaults."}, false},
        {"world-writable", 0602, {"is not used: others may write to it", "Using internal defaults."}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KavRun k("nocfg");
        k.mkdirs("a/work");
        if (c.mode != 0) {
            k.kavcfg("init");
            ASSERT_EQ(::chmod(k.cfg().c_str(), c.mode), 0);
        }
        // A list colour in the unsafe file shows whether it was read.
        if (c.mode != 0) {
            ::chmod(k.cfg().c_str(), 0600);
            k.kavcfg("set list-colour 0x4E");
            ::chmod(k.cfg().c_str(), c.mode);
        }
        k.start("work");
        TmuxSession& t = k.tmux();
        if (c.waits_for_key) {
            for (const auto& m : c.message) EXPECT_TRUE(t.wait_for(m)) << t.text();
            std::this_thread::sleep_for(std::chrono::seconds(1));
            EXPECT_FALSE(t.shows("ESC=Exit")) << "the list came without a key";
            t.key("Space");
        }
        ASSERT_TRUE(k.wait_list()) << t.text();
        auto cells = t.coloured_screen();
        ASSERT_GE(cells.size(), 25u);
        ASSERT_GE(cells[2].size(), 10u);
        EXPECT_NE(cells[2][5].bg, terminal_colour(4)) << "the refused file's colour was used";
        t.key("Escape");
        EXPECT_TRUE(t.wait_for("KAV-EXIT=0")) << t.text();
        // A refusal goes by before the list opens; the user finds it on the
        // screen given back.
        for (const auto& m : c.message) EXPECT_TRUE(t.shows_joined(m)) << t.text();
    }
}

// The run's current directory need not lie on a mapped drive: the settings
// file there is still the one used, and Alt+T still writes KAV.LST there, not
// into the searched tree.
TEST(SettingsEndToEnd, CurrentDirectoryOffTheDrivesHoldsSettingsAndListFile) {
    SKIP_WITHOUT_TMUX();
    KavRun k("offdrive");
    const fs::path found = k.mkdirs("a/work");
    k.set_drives("C=" + k.tree().string());
    k.kavcfg("init");
    k.kavcfg("set list-colour 0x4E");
    k.start("work");
    TmuxSession& t = k.tmux();
    ASSERT_TRUE(t.wait_until([&] { return t.shows("ESC=Exit") || t.shows("Press any key to continue"); }))
        << t.text();
    EXPECT_FALSE(t.shows("Molquest Config file was not found.")) << t.text();
    if (t.shows("Press any key")) t.key("Space");
    ASSERT_TRUE(k.wait_list()) << t.text();
    auto cells = t.coloured_screen();
    ASSERT_GE(cells.size(), 25u);
    // The header's row has the list colour (the bar is on the directory below it).
    ASSERT_GE(cells[1].size(), 10u);
    EXPECT_EQ(cells[1][5].bg, terminal_colour(4)) << "the settings file of the current directory was not read";
    t.key("M-t");
    t.key("F1");
    ASSERT_TRUE(t.wait_for("All dirs that were found")) << t.text();
    EXPECT_EQ(read_file(k.work() / "KAV.LST"), "C: " + k.tree().string() + "\n" + found.string() + "\n");
    EXPECT_FALSE(fs::exists(k.tree() / "KAV.LST")) << "the list file went into the searched tree";
}

}  // namespace
