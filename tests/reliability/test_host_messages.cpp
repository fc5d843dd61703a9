// What the real program says about names it did not choose: a directory, an
// argument or an environment value holding terminal controls is shown inertly;
// a drive map with a typo is refused before anything is searched.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_run.h"
#include "support/temp_tree.h"

namespace kav::test {
namespace {

// Controls that would set the terminal's title, clear it and turn text red.
const std::string hostile = "\x1b]0;OWNED\x07\x1b[2J\x1b[31mred";

// The byte of a control character other than the line end, or 0.
int first_control(const std::string& text) {
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\n') || c == 0x7F) return c;
    return 0;
}

TEST(HostMessages, NamesWithTerminalControlsAreShownInertly) {
    TempTree base;
    ASSERT_FALSE(base.root().empty());
    base.dir("tree/a/work");
    struct Case {
        const char* what;
        std::string scratch;                // the run's current directory
        std::vector<std::string> arguments;
        std::string said;                   // a message that must be on standard error
    };
    const std::vector<Case> table = {
        // A settings file that is not used: its directory's name is in the message.
        {"settings file", "here" + hostile, {"C:work"}, "MOL Config file $'"},
        {"start directory", "plain", {"C:/no" + hostile + "/work"}, "Invalid starting directory [$'"},
    };
    for (const Case& c : table) {
        base.dir(c.scratch);
        // A settings file others may write to: named, and not used.
        base.file(c.scratch + "/MOL.CFG", "untrusted");
        ::chmod(base.path(c.scratch + "/MOL.CFG").c_str(), 0666);
        // The whole folder is drive C, so the run's current directory is on it.
        const KavRun run = run_kav(base.root(), base.path(c.scratch), c.arguments);
        EXPECT_NE(run.err.find(c.said), std::string::npos) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find("\\E]0;OWNED\\007\\E[2J\\E[31mred"), std::string::npos) << c.what << ": " << run.err;
        EXPECT_EQ(first_control(run.err), 0) << c.what << ": a raw control reached the terminal: " << run.err;
        EXPECT_EQ(first_control(run.out), 0) << c.what;
    }
}

// A malformed KAV_DRIVES ends the run at once with a message naming the item:
// nothing is searched, not even the part of the map that was well formed.
TEST(HostMessages, MalformedDriveMapIsRefusedAndNothingIsSearched) {
    TempTree base;
    ASSERT_FALSE(base.root().empty());
    base.dir("tree/a/work");
    base.dir("scratch");
    const std::string tree = base.path("tree");
    struct Case {
        std::string root;     // run_kav maps C= to this
        std::string named;
    };
    const std::vector<Case> table = {
        {tree + ",D:" + tree, "\"D:" + tree + "\""},
        {tree + ",1=/", "\"1=/\""},
        {"", "\"C=\""},
        {"tree", "\"C=tree\""},
        {tree + "/missing", "C=" + tree + "/missing: No such file or directory"},
    };
    for (const Case& c : table) {
        const KavRun run = run_kav(c.root, base.path("scratch"), {"-v", "C:", "work"});  // -v: a search would say so
        EXPECT_EQ(run.exit_code, 2) << c.root << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.root;
        EXPECT_NE(run.err.find("KAV_DRIVES"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("Searching"), std::string::npos) << c.root << ": a search began\n" << run.err;
    }
    // The same map without the typo searches.
    const KavRun good = run_kav(tree, base.path("scratch"), {"C:", "work"});
    EXPECT_EQ(good.exit_code, 0) << good.err;
    EXPECT_EQ(good.lines, std::vector<std::string>{tree + "/a/work"});
}

}  // namespace
}  // namespace kav::test
