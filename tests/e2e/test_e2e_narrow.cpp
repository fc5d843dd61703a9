// Narrow terminals and long paths: a path longer than its row's room keeps its
// end (the name found) behind a mark, the list works down to 40 x 10 with the
// date and the path, and what needs 80 x 24 says so when it is asked for.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/tmux_session.h"

namespace {

using namespace kav_e2e;

// Characters of a row as code points, so that columns count as the terminal's.
std::u32string row_u32(TmuxSession& t, int r) { return utf32(t.row(r)); }

// A directory a level of 20 characters at a time, so that its path is long.
std::string long_parent() {
    std::string p;
    for (int i = 0; i < 4; ++i) p += "level-of-twenty-" + std::to_string(1000 + i) + "/";
    return p;
}

// A script that runs kav with `args` in `k`'s folder and environment, the
// directory chosen with G going to `cwd_file`; afterwards "KAV-EXIT=<code>".
void start_sized(KavRun& k, const std::string& args, int columns, int rows, const fs::path& cwd_file = {}) {
    const fs::path script = k.root() / "narrow.sh";
    std::string lines = k.environment();
    if (!cwd_file.empty()) lines += "export KAV_CWD_FILE=" + quote(cwd_file.string()) + "\n";
    lines += "clear\n" + quote(kav_binary()) + " " + args + "\necho KAV-EXIT=$?\nexec sleep 600\n";
    write_file(script, lines);
    ASSERT_TRUE(k.tmux().start(script, columns, rows));
}

// The list row whose text holds `text`, or "".
std::string row_with(TmuxSession& t, const std::string& text) {
    for (const std::string& line : t.rows())
        if (line.find(text) != std::string::npos) return line;
    return {};
}

TEST(NarrowEndToEnd, LongPathsKeepTheirEndBehindAMarkAt80x24) {
    SKIP_WITHOUT_TMUX();
    KavRun k("long-paths");
    k.mkdirs(long_parent() + "site-packages-alpha");
    k.mkdirs(long_parent() + "site-packages-omega");
    ASSERT_NE(k.kavcfg("init").find("wrote"), std::string::npos);
    k.start("'site-packages-*'", 80, 24);
    TmuxSession& t = k.tmux();
    ASSERT_TRUE(k.wait_list(30, 23)) << t.text();
    for (const std::string name : {"site-packages-alpha", "site-packages-omega"}) {
        const std::string row = row_with(t, name);
        ASSERT_FALSE(row.empty()) << name << " does not show\n" << t.text();
        const std::u32string r = utf32(row);
        ASSERT_EQ(r.size(), 80u) << row;
        // The path field (columns 27 to 78): the mark, then the path's end,
        // which reaches the frame.
        EXPECT_EQ(r.substr(27, 3), U"...") << row;
        EXPECT_EQ(r.substr(79 - name.size(), name.size()), utf32(name)) << row;
        EXPECT_EQ(r[78 - name.size()], U'/') << row;
    }
    // Two hits that differ only at their ends are told apart.
    EXPECT_NE(row_with(t, "site-packages-alpha"), row_with(t, "site-packages-omega"));
    // Scrolled right, past the path's start, the row shows the path's start as
    // the line holds it (the mark is gone).
    for (int i = 0; i < 4; ++i) t.key("C-Right");
    EXPECT_TRUE(t.wait_until([&] { return row_with(t, "site-packages-alpha").empty(); }, 20)) << t.text();
    t.key("Escape");
    EXPECT_TRUE(t.wait_for("KAV-EXIT=0", 20)) << t.text();
}

TEST(NarrowEndToEnd, TheListWorksAt40x10) {
    SKIP_WITHOUT_TMUX();
    KavRun k("forty");
    k.mkdirs(long_parent() + "alpha/target");
    k.mkdirs(long_parent() + "omega/target");
    ASSERT_NE(k.kavcfg("init").find("wrote"), std::string::npos);
    const fs::path cwd_file = k.root() / "cwd";
    start_sized(k, "target", 40, 10, cwd_file);
    TmuxSession& t = k.tmux();
    ASSERT_TRUE(k.wait_list(30, 9)) << t.text();
    // The header keeps the date and the path: the attribute letters and the
    // time leave first.
    const std::u32string header = row_u32(t, 0);
    EXPECT_EQ(header.size(), 40u) << t.row(0);
    EXPECT_EQ(header.rfind(U"╒[  DATE-  DIRECTORY", 0), 0u) << t.row(0);
    EXPECT_EQ(header.substr(38), U"]╕") << t.row(0);
    EXPECT_EQ(t.text().find("TIME--"), std::string::npos);
    // The list opens on the first directory (entry 2 of 3); the key line fits.
    const std::u32string bottom = row_u32(t, 9);
    EXPECT_EQ(bottom.size(), 40u) << t.row(9);
    EXPECT_EQ(bottom.rfind(U"╘[   2,   3][ESC=Exit", 0), 0u) << t.row(9);
    // It ends where it ends at 80 columns: one column before the corner.
    EXPECT_EQ(bottom.substr(37), U"]═╛") << t.row(9);
    // Each directory's row: the mark and the end of its path, "target".
    for (int r = 2; r <= 3; ++r) {
        const std::u32string row = row_u32(t, r);
        EXPECT_EQ(row.substr(11, 3), U"...") << t.row(r);
        EXPECT_EQ(row.substr(32, 7), U"/target") << t.row(r);
    }
    // Moving works; G leaves with the highlighted directory.
    t.key("Down");
    ASSERT_TRUE(t.wait_row(9, "╘[   3,   3]")) << t.text();
    t.key("Up");
    ASSERT_TRUE(t.wait_row(9, "╘[   2,   3]")) << t.text();
    t.key("Down");
    ASSERT_TRUE(t.wait_row(9, "╘[   3,   3]")) << t.text();
    t.key("g");
    ASSERT_TRUE(t.wait_for("KAV-EXIT=0", 20)) << t.text();
    const std::string chosen = read_file(cwd_file);
    EXPECT_TRUE(chosen.find("/alpha/target") != std::string::npos || chosen.find("/omega/target") != std::string::npos)
        << chosen;
}

TEST(NarrowEndToEnd, ADialogAt40ColumnsSaysItNeeds80x24) {
    SKIP_WITHOUT_TMUX();
    KavRun k("forty-dialog");
    const fs::path victim = k.mkdirs("keep/target");
    ASSERT_NE(k.kavcfg("init").find("wrote"), std::string::npos);
    start_sized(k, "target", 40, 12);
    TmuxSession& t = k.tmux();
    ASSERT_TRUE(k.wait_list(30, 11)) << t.text();
    const std::string list_row = t.row(2);
    for (const char* key : {"F9", "F1", "M-i", "M-t", "Delete"}) {
        t.key(key);
        ASSERT_TRUE(t.wait_for("This needs at least 80 x 24.", 20)) << key << "\n" << t.text();
        EXPECT_TRUE(t.shows("The screen is 40 x 12.")) << key << "\n" << t.text();
        t.key("Space");
        ASSERT_TRUE(t.wait_gone("This needs at least", 20)) << key << "\n" << t.text();
        EXPECT_EQ(t.row(2), list_row) << key << ": the list comes back as it was";
    }
    // Del asked for nothing and removed nothing; the keys still act.
    EXPECT_TRUE(fs::exists(victim));
    EXPECT_FALSE(fs::exists(k.work() / "KAV.LST"));
    t.key("Escape");
    EXPECT_TRUE(t.wait_for("KAV-EXIT=0", 20)) << t.text();
}

TEST(NarrowEndToEnd, ResizedNarrowerAndBackTheListFollowsAndBelow40x10SaysSo) {
    SKIP_WITHOUT_TMUX();
    KavRun k("narrow-resize");
    k.mkdirs(long_parent() + "target");
    ASSERT_NE(k.kavcfg("init").find("wrote"), std::string::npos);
    k.start("target", 100, 30);
    TmuxSession& t = k.tmux();
    ASSERT_TRUE(k.wait_list(30, 29)) << t.text();
    t.tmux("resize-window -t kav -x 40 -y 10");
    ASSERT_TRUE(t.wait_row(9, "╘[   2,   2]", 0, 30)) << t.text();
    EXPECT_TRUE(t.wait_until([&] { return row_u32(t, 0).rfind(U"╒[  DATE-  DIRECTORY", 0) == 0; }, 10)) << t.text();
    t.tmux("resize-window -t kav -x 39 -y 10");
    EXPECT_TRUE(t.wait_for("kav needs at least 40 x 10", 30)) << t.text();
    t.tmux("resize-window -t kav -x 60 -y 9");
    EXPECT_TRUE(t.wait_for("kav needs at least 40 x 10", 30)) << t.text();
    t.tmux("resize-window -t kav -x 90 -y 26");
    ASSERT_TRUE(k.wait_list(30, 25)) << t.text();
    EXPECT_TRUE(t.wait_until([&] { return row_u32(t, 0).rfind(U"╒[  DATE-    TIME--  ATTR  DIRECTORY", 0) == 0; }, 10))
        << t.text();
    // Too small again: the leaving keys still act.
    t.tmux("resize-window -t kav -x 30 -y 8");
    ASSERT_TRUE(t.wait_for("kav needs at least", 30)) << t.text();
    t.key("Escape");
    EXPECT_TRUE(t.wait_for("KAV-EXIT=0", 20)) << t.text();
}

}  // namespace
