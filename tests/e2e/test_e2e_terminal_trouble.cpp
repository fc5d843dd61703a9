// The real program in terminals that give trouble: a terminal that goes away
// while hang-ups are ignored, and terminal types whose entries carry delays.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "e2e/tmux_session.h"

namespace {

using kav_e2e::quote;

// True while `pid` is a process that has not ended (a zombie has ended).
bool running(pid_t pid) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
    const std::string stat = kav_e2e::read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t paren = stat.rfind(')');
    if (stat.empty() || paren == std::string::npos || paren + 2 >= stat.size()) return false;
    const char state = stat[paren + 2];
    return state != 'Z' && state != 'X';
}

TEST(TerminalTrouble, KavEndsWhenItsTerminalGoesAwayEvenWithHangUpsIgnored) {
    if (!kav_e2e::tmux_installed()) GTEST_SKIP() << "tmux is not installed";
    struct Case { const char* what; const char* prelude; };
    const std::vector<Case> table = {
        {"hang-ups ignored", "trap '' HUP\n"},
        {"hang-ups as usual", ""},
    };
    for (const Case& c : table) {
        kav_e2e::KavRun k("lost");
        ASSERT_FALSE(k.root().empty());
        k.kavcfg("init");
        k.mkdirs("a/work");
        k.mkdirs("b/work");
        const auto pid_file = k.root() / "kav.pid";
        const auto script = k.root() / "lost.sh";
        kav_e2e::write_file(script, k.environment() + c.prelude + "echo $$ > " + quote(pid_file.string()) +
                                        "\nexec " + quote(kav_e2e::kav_binary()) + " C: work\n");
        ASSERT_TRUE(k.tmux().start(script));
        ASSERT_TRUE(k.wait_list()) << c.what << ": the list never appeared\n" << k.tmux().text();
        const pid_t pid = static_cast<pid_t>(std::stol(kav_e2e::read_file(pid_file)));
        ASSERT_GT(pid, 1);
        ASSERT_TRUE(running(pid)) << c.what;

        // The terminal goes away with everything in it.
        k.tmux().tmux("kill-server");
        const bool ended = k.tmux().wait_until([&] { return !running(pid); }, 60);
        if (!ended) ::kill(pid, SIGKILL);  // do not leave it spinning
        EXPECT_TRUE(ended) << c.what << ": kav is still running without its terminal";
    }
}

// Entries such as vt100 ask for delays ("$<5>" after a cursor move, "$<50>"
// after a clear); a terminal shows them as text. Neither the list nor the
// line after kav may show any.
TEST(TerminalTrouble, DelaysOfTheTerminalEntryAreNeverDrawn) {
    if (!kav_e2e::tmux_installed()) GTEST_SKIP() << "tmux is not installed";
    for (const char* term : {"vt100", "vt102"}) {
        if (kav_e2e::run_status(std::string("infocmp ") + term + " >/dev/null 2>&1") != 0) continue;
        kav_e2e::KavRun k(term);
        ASSERT_FALSE(k.root().empty());
        k.kavcfg("init");
        for (const char* d : {"a/work", "b/work", "c/d/work"}) k.mkdirs(d);
        const auto script = k.root() / "term.sh";
        kav_e2e::write_file(script, k.environment() + "export TERM=" + term + "\nclear\necho BEFORE-KAV\n" +
                                        quote(kav_e2e::kav_binary()) + " C: work\necho KAV-EXIT=$?\nexec sleep 600\n");
        ASSERT_TRUE(k.tmux().start(script));
        ASSERT_TRUE(k.wait_list()) << term << "\n" << k.tmux().text();
        ASSERT_TRUE(k.tmux().wait_for("c/d/work")) << term << "\n" << k.tmux().text();
        EXPECT_EQ(k.tmux().text().find("$<"), std::string::npos) << term << ": padding drawn\n" << k.tmux().text();
        k.tmux().key("Escape");
        ASSERT_TRUE(k.tmux().wait_for("KAV-EXIT=0")) << term << "\n" << k.tmux().text();
        EXPECT_EQ(k.tmux().text().find("$<"), std::string::npos) << term << ": padding left behind\n"
                                                                 << k.tmux().text();
    }
}

}  // namespace
