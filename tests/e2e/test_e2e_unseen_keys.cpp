// Nothing acts on what the user could not see: keys typed while the terminal
// is too small for the list, an answer typed before its question was on the
// screen, keys typed during the search, and pasted text. The real kav in tmux,
// deleting for real.
#include <signal.h>

#include <string>
#include <vector>

#include "e2e/tmux_session.h"

namespace {

using namespace kav_e2e;

const char* const delete_title = "[DELETE DIRECTORY AND ALL SUBDIRECTORIES]";

// A run whose list is the drive header and one directory, x/work, which holds
// a file: Down then Del asks about it.
struct OneTarget {
    KavRun k;
    fs::path target;
    explicit OneTarget(const std::string& tag) : k(tag) {
        target = k.mkdirs("x/work");
        write_file(target / "file.txt", "data");
        k.kavcfg("init");
    }
    TmuxSession& t() { return k.tmux(); }
    // The process id of kav: the child of the pane's shell.
    pid_t kav_pid() {
        const std::string shell = t().tmux("list-panes -t kav -F '#{pane_pid}'");
        const std::string child = run("pgrep -P " + std::to_string(std::atoi(shell.c_str())) + " 2>/dev/null");
        return static_cast<pid_t>(std::atoi(child.c_str()));
    }
};

TEST(UnseenKeys, WhileTheTerminalIsTooSmallOnlyLeavingActs) {
    SKIP_WITHOUT_TMUX();
    struct Case {
        std::vector<std::string> keys;  // typed while only the size message shows
        bool leaves;
    };
    const std::vector<Case> cases = {
        {{"Down", "DC", "y"}, false},
        {{"Down", "DC", "Enter", "y", "g"}, false},
        {{"Escape"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys.front() + ", " + std::to_string(c.keys.size()) + " keys");
        OneTarget run("small-keys");
        run.k.start("work");
        TmuxSession& t = run.t();
        ASSERT_TRUE(run.k.wait_list()) << t.text();
        t.tmux("resize-window -t kav -x 39 -y 20");
        ASSERT_TRUE(t.wait_for("kav needs at least 40 x 10")) << t.text();
        t.keys(c.keys);
        if (c.leaves) {
            EXPECT_TRUE(t.wait_for("KAV-EXIT=")) << t.text();
            continue;
        }
        t.tmux("resize-window -t kav -x 80 -y 25");
        ASSERT_TRUE(run.k.wait_list()) << t.text();
        // Keys act again, in order: the help shows over the list, no question.
        t.key("F1");
        ASSERT_TRUE(t.wait_for("All dirs that were found")) << t.text();
        EXPECT_FALSE(t.shows("DELETE DIRECTORY")) << t.text();
        EXPECT_FALSE(t.shows("KAV-EXIT")) << t.text();
        t.key("Escape");
        ASSERT_TRUE(t.wait_gone("All dirs that were found")) << t.text();
        EXPECT_TRUE(fs::exists(run.target / "file.txt"));
        EXPECT_EQ(t.row(2).find("<--DELETED-->"), std::string::npos) << t.row(2);
    }
}

// Down, Del and y reach kav together (typed while it could not read them);
// the question is drawn, and the y typed before it does not answer it.
TEST(UnseenKeys, AnAnswerTypedBeforeTheQuestionWasDrawnDoesNotCount) {
    SKIP_WITHOUT_TMUX();
    OneTarget run("typeahead");
    run.k.start("work");
    TmuxSession& t = run.t();
    ASSERT_TRUE(run.k.wait_list()) << t.text();
    const pid_t kav = run.kav_pid();
    ASSERT_GT(kav, 0);
    ASSERT_EQ(::kill(kav, SIGSTOP), 0);
    t.keys({"Down", "DC", "y"});
    ASSERT_EQ(::kill(kav, SIGCONT), 0);
    ASSERT_TRUE(t.wait_for(delete_title)) << t.text();
    EXPECT_TRUE(t.shows(run.target.string())) << t.text();
    // Still asking; N, typed now, is the answer.
    t.key("n");
    ASSERT_TRUE(t.wait_gone("DELETE DIRECTORY")) << t.text();
    EXPECT_TRUE(fs::exists(run.target / "file.txt"));
    EXPECT_EQ(t.row(2).find("<--DELETED-->"), std::string::npos) << t.row(2);
}

// Keys typed before the list is up (here: before kav even reads them) do not
// act on it; an Esc among them cancels the search and leaves nothing of it on
// the screen.
TEST(UnseenKeys, KeysTypedBeforeTheListAreNotItsKeys) {
    SKIP_WITHOUT_TMUX();
    struct Case {
        std::vector<std::string> keys;
        bool cancels;
    };
    const std::vector<Case> cases = {
        {{"Down", "g"}, false},
        {{"Down", "DC", "y"}, false},
        {{"Down", "Escape"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys.back());
        OneTarget run("before-list");
        const fs::path go = run.k.root() / "go";
        const fs::path script = run.k.root() / "typeahead.sh";
        write_file(script, run.k.environment() + "while [ ! -e " + quote(go.string()) +
                               " ]; do sleep 0.05; done\nclear\necho BEFORE-KAV\n" + quote(kav_binary()) +
                               " work\necho KAV-EXIT=$?\nexec sleep 600\n");
        TmuxSession& t = run.t();
        ASSERT_TRUE(t.start(script));
        t.keys(c.keys);
        write_file(go, "");
        if (c.cancels) {
            ASSERT_TRUE(t.wait_for("KAV-EXIT=130")) << t.text();
            EXPECT_FALSE(t.shows("SEARCHING")) << t.text();
            EXPECT_FALSE(t.shows("^[")) << t.text();
            continue;
        }
        ASSERT_TRUE(run.k.wait_list()) << t.text();
        t.key("F1");
        ASSERT_TRUE(t.wait_for("All dirs that were found")) << t.text();
        EXPECT_FALSE(t.shows("KAV-EXIT")) << t.text();
        t.key("Escape");
        ASSERT_TRUE(t.wait_gone("All dirs that were found")) << t.text();
        EXPECT_TRUE(fs::exists(run.target / "file.txt"));
        t.key("Escape");
        EXPECT_TRUE(t.wait_for("KAV-EXIT=")) << t.text();
    }
}

// A pasted "y" (with its line end) never answers the question, and the shell
// gets pasted text plain again once kav has ended.
TEST(UnseenKeys, PastedTextIsNoAnswer) {
    SKIP_WITHOUT_TMUX();
    OneTarget run("paste");
    const fs::path script = run.k.root() / "paste.sh";
    write_file(script, run.k.environment() + "clear\n" + quote(kav_binary()) +
                           " work\necho KAV-EXIT=$?\nexec cat >/dev/null\n");
    TmuxSession& t = run.t();
    ASSERT_TRUE(t.start(script));
    ASSERT_TRUE(run.k.wait_list()) << t.text();
    t.keys({"Down", "DC"});
    ASSERT_TRUE(t.wait_for(delete_title)) << t.text();
    t.tmux("set-buffer -b kavtest " + quote("y\n"));
    t.tmux("paste-buffer -p -b kavtest -t kav");
    t.key("n");
    ASSERT_TRUE(t.wait_gone("DELETE DIRECTORY")) << t.text();
    EXPECT_TRUE(fs::exists(run.target / "file.txt"));
    EXPECT_EQ(t.row(2).find("<--DELETED-->"), std::string::npos) << t.row(2);
    t.key("Escape");
    ASSERT_TRUE(t.wait_for("KAV-EXIT=")) << t.text();
    t.tmux("set-buffer -b kavtest AFTER-KAV");
    t.tmux("paste-buffer -p -b kavtest -t kav");
    ASSERT_TRUE(t.wait_for("AFTER-KAV")) << t.text();
    EXPECT_FALSE(t.shows("[200~")) << t.text();
}

}  // namespace
