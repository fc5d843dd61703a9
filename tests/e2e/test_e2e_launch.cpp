// Leaving into a directory through the bash function, and running the finder
// with Enter and Ctrl+Enter: the real kav in tmux on a small tree.
#include <algorithm>

#include "e2e/tmux_session.h"

namespace {

using namespace kav_e2e;

// Sorts the list by path so that the entries' rows are known, and puts the
// highlight on the top row (the sort keeps it on its directory).
bool sort_by_path(TmuxSession& t) {
    t.key("F9");
    if (!t.wait_for("Sort by Date, or Path")) return false;
    t.key("p");
    if (!t.wait_gone("Sort by Date, or Path")) return false;
    t.key("Home");
    return true;
}

// G through the shell function: the shell is in the chosen directory
// afterwards; any other way out leaves it where it was.
TEST(LaunchEndToEnd, GThroughTheShellFunctionChangesTheShellsDirectory) {
    SKIP_WITHOUT_TMUX();
    if (!installed("bash")) GTEST_SKIP() << "bash is not installed";
    struct Case {
        std::string dir;  // below the tree; listed second after the path sort
        std::string key;
        bool moves;
    };
    const std::vector<Case> cases = {
        {"a/work", "G", true},
        {"a/work", "g", true},
        {"a b/it's $work", "G", true},  // blanks and shell characters stay one name
        {"a/work", "Escape", false},
        {"a/work", "M-x", false},
    };
    const fs::path function = fs::path(KAV_SOURCE_DIR) / "share/shell/kav.bash";
    ASSERT_TRUE(fs::exists(function));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir + " / " + c.key);
        KavRun k("go");
        const fs::path chosen = k.mkdirs(c.dir);
        k.mkdirs("z/" + c.dir.substr(c.dir.find('/') + 1));
        k.kavcfg("init");
        k.start_bash();
        TmuxSession& t = k.tmux();
        ASSERT_TRUE(t.wait_for("$")) << t.text();
        t.type(". " + quote(function.string()) + "; clear");
        t.key("Enter");
        const std::string mask = chosen.filename().string();
        t.type("kav " + quote(mask));
        t.key("Enter");
        ASSERT_TRUE(k.wait_list()) << t.text();
        ASSERT_TRUE(sort_by_path(t)) << t.text();
        ASSERT_TRUE(t.wait_until([&] { return path_on_row(t.row(2)) == chosen.string(); })) << t.text();
        t.key("Down");
        t.key(c.key);
        ASSERT_TRUE(t.wait_gone("ESC=Exit")) << t.text();
        t.type("printf 'CWD=[%s] RC=%s\\n' \"$PWD\" \"$?\"");
        t.key("Enter");
        const std::string want = "CWD=[" + (c.moves ? chosen : k.work()).string() + "] RC=0";
        EXPECT_TRUE(t.wait_for(want)) << t.text();
    }
}

// Enter and Ctrl+Enter run the finder named in the settings with the
// highlighted directory's files as one word and the finder's options; the
// list comes back afterwards.
TEST(LaunchEndToEnd, EnterAndCtrlEnterRunTheFinderAndTheListComesBack) {
    SKIP_WITHOUT_TMUX();
    struct Case {
        std::string dir;  // the entry chosen ("" = the drive header)
        std::string key;
        std::vector<std::string> options;
    };
    const std::vector<Case> cases = {
        {"a/work", "Enter", {"/+"}},
        {"a/work", "C-j", {"/+", "/SD"}},
        {"b c/wo\"rk;ls", "Enter", {"/+"}},
        {"", "Enter", {"/+", "/SD"}},
        {"", "C-j", {"/+", "/SD", "/SD"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.dir + "' / " + c.key);
        KavRun k("finder");
        const std::string name = c.dir.empty() ? "work" : c.dir.substr(c.dir.find('/') + 1);
        const fs::path chosen = c.dir.empty() ? k.root() : k.mkdirs(c.dir);
        k.mkdirs("zz/" + name);
        // The finder writes its words one a line, then waits for a key like a
        // full-screen program would, and ends.
        const fs::path record = k.root() / "finder-args.txt";
        const fs::path finder = k.root() / "finder.sh";
        write_file(finder, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + quote(record.string()) +
                               "\necho FINDER-RUNNING\nread x\n");
        fs::permissions(finder, fs::perms::owner_all);
        k.kavcfg("init");
        const std::string set = k.kavcfg("set finder " + quote(finder.string()));
        ASSERT_NE(set.find("wrote"), std::string::npos) << set;
        k.start(quote(name));
        TmuxSession& t = k.tmux();
        ASSERT_TRUE(k.wait_list()) << t.text();
        ASSERT_TRUE(sort_by_path(t)) << t.text();
        if (!c.dir.empty()) {
            ASSERT_TRUE(t.wait_until([&] { return path_on_row(t.row(2)) == chosen.string(); })) << t.text();
            t.key("Down");
        }
        const std::string list_row = t.row(2);
        t.key(c.key);
        ASSERT_TRUE(t.wait_for("FINDER-RUNNING")) << t.text();
        EXPECT_FALSE(t.shows("ESC=Exit")) << "the finder has the screen";
        t.key("Enter");
        // The header alone, or the header, the chosen entry and zz's.
        const std::string position = c.dir.empty() ? "[   1,   2]" : "[   2,   3]";
        ASSERT_TRUE(t.wait_for(position)) << t.text();
        EXPECT_EQ(t.row(2), list_row);
        EXPECT_FALSE(t.shows("FINDER-RUNNING"));

        std::vector<std::string> want = {(chosen / "*.*").string()};
        want.insert(want.end(), c.options.begin(), c.options.end());
        EXPECT_EQ(lines_of(read_file(record)), want);
        // Still in the list: Esc ends kav normally.
        t.key("Escape");
        EXPECT_TRUE(t.wait_for("KAV-EXIT=0")) << t.text();
    }
}

// A finder that cannot be started says how to set one, and the list comes
// back after Enter; an empty finder setting runs the shell in the directory.
TEST(LaunchEndToEnd, FinderThatCannotStartOrIsNotSet) {
    SKIP_WITHOUT_TMUX();
    if (!installed("bash")) GTEST_SKIP() << "bash is not installed";
    struct Case {
        std::string finder;
        std::string key;
    };
    const std::vector<Case> cases = {
        {"no-such-finder-here", "Enter"},
        {"no-such-finder-here", "C-j"},
        {"", "Enter"},
        {"", "C-j"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.finder + "' / " + c.key);
        KavRun k("nofinder");
        const fs::path chosen = k.mkdirs("a b/work");
        k.kavcfg("init");
        const std::string set = k.kavcfg("set finder " + quote(c.finder));
        ASSERT_NE(set.find("wrote"), std::string::npos) << set;
        k.start_bash();
        TmuxSession& t = k.tmux();
        ASSERT_TRUE(t.wait_for("$")) << t.text();
        t.type("SHELL=/bin/sh kav work; echo KAV-EXIT=$?");
        t.key("Enter");
        ASSERT_TRUE(k.wait_list()) << t.text();
        t.key("Down");
        const std::string list_row = t.row(2);
        t.key(c.key);
        if (!c.finder.empty()) {
            ASSERT_TRUE(t.wait_for("kav: cannot run " + c.finder + " (not found)")) << t.text();
            EXPECT_TRUE(t.wait_for("kav: set the finder with: kavcfg set finder PROGRAM")) << t.text();
            ASSERT_TRUE(t.wait_for("Press Enter to return to KAV.")) << t.text();
            t.key("Enter");
        } else {
            ASSERT_TRUE(t.wait_for("Type exit to return to KAV")) << t.text();
            t.type("echo HERE=\"$PWD\"");
            t.key("Enter");
            EXPECT_TRUE(t.wait_for("HERE=" + chosen.string())) << t.text();
            t.type("exit");
            t.key("Enter");
        }
        ASSERT_TRUE(k.wait_list()) << t.text();
        EXPECT_EQ(t.row(2), list_row);
        t.key("Escape");
        EXPECT_TRUE(t.wait_for("KAV-EXIT=0")) << t.text();
    }
}

}  // namespace
