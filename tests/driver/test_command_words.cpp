// The host's own words of the command line: which are taken off it, and what
// they ask for; on the PC the same words stay start arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/companion_config.h"
#include "driver/command_words.h"
#include "screen/keyboard.h"
#include "support/scenario.h"

namespace kav {
namespace {

TEST(CommandWords, PickAndAllowDelete) {
    struct Case {
        std::vector<std::string> arguments;  // after the program's name
        bool pick, allow_delete, print0;
        std::vector<std::string> left;       // the table's words after the name
        std::size_t arguments_only_from;
    };
    const std::vector<Case> cases = {
        {{"-p", "work"}, true, false, false, {"work"}, 2},
        {{"work", "--pick"}, true, false, false, {"work"}, 2},
        {{"--pick", "-0", "*conf*"}, true, false, true, {"*conf*"}, 2},
        {{"-p", "--allow-delete", "build", "/G01-01-24"}, true, true, false, {"build", "/G01-01-24"}, 3},
        {{"--allow-delete", "build"}, false, true, false, {"build"}, 2},
        // After "--" they are names.
        {{"work", "--", "-p", "--pick"}, false, false, false, {"work", "-p", "--pick"}, 2},
        {{"-p", "--", "--allow-delete"}, true, false, false, {"--allow-delete"}, 1},
        // Neither joins with another word nor takes a value.
        {{"-pv", "--pick=x"}, false, false, false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        std::vector<std::string> table = {"kav"};
        table.insert(table.end(), c.arguments.begin(), c.arguments.end());
        CommandWords words;
        const std::string error = take_command_words(table, words);
        if (c.arguments[0] == "-pv") {
            // -pv is a start argument; --pick=x is an unknown option.
            EXPECT_EQ(error, "kav: unknown option --pick=x (kav --help lists the options; -- ends them)");
            continue;
        }
        EXPECT_EQ(error, "");
        EXPECT_EQ(words.pick, c.pick);
        EXPECT_EQ(words.allow_delete, c.allow_delete);
        EXPECT_EQ(words.print0, c.print0);
        std::vector<std::string> left = {"kav"};
        left.insert(left.end(), c.left.begin(), c.left.end());
        EXPECT_EQ(table, left);
        EXPECT_EQ(words.arguments_only_from, c.arguments_only_from);
    }
}

// The PC's command line has only its own options: -p and --pick are start
// arguments there, so the list of -P opens, and Esc leaves it with 0 as
// always (a word taken off would leave no argument: the usage text).
TEST(CommandWords, PcKeepsPickWordsAsStartArguments) {
    for (const char* word : {"-p", "-P"}) {
        SCOPED_TRACE(word);
        PcMachine m;
        m.dir("C:\\-P").file("C:\\MOL.CFG", default_config_bytes());
        const Scenario run = run_scenario(m, {word}, {KEY_ESC});
        EXPECT_EQ(run.exit_code, 0) << run.console;
        // The list read the Esc: the run was no usage text and found -P.
        EXPECT_EQ(run.keys_left, 0) << run.console;
        EXPECT_EQ(run.console.find("Format is KAV"), std::string::npos) << run.console;
        EXPECT_EQ(run.console.find("No directories found."), std::string::npos) << run.console;
    }
}

}  // namespace
}  // namespace kav
