// The settings tool names files and fields it did not choose inertly: a path or
// a value holding terminal controls is printed in the shell's $'...' quoting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/tmux_session.h"

namespace {

using kav_e2e::quote;

TEST(KavcfgMessages, PathsAndValuesWithControlsArePrintedInertly) {
    kav_e2e::TempDir dir("kavcfg-controls");
    ASSERT_TRUE(dir.ok());
    const std::string hostile = "\x1b]0;OWNED\x07\x1b[2J";
    const std::string inert = "\\E]0;OWNED\\007\\E[2J";
    dir.mkdirs("cfg" + hostile);
    const std::string file = (dir.path() / ("cfg" + hostile) / "MOL.CFG").string();
    const std::string kavcfg = quote(kav_e2e::kavcfg_binary()) + " --file " + quote(file) + " ";
    struct Case {
        std::string args;
        std::string said;  // part of what kavcfg must print
    };
    const std::vector<Case> table = {
        {"show", "no settings file at $'"},
        {"init", "wrote $'"},
        {"init", "already exists"},
        {"set finder " + quote("/bin/x" + hostile), ""},
        {"show", "finder"},
        {"set list-colour " + quote("1" + hostile), "not a number: $'"},
        {"set " + quote("no-field" + hostile) + " 1", "unknown field: $'"},
    };
    for (const Case& c : table) {
        const std::string out = kav_e2e::run(kavcfg + c.args + " 2>&1");
        EXPECT_NE(out.find(c.said), std::string::npos) << c.args << ": " << out;
        EXPECT_NE(out.find(inert), std::string::npos) << c.args << ": " << out;
        for (unsigned char ch : out)
            EXPECT_TRUE(ch >= 0x20 || ch == '\n') << c.args << ": a raw control byte " << int(ch) << " in " << out;
    }
    // A folder that is not there is named inertly too.
    const std::string missing = (dir.path() / ("no" + hostile) / "MOL.CFG").string();
    const std::string out =
        kav_e2e::run(quote(kav_e2e::kavcfg_binary()) + " --file " + quote(missing) + " init 2>&1");
    EXPECT_NE(out.find("there is no folder $'"), std::string::npos) << out;
    EXPECT_NE(out.find(inert), std::string::npos) << out;
}

}  // namespace
