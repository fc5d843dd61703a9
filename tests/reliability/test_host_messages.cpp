// What the real program says about names it did not choose: a directory, an
// argument or an environment value holding terminal controls is shown inertly;
// a settings file that is a link is named and not used; a drive map with a
// typo is refused before anything is searched.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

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

// A settings file that is a link, whoever left it, is named and not used: the
// run goes on with the built-in values instead of stopping on a file that is
// not a settings file, or taking settings (a finder to run) another user chose.
TEST(HostMessages, SettingsFileThatIsALinkIsNamedAndNotUsed) {
    TempTree base;
    ASSERT_FALSE(base.root().empty());
    base.dir("tree/a/work");
    base.dir("scratch");
    const std::string link = base.path("scratch/MOL.CFG");
    // A sound settings file of the user's own: even a link to it is not followed.
    {
        const CompanionConfig config;
        std::ofstream(base.path("own.cfg"), std::ios::binary)
            .write(reinterpret_cast<const char*>(config.bytes.data()), static_cast<std::streamsize>(config.bytes.size()));
        ::chmod(base.path("own.cfg").c_str(), 0600);
    }
    struct Case {
        std::string what;
        std::string target;
        bool another_users;  // the link belongs to another user (root only)
    };
    const std::vector<Case> table = {
        {"a link to a system file", "/etc/passwd", false},
        {"a link to a sound settings file", base.path("own.cfg"), false},
        {"another user's link to a system file", "/etc/passwd", true},
        {"another user's link to a sound settings file", base.path("own.cfg"), true},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.what);
        ::unlink(link.c_str());
        ASSERT_EQ(::symlink(c.target.c_str(), link.c_str()), 0);
        if (c.another_users) {
            if (::geteuid() != 0) {
                std::printf("skipped \"%s\": giving a link to another user needs root\n", c.what.c_str());
                continue;
            }
            ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
        }
        const KavRun run = run_kav(base.path("tree"), base.path("scratch"), {"C:", "work"});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.lines, std::vector<std::string>{base.path("tree/a/work")});
        EXPECT_NE(run.err.find("MOL Config file " + link + " is not used: it is a symbolic link\n"),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("Using internal defaults."), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("corrupt"), std::string::npos) << run.err;
    }
}

// A malformed KAV_DRIVES ends the run at once with a message naming the item:
// nothing is searched, not even the part of the map that was well formed. A
// setting of blanks and commas names no drive and is refused the same way;
// only an empty one means "not set".
TEST(HostMessages, MalformedDriveMapIsRefusedAndNothingIsSearched) {
    TempTree base;
    ASSERT_FALSE(base.root().empty());
    base.dir("tree/a/work");
    base.dir("scratch");
    const std::string tree = base.path("tree");
    struct Case {
        std::string setting;  // KAV_DRIVES
        std::string named;
    };
    const std::vector<Case> table = {
        {"C=" + tree + ",D:" + tree, "\"D:" + tree + "\""},
        {"C=" + tree + ",1=/", "\"1=/\""},
        {"C=", "\"C=\""},
        {"C=tree", "\"C=tree\""},
        {"C=" + tree + "/missing", "C=" + tree + "/missing: No such file or directory"},
        {",", "\",\""},
        {" ", "\" \""},
        {", ,", "\", ,\""},
    };
    for (const Case& c : table) {
        const KavRun run = run_kav(tree, base.path("scratch"), {"-v", "C:", "work"},  // -v: a search would say so
                                   [&] { ::setenv("KAV_DRIVES", c.setting.c_str(), 1); });
        EXPECT_EQ(run.exit_code, 2) << c.setting << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.setting;
        EXPECT_NE(run.err.find("KAV_DRIVES"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("Searching"), std::string::npos) << c.setting << ": a search began\n" << run.err;
    }
    // The same map without the typo searches.
    const KavRun good = run_kav(tree, base.path("scratch"), {"C:", "work"});
    EXPECT_EQ(good.exit_code, 0) << good.err;
    EXPECT_EQ(good.lines, std::vector<std::string>{tree + "/a/work"});
}

}  // namespace
}  // namespace kav::test
