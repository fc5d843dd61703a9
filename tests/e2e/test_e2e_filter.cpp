// The filter line and the mouse as a user meets them: the real kav in tmux,
// "/" and words typed, the narrowed list's keys, and mouse reports sent as a
// terminal sends them (SGR), with the mouse asked for and without.
#include <set>

#include "e2e/tmux_session.h"

namespace {

using namespace kav_e2e;

std::string position_text(int entry, int count) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "[%4d,%4d]", entry, count);
    return buf;
}

// Starts kav with `args` and these environment lines added.
void start_with(KavRun& k, const std::string& args, const std::string& environment) {
    const fs::path script = k.root() / "run.sh";
    write_file(script, k.environment() + environment + "clear\necho BEFORE-KAV\n" + quote(kav_binary()) + " " +
                           args + "\necho KAV-EXIT=$?\nexec sleep 600\n");
    k.tmux().start(script);
}

// Bytes as the terminal would send them.
void send_bytes(TmuxSession& t, const std::string& bytes) {
    std::string hex;
    for (unsigned char c : bytes) {
        char b[4];
        std::snprintf(b, sizeof b, "%02x ", c);
        hex += b;
    }
    t.tmux("send-keys -t kav -H " + hex);
}

// An SGR press and release of the first button on screen row `row` (from 0).
std::string click(int row, int column = 40) {
    const std::string at = std::to_string(column + 1) + ";" + std::to_string(row + 1);
    return "\x1b[<0;" + at + "M\x1b[<0;" + at + "m";
}

std::set<std::string> shown_paths(TmuxSession& t) {
    std::set<std::string> paths;
    const std::vector<std::string> rows = t.rows();
    for (int r = 1; r <= 23 && r < static_cast<int>(rows.size()); ++r) {
        const std::string p = path_on_row(rows[r]);
        if (!p.empty()) paths.insert(p);
    }
    return paths;
}

bool bottom_starts(TmuxSession& t, const std::string& text) { return t.wait_row(24, "╘" + text); }

// A tree of four directories with one below each, mapped as drive C, the
// list opened on all of them.
struct FilterRun {
    KavRun k;
    fs::path alpha, beta, shop, other;
    explicit FilterRun(const std::string& tag, const std::string& environment = "") : k(tag) {
        alpha = k.mkdirs("alpha/work");
        beta = k.mkdirs("beta/work");
        shop = k.mkdirs("gamma/Workshop");
        other = k.mkdirs("delta/other");
        k.kavcfg("init");
        k.set_drives("C=" + k.tree().string());
        start_with(k, "'*'", environment);
    }
    TmuxSession& t() { return k.tmux(); }
};

TEST(FilterEndToEnd, TypingNarrowsCountsAndEscRestores) {
    SKIP_WITHOUT_TMUX();
    FilterRun run("f-narrow");
    TmuxSession& t = run.t();
    ASSERT_TRUE(run.k.wait_list()) << t.text();
    // The header, four top directories and four below them.
    ASSERT_TRUE(bottom_starts(t, position_text(2, 9))) << t.text();

    t.key("/");
    ASSERT_TRUE(t.wait_for("[/")) << t.text();
    t.type("WORK");
    ASSERT_TRUE(t.wait_until([&] { return t.row(24).find(",   3]") != std::string::npos; })) << t.text();
    EXPECT_EQ(shown_paths(t), (std::set<std::string>{run.alpha.string(), run.beta.string(), run.shop.string()}));
    EXPECT_NE(t.row(24).find("[/WORK"), std::string::npos) << t.row(24);

    // Another word narrows further; a mask and a sound narrow by the name.
    t.type(" sh");
    ASSERT_TRUE(bottom_starts(t, position_text(1, 1))) << t.text();
    EXPECT_EQ(shown_paths(t), (std::set<std::string>{run.shop.string()}));
    t.keys({"BSpace", "BSpace", "BSpace"});
    t.type(" w?rk");
    ASSERT_TRUE(t.wait_until([&] { return t.row(24).find(",   2]") != std::string::npos; })) << t.text();
    EXPECT_EQ(shown_paths(t), (std::set<std::string>{run.alpha.string(), run.beta.string()}));
    t.keys({"BSpace", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace"});
    t.type("~oither");  // sounds as other
    ASSERT_TRUE(bottom_starts(t, position_text(1, 1))) << t.text();
    EXPECT_EQ(shown_paths(t), (std::set<std::string>{run.other.string()}));

    // Esc gives the whole list back, and the key line.
    t.key("Escape");
    ASSERT_TRUE(t.wait_until([&] { return t.row(24).find(",   9][ESC=Exit") != std::string::npos; })) << t.text();
    EXPECT_EQ(shown_paths(t).size(), 9u);
}

TEST(FilterEndToEnd, GoesToTheNarrowedEntry) {
    SKIP_WITHOUT_TMUX();
    FilterRun run("f-g", "export KAV_CWD_FILE=\"$HOME/cwd\"\n");
    const fs::path cwd_file = run.k.root() / "home" / "cwd";
    TmuxSession& t = run.t();
    ASSERT_TRUE(run.k.wait_list()) << t.text();
    t.key("/");
    t.type("shop");
    ASSERT_TRUE(bottom_starts(t, position_text(1, 1))) << t.text();
    t.key("Enter");
    ASSERT_TRUE(t.wait_for("/=Edit")) << t.text();
    t.key("g");
    ASSERT_TRUE(t.wait_for("KAV-EXIT=0")) << t.text();
    EXPECT_EQ(read_file(cwd_file), run.shop.string());
}

TEST(FilterEndToEnd, DelRemovesTheNarrowedEntry) {
    SKIP_WITHOUT_TMUX();
    FilterRun run("f-del");
    TmuxSession& t = run.t();
    ASSERT_TRUE(run.k.wait_list()) << t.text();
    t.key("/");
    t.type("other");
    ASSERT_TRUE(bottom_starts(t, position_text(1, 1))) << t.text();
    t.key("Enter");
    t.key("DC");
    ASSERT_TRUE(t.wait_for("[DELETE DIRECTORY AND ALL SUBDIRECTORIES]")) << t.text();
    EXPECT_TRUE(t.shows(run.other.string()));
    t.key("y");
    ASSERT_TRUE(t.wait_for("<--DELETED-->")) << t.text();
    EXPECT_FALSE(fs::exists(run.other));
    EXPECT_TRUE(fs::exists(run.shop));
    EXPECT_TRUE(fs::exists(run.alpha));
}

TEST(FilterEndToEnd, AltTWritesWhatIsShown) {
    SKIP_WITHOUT_TMUX();
    FilterRun run("f-list");
    TmuxSession& t = run.t();
    ASSERT_TRUE(run.k.wait_list()) << t.text();
    t.key("/");
    t.type("work");
    ASSERT_TRUE(t.wait_until([&] { return t.row(24).find(",   3]") != std::string::npos; })) << t.text();
    t.key("Enter");
    t.key("M-t");
    const fs::path list = run.k.work() / "KAV.LST";
    ASSERT_TRUE(t.wait_until([&] { return lines_of(read_file(list)).size() == 3; })) << t.text();
    const std::vector<std::string> lines = lines_of(read_file(list));
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()),
              (std::set<std::string>{run.alpha.string(), run.beta.string(), run.shop.string()}));
}

// With KAV_MOUSE=1 a click highlights, the wheel moves, a double click goes
// there; without it the same reports do nothing and the keys after them act.
TEST(FilterEndToEnd, MouseWhenAskedForAndNotOtherwise) {
    SKIP_WITHOUT_TMUX();
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "KAV_MOUSE=1" : "no KAV_MOUSE");
        FilterRun run(on ? "mouse-on" : "mouse-off", std::string("export KAV_CWD_FILE=\"$HOME/cwd\"\n") +
                                                         (on ? "export KAV_MOUSE=1\n" : "unset KAV_MOUSE\n"));
        const fs::path cwd_file = run.k.root() / "home" / "cwd";
        TmuxSession& t = run.t();
        ASSERT_TRUE(run.k.wait_list()) << t.text();
        ASSERT_TRUE(bottom_starts(t, position_text(2, 9))) << t.text();

        send_bytes(t, click(5));
        t.key("Down");  // the list has taken every report before it once this shows
        ASSERT_TRUE(bottom_starts(t, position_text(on ? 6 : 3, 9))) << t.text();
        send_bytes(t, "\x1b[<65;40;10M");  // the wheel, down: nine entries fit, so the bar moves
        t.key("Up");
        ASSERT_TRUE(bottom_starts(t, position_text(on ? 8 : 2, 9))) << t.text();

        const std::string target = path_on_row(t.row(4));
        send_bytes(t, click(4) + click(4));
        if (on) {
            ASSERT_TRUE(t.wait_for("KAV-EXIT=0")) << t.text();
            EXPECT_EQ(read_file(cwd_file), target);
        } else {
            t.key("Down");
            ASSERT_TRUE(bottom_starts(t, position_text(3, 9))) << t.text();
            EXPECT_FALSE(fs::exists(cwd_file));
            EXPECT_FALSE(t.shows("[<0;")) << "no report's bytes as typed text";
        }
    }
}

}  // namespace
