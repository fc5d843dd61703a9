// The host's option warnings in a terminal: on standard error, not on the
// screen, and the list still comes up as the options stand.
#include "e2e/tmux_session.h"

namespace {

using namespace kav_e2e;

TEST(FrontDoorEndToEnd, OptionWarningsGoToStandardErrorInATerminal) {
    SKIP_WITHOUT_TMUX();
    struct Case {
        std::string option;
        std::string warning;  // on standard error; empty: none
        bool listed;          // the list comes up; else nothing is found
    };
    const std::vector<Case> cases = {
        {"/ZQ", "kav: warning: /ZQ: the attribute letters are R, H, S and A", true},
        {"/W9", "kav: warning: /W9: weekdays are the digits 0 (Sunday) to 6 (Saturday)", false},
        {"/W0123456", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        KavRun k("warn");
        k.mkdirs("a/work");
        k.kavcfg("init");
        const fs::path err = k.root() / "stderr.txt";
        k.start("work " + c.option + " 2>" + quote(err.string()));
        TmuxSession& t = k.tmux();
        // The list comes up; with /W9 no directory matches and nothing is found.
        if (c.listed) {
            ASSERT_TRUE(k.wait_list()) << t.text();
            t.key("Escape");
            ASSERT_TRUE(t.wait_for("KAV-EXIT=0")) << t.text();
        } else {
            ASSERT_TRUE(t.wait_for("KAV-EXIT=1")) << t.text();
            EXPECT_TRUE(t.shows("No directories found.")) << t.text();
        }
        EXPECT_FALSE(t.shows("kav: warning")) << t.text();
        const std::string said = read_file(err);
        if (c.warning.empty()) {
            EXPECT_EQ(said.find("warning"), std::string::npos) << said;
        } else {
            EXPECT_EQ(said.rfind(c.warning, 0), 0u) << said;
        }
    }
}

}  // namespace
