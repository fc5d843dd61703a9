// Whole runs on a simulated PC: settings, tree, command line, keys; the screen,
// exit code, current directories and files left behind.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pc/pc_machine.h"
#include "screen/keyboard.h"
#include "support/scenario.h"

namespace kav {
namespace {

PcMachine& base(PcMachine& m) {
    m.drive('C', PcDriveKind::Fixed)
        .drive('D', PcDriveKind::Fixed)
        .file("C:\\MOL.CFG", default_config_bytes())
        .dir("C:\\TMP")
        .current("C:\\");
    return m;
}

// Counts the rows that contain the text, each row at most once, since the comparison adds 0 or 1.
int count_rows(const Scenario& run, const std::string& text) {
    int n = 0;
    for (const auto& row : run.screen) n += row.find(text) != std::string::npos;
    return n;
}

TEST(BrowserScenario, GoIntoADirectoryOnAnotherDrive) {
    PcMachine m;
    base(m).dir("D:\\WORK\\SRC").dir("D:\\OTHER");
    // End twice reaches the last entry and 'g' goes there. The run then ends with exit code 0, D
    // as the current drive and D:\WORK\SRC as both D's directory and the exit directory, while C
    // keeps C:\.
    const Scenario run = run_scenario(m, {"SRC"}, {KEY_END, KEY_END, 'g'});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.keys_left, 0);
    EXPECT_EQ(m.current_drive_letter(), 'D');
    EXPECT_EQ(m.current_dir_of('D'), "D:\\WORK\\SRC");
    EXPECT_EQ(m.current_dir_of('C'), "C:\\");
    EXPECT_EQ(m.lifetime().exit_directory(), "D:\\WORK\\SRC");
}

TEST(BrowserScenario, LeavingWithoutGoKeepsTheStartDirectory) {
    for (int key : {KEY_ESC, KEY_ALT_Q, KEY_ALT_X}) {
        PcMachine m;
        base(m).dir("D:\\WORK\\SRC");
        const Scenario run = run_scenario(m, {"SRC"}, {KEY_END, KEY_END, key});
        EXPECT_EQ(run.exit_code, 0) << key;
        EXPECT_EQ(m.current_drive_letter(), 'C') << key;
        EXPECT_TRUE(m.lifetime().exit_directory().empty()) << key;
        // The list header "DATE-" is on no row once the browser has left.
        EXPECT_EQ(run.row_with("DATE-"), -1) << key;  // the start-up screen is back
    }
}

TEST(BrowserScenario, NothingFound) {
    PcMachine m;
    base(m);
    // A drive argument and no start argument: nothing is walked.
    const Scenario run = run_scenario(m, {"D:"});
    // The run ends with exit code 1 and the message on the console, and without running out of
    // keys, since no key is asked for.
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_FALSE(run.keys_ran_out);
    EXPECT_NE(run.console.find("\r\nNo directories found.\r\n"), std::string::npos) << run.console;
}

TEST(BrowserScenario, DeleteAThreeLevelTree) {
    PcMachine m;
    base(m).dir("D:\\A\\B\\X").file("D:\\A\\B\\RO.TXT", "r", ATTR_READ_ONLY).dir("D:\\AB");
    // The list: C:, C:\TMP, D:, D:\A, D:\A\B, D:\A\B\X, D:\AB.
    const Scenario run = run_scenario(m, {"*"}, {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DEL, 'y'});
    // No exit key is queued, so the run ends by running out of keys while the list is still on
    // screen.
    EXPECT_TRUE(run.keys_ran_out);
    EXPECT_FALSE(m.exists("D:\\A"));
    EXPECT_TRUE(m.exists("D:\\AB"));
    EXPECT_TRUE(m.exists("C:\\MOL.CFG"));
    // D:\A, D:\A\B and D:\A\B\X are marked. D:\AB shares the prefix D:\A but is a sibling, so it
    // stays unmarked.
    EXPECT_EQ(count_rows(run, "<--DELETED-->"), 3);
    const int ab = run.row_with("D:\\AB");
    ASSERT_GT(ab, 0);
    EXPECT_EQ(run.screen[ab].find("<--DELETED-->"), std::string::npos);
    EXPECT_EQ(m.current_drive_letter(), 'C');
}

TEST(BrowserScenario, DeletionThatFailsHalfWay) {
    PcMachine m;
    base(m).dir("D:\\A\\B\\X");
    // Removing D:\A\B is made to fail, while its child X is still removed, so the tree is left
    // half gone.
    m.disk().fail_remove("D:\\A\\B", 5);
    const Scenario run = run_scenario(m, {"*"}, {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DEL, 'Y'});
    EXPECT_TRUE(run.keys_ran_out);
    EXPECT_GE(run.row_with("DELETE INCOMPLETE"), 0);
    EXPECT_GE(run.row_with("D:\\A\\B"), 0);
    EXPECT_TRUE(m.exists("D:\\A\\B"));
    EXPECT_FALSE(m.exists("D:\\A\\B\\X"));
}

TEST(BrowserScenario, ListFileAfterAPathSort) {
    PcMachine m;
    base(m).dir("D:\\B").dir("D:\\A").dir("C:\\ZED");
    const Scenario run = run_scenario(m, {"*"}, {KEY_F9, 'p', KEY_ALT_T, KEY_ESC});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.keys_left, 0);
    // After the path sort, the list file has one path per line, each ending in CR LF, with each
    // drive before its directories.
    EXPECT_EQ(m.contents("C:\\KAV.LST"), "C:\r\nC:\\TMP\r\nC:\\ZED\r\nD:\r\nD:\\A\r\nD:\\B\r\n");
}

TEST(BrowserScenario, HelpAndInformationComeAndGo) {
    PcMachine m;
    base(m).dir("D:\\WORK");
    const Scenario run = run_scenario(m, {"WORK"}, {KEY_F1, ' ', KEY_ESC, KEY_ALT_I, ' ', KEY_F1, KEY_ESC});
    EXPECT_TRUE(run.keys_ran_out);
    EXPECT_EQ(run.keys_left, 0);
    // Neither the help text ("All dirs") nor the information window ("INFO.") stays on screen, and
    // the list header is back on row 0.
    EXPECT_EQ(run.row_with("All dirs"), -1);
    EXPECT_EQ(run.row_with("INFO."), -1);
    EXPECT_EQ(run.row_with("DATE-"), 0);
    EXPECT_GE(run.row_with("D:\\WORK"), 1);
}

// A search of 3 h 25 min 45.67 s that runs over midnight: the information
// window tells its time whole.
TEST(BrowserScenario, InformationTellsALongSearchTimeWhole) {
    PcMachine m;
    base(m).dir("D:\\WORK");
    m.clock().set_time(22, 0, 0);
    // The two clock readings differ by 1,234,567 hundredths of a second, that is 3 h 25 min 45.67
    // s. Starting from 22:00:00 this runs past midnight, and the window still shows the whole
    // count.
    m.clock().set_step(1234567);  // each reading of the clock moves it on by that much
    const Scenario run = run_scenario(m, {"WORK"}, {KEY_ALT_I});
    EXPECT_TRUE(run.keys_ran_out);
    EXPECT_EQ(m.clock().time_reads(), 2);
    const int row = run.row_with("Search time");
    ASSERT_GE(row, 0);
    EXPECT_NE(run.screen[static_cast<std::size_t>(row)].find("Search time 1,234,567 hunds of secs"), std::string::npos)
        << run.screen[static_cast<std::size_t>(row)];
}

}  // namespace
}  // namespace kav
