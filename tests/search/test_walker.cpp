// The find-first/find-next tree walker on a simulated PC: order, depth limit,
// start directories that cannot be entered, stopping, and the current
// directories a walk leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc/pc_machine.h"
#include "search/walker.h"

namespace kav {
namespace {

// One table row: directories made in the listed order (the hidden ones after them), the start
// path, the expected walk_tree result, the paths expected in visit order, and drive C's current
// directory after the walk.
struct WalkCase {
    const char* title;
    std::vector<std::string> dirs;      // made in this order
    std::vector<std::string> hidden;    // made hidden + system
    std::string start;
    int result;
    std::vector<std::string> visits;    // in order
    std::string current_after;          // the walked drive's current directory
};

// Runs walk_tree with a visitor that checks each record against its path and collects the paths in
// order. The visitor always answers true, so only the walker's own limits end the walk; `result`
// receives walk_tree's return value.
std::vector<std::string> walk(PcMachine& m, const std::string& start, int& result) {
    std::vector<std::string> seen;
    result = walk_tree(m.platform(), start, [&](FindData& record, const std::string& path) {
        // The record is the entry through which the directory was found.
        EXPECT_TRUE(record.attrib & ATTR_DIRECTORY) << path;
        // The last path component must equal the record's name; for example "C:\\A\\B" gives "B".
        EXPECT_EQ(path.substr(path.rfind('\\') + 1), std::string(record.name));
        seen.push_back(path);
        return true;
    });
    return seen;
}

TEST(Walker, VisitsInPreOrderAndLeavesTheParentCurrent) {
    // In every case, drive C's current directory ends at the start's parent, or at the root when
    // the start is the root, such as "C:\\" for start "C:\\WORK".
    const WalkCase cases[] = {
        {"root start, pre-order",
         {"C:\\A", "C:\\A\\B", "C:\\A\\B\\C", "C:\\A\\D", "C:\\E"}, {},
         "C:\\", 0,
         {"C:\\A", "C:\\A\\B", "C:\\A\\B\\C", "C:\\A\\D", "C:\\E"}, "C:\\"},
        {"hidden and system directories are walked",
         {"C:\\A"}, {"C:\\A\\SECRET", "C:\\A\\SECRET\\IN"},
         "C:\\", 0, {"C:\\A", "C:\\A\\SECRET", "C:\\A\\SECRET\\IN"}, "C:\\"},
        {"inner start: the start itself is not reported",
         {"C:\\WORK", "C:\\WORK\\SRC", "C:\\WORK\\SRC\\OLD", "C:\\OTHER"}, {},
         "C:\\WORK", 0, {"C:\\WORK\\SRC", "C:\\WORK\\SRC\\OLD"}, "C:\\"},
        {"lower-case start is upper-cased",
         {"C:\\WORK", "C:\\WORK\\SRC"}, {}, "c:\\work", 0, {"C:\\WORK\\SRC"}, "C:\\"},
        {"no subdirectories", {"C:\\EMPTY"}, {}, "C:\\EMPTY", 0, {}, "C:\\"},
        {"missing start", {"C:\\A"}, {}, "C:\\NOPE", WALK_START_NOT_ENTERED, {}, "C:\\"},
        {"names with extensions", {"C:\\WORK.OLD", "C:\\WORK.OLD\\X.Y"}, {}, "C:\\", 0,
         {"C:\\WORK.OLD", "C:\\WORK.OLD\\X.Y"}, "C:\\"},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.title);
        // A fresh machine for each case, so no directory or current directory carries over between
        // cases.
        PcMachine m;
        for (const auto& d : c.dirs) m.dir(d);
        for (const auto& d : c.hidden) m.dir(d, dos_date(1990, 1, 1), dos_time(0, 0, 0), ATTR_HIDDEN | ATTR_SYSTEM);
        // A plain file in every root; since no case expects it among the visits, the walker
        // reports directories only.
        m.file("C:\\A.TXT", std::string("not a directory"));
        int result = 0;
        const auto seen = walk(m, c.start, result);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(seen, c.visits);
        EXPECT_EQ(m.current_dir_of('C'), c.current_after);
        EXPECT_EQ(m.current_drive_letter(), 'C');
    }
}

// A chain of 27 nested "L" directories: levels 1 to 25 are reported, but level 26 is not, so only
// 24 levels have their contents listed; result stays 0, so reaching the limit is not an error.
TEST(Walker, ReportsTwentyFiveLevelsAndListsTwentyFour) {
    PcMachine m;
    std::string path = "C:";
    std::vector<std::string> levels;
    // Level n is "C:" followed by n "\\L" components, so level 3 is "C:\\L\\L\\L".
    for (int level = 1; level <= 27; ++level) {
        path += "\\L";
        m.dir(path);
        levels.push_back(path);
    }
    // Z is made after the chain, so in pre-order it comes last; seeing it proves the walk climbed
    // back to the root.
    m.dir("C:\\Z");
    int result = -1;
    const auto seen = walk(m, "C:\\", result);
    EXPECT_EQ(result, 0);
    // 25 levels of the chain, then the sibling at level 1: the walk came back up.
    std::vector<std::string> expected(levels.begin(), levels.begin() + 25);
    expected.push_back("C:\\Z");
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(m.current_dir_of('C'), "C:\\");
}

TEST(Walker, StartOnAnotherDriveMakesItCurrentAndLeavesTheOthersAlone) {
    PcMachine m;
    // Adds fixed drive D and makes "C:\\WORK" drive C's current directory before the walk.
    m.drive('D', PcDriveKind::Fixed).dir("D:\\TOOLS\\X").dir("C:\\WORK").current("C:\\WORK");
    int result = -1;
    const auto seen = walk(m, "D:\\TOOLS", result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(seen, std::vector<std::string>{"D:\\TOOLS\\X"});
    EXPECT_EQ(m.current_drive_letter(), 'D');
    EXPECT_EQ(m.current_dir_of('D'), "D:\\");
    EXPECT_EQ(m.current_dir_of('C'), "C:\\WORK");
}

// A start that cannot be entered gives WALK_START_NOT_ENTERED and leaves the current drive and
// every drive's current directory as they were.
TEST(Walker, MissingStartChangesNothing) {
    PcMachine m;
    m.drive('D', PcDriveKind::Fixed).dir("C:\\WORK").dir("D:\\X").current("C:\\WORK");
    int result = 0;
    const auto seen = walk(m, "D:\\NOPE", result);
    EXPECT_EQ(result, WALK_START_NOT_ENTERED);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(m.current_drive_letter(), 'C');
    EXPECT_EQ(m.current_dir_of('C'), "C:\\WORK");
    EXPECT_EQ(m.current_dir_of('D'), "D:\\");
}

// The visitor answers false to stop. The result is still 0, and C's current directory is back at
// the root, even when stopping three levels down at C:\\A\\B\\C.
TEST(Walker, VisitorStopsTheWalkAndTheDirectoriesComeBack) {
    for (int stop_after : {1, 2, 3}) {
        SCOPED_TRACE(stop_after);
        PcMachine m;
        m.dir("C:\\A\\B\\C").dir("C:\\A\\D").dir("C:\\E");
        std::vector<std::string> seen;
        const int result = walk_tree(m.platform(), "C:\\", [&](FindData&, const std::string& path) {
            seen.push_back(path);
            // With stop_after 2, the first visit gives 1 < 2, which continues; the second gives 2
            // < 2, which stops with two paths seen.
            return static_cast<int>(seen.size()) < stop_after;
        });
        EXPECT_EQ(result, 0);
        // The first three pre-order visits descend the A\\B\\C chain, so each stop happens while
        // going down.
        const std::vector<std::string> all{"C:\\A", "C:\\A\\B", "C:\\A\\B\\C"};
        EXPECT_EQ(seen, std::vector<std::string>(all.begin(), all.begin() + stop_after));
        EXPECT_EQ(m.current_dir_of('C'), "C:\\");
    }
}

TEST(Walker, FindResultsFollowTheDosErrors) {
    PcMachine m;
    m.dir("C:\\ONE").dir("C:\\ONE\\TWO");
    Walker w(m.platform());
    FindData record;
    // A directory exists: found; a trailing separator is not part of the path.
    EXPECT_EQ(w.find_first("C:\\ONE\\", record, ATTR_DIRECTORY), 0);
    EXPECT_STREQ(record.name, "ONE");
    EXPECT_EQ(w.find_next(record), 1);  // no more files
    EXPECT_EQ(w.find_first("C:\\NOPE\\*.*", record, ATTR_DIRECTORY), 1);  // path not found
    EXPECT_EQ(w.find_first("C:\\ONE\\MISSING", record, ATTR_DIRECTORY), -1);  // file not found
}

}  // namespace
}  // namespace kav
