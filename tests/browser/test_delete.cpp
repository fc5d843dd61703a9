// Del: the confirmation, the bottom-up walk, the marks, and what a failure shows.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "browser/delete_tree.h"
#include "browser_pc.h"
#include "screen/keyboard.h"

namespace kav::test {
namespace {

// D:\A holds B, B holds X; files of every kind on the way; D:\AB lies outside.
void tree(BrowserPc& pc) {
    pc.add("D:", 0, 0, 0);
    pc.add("D:\\A", dos_date(1994, 1, 1), 0, 0x10, true);
    pc.add("D:\\A\\B", dos_date(1994, 1, 2), 0, 0x12, true);   // hidden
    pc.add("D:\\A\\B\\X", dos_date(1994, 1, 3), 0, 0x14, true);  // system
    pc.add("D:\\AB", dos_date(1994, 1, 4), 0, 0x10, true);
    const std::vector<uint8_t> bytes = {'x'};
    pc.disk.add_file("D:\\A\\PLAIN.TXT", bytes, 0, 0, ATTR_ARCHIVE);
    pc.disk.add_file("D:\\A\\B\\RO.TXT", bytes, 0, 0, ATTR_READ_ONLY);
    pc.disk.add_file("D:\\A\\B\\X\\HID.SYS", bytes, 0, 0, ATTR_HIDDEN | ATTR_SYSTEM);
    // Y is on disk but not in the list, which shows that the walk removes what the disk holds and
    // not just the listed entries.
    pc.disk.add_dir("D:\\A\\B\\Y", 0, 0, ATTR_DIRECTORY);  // not listed, removed all the same
    pc.disk.add_file("D:\\AB\\KEEP.TXT", bytes, 0, 0, ATTR_ARCHIVE);
    // D's current directory starts outside the tree, in D:\AB.
    pc.disk.set_drive_dir("D:\\AB");
}

// Gives one character per list entry, 'D' when marked deleted and '.' otherwise, so the marks of a
// whole list compare as one string.
std::string marks(Context& ctx) {
    std::string m;
    for (std::size_t i = 0; i < ctx.list.count(); ++i) m += (ctx.list[i].flags & ENTRY_DELETED) ? 'D' : '.';
    return m;
}

TEST(Delete, ThreeLevelTreeGoesBottomUpAndEveryRemovedEntryIsMarked) {
    BrowserPc pc;
    tree(pc);
    // Down moves from the D: header to D:\A, the entry that Del acts on.
    pc.keys({KEY_DOWN, KEY_DEL, 'y', KEY_ESC});
    pc.browse();
    EXPECT_EQ(pc.disk.lookup("D:\\A"), nullptr);
    EXPECT_NE(pc.disk.lookup("D:\\AB\\KEEP.TXT"), nullptr);
    // The entries in order are D:, D:\A, D:\A\B, D:\A\B\X and D:\AB. The three inside the tree are
    // marked whatever their hidden or system attributes.
    EXPECT_EQ(marks(*pc.ctx), ".DDD.");
    // The list redrawn with the highlight kept; the marks show.
    EXPECT_EQ(pc.bar_row(), 2);
    EXPECT_EQ(pc.text(2, 1, 13), "<--DELETED-->");
    EXPECT_EQ(pc.text(4, 1, 13), "<--DELETED-->");
    EXPECT_EQ(pc.text(2, 27, 4), "D:\\A");
    EXPECT_NE(pc.text(5, 1, 13), "<--DELETED-->");
    // The current drive and its directory are as before; the tree's drive is
    // left in the directory that held the tree.
    EXPECT_EQ(pc.disk.current_drive(), 2);
    EXPECT_EQ(pc.disk.dir_path('C'), "C:\\");
    // D's directory ends as D:\, although it started in D:\AB.
    EXPECT_EQ(pc.disk.dir_path('D'), "D:\\");
}

TEST(Delete, WalkRemovesInOrder) {
    BrowserPc pc;
    tree(pc);
    std::vector<std::string> removed;
    std::string failed;
    // The path is given in lower case, and the removed paths come back in upper case, deepest
    // first: X and Y before their parent B, then A.
    EXPECT_EQ(delete_tree(*pc.ctx, "d:\\a", removed, failed), 0);
    EXPECT_EQ(removed, (std::vector<std::string>{"D:\\A\\B\\X", "D:\\A\\B\\Y", "D:\\A\\B", "D:\\A"}));
    EXPECT_TRUE(failed.empty());
    EXPECT_EQ(pc.disk.dir_path('D'), "D:\\");  // the walk ends in the tree's parent
}

TEST(Delete, AnswersOtherThanYesDeleteNothing) {
    const std::vector<std::vector<int>> cases = {{'N'}, {'n'}, {KEY_ESC}, {'x', KEY_ENTER, 'n'}};
    for (const auto& answer : cases) {
        BrowserPc pc;
        tree(pc);
        // A second PC with the same tree, browsed without Del, gives the screen that a declined
        // deletion must match cell for cell.
        BrowserPc plain;
        tree(plain);
        plain.keys({KEY_DOWN, KEY_ESC});
        plain.browse();
        pc.keys({KEY_DOWN, KEY_DEL});
        for (int k : answer) pc.keyboard.push_key(k);
        pc.keys({KEY_ESC});
        pc.browse();
        EXPECT_NE(pc.disk.lookup("D:\\A\\B\\X\\HID.SYS"), nullptr);
        EXPECT_EQ(marks(*pc.ctx), ".....");
        EXPECT_EQ(pc.cells(), plain.cells());
        // Every answer key is read, so none is left over for the list.
        EXPECT_EQ(pc.keyboard.pending(), 0u);
    }
}

TEST(Delete, FailureHalfWayMarksOnlyWhatIsGoneAndSaysWhatWasNot) {
    BrowserPc pc;
    tree(pc);
    pc.disk.fail_remove("D:\\A\\B", 5);
    pc.keys({KEY_DOWN, KEY_DEL, 'Y'});
    EXPECT_THROW(pc.browse(), KeyboardExhausted);  // the message waits for a key
    EXPECT_TRUE(pc.shows("DELETE INCOMPLETE")) << pc.screen();
    EXPECT_TRUE(pc.shows("D:\\A\\B ")) << pc.screen();
    // Only X, removed before B failed, is marked; B and A stay listed and unmarked.
    EXPECT_EQ(marks(*pc.ctx), "...D.");
    EXPECT_EQ(pc.disk.lookup("D:\\A\\B\\X"), nullptr);
    EXPECT_NE(pc.disk.lookup("D:\\A\\B"), nullptr);
    EXPECT_EQ(pc.disk.lookup("D:\\A\\B\\RO.TXT"), nullptr);  // its files went before the failure
    EXPECT_EQ(pc.disk.current_drive(), 2);
}

TEST(Delete, FailureHalfWayThenBackToTheList) {
    BrowserPc pc;
    tree(pc);
    pc.disk.fail_remove("D:\\A\\B", 5);
    pc.keys({KEY_DOWN, KEY_DEL, 'Y', KEY_DOWN /* closes the message */, KEY_ESC});
    pc.browse();
    // The Down pressed after the message only closed it, so the position is still 2.
    EXPECT_EQ(pc.position(), 2);  // the key went to the message, not the list
    // D:\A\B\X on row 4 keeps its mark after the list is redrawn.
    EXPECT_EQ(pc.text(4, 1, 13), "<--DELETED-->");
    EXPECT_NE(pc.text(2, 1, 13), "<--DELETED-->");
    EXPECT_FALSE(pc.shows("DELETE INCOMPLETE"));
}

TEST(Delete, DrivesRootsAndMissingDirectoriesAreNotMarked) {
    struct Case {
        const char* name;
        std::string path;
        std::vector<int> keys;  // after Del
        const char* message;
    };
    const std::vector<Case> cases = {
        {"drive header", "D:", {}, "A drive or its root cannot be deleted:"},
        {"drive root", "D:\\", {}, "A drive or its root cannot be deleted:"},
        {"directory gone meanwhile", "D:\\GONE", {'Y'}, "Nothing was deleted."},
    };
    for (const Case& c : cases) {
        BrowserPc pc;
        tree(pc);
        // The extra entry becomes the sixth, and End moves the bar onto it.
        pc.add(c.path, 0, 0, 0x10);
        pc.keys({KEY_END, KEY_DEL});
        for (int k : c.keys) pc.keyboard.push_key(k);
        EXPECT_THROW(pc.browse(), KeyboardExhausted) << c.name;
        EXPECT_TRUE(pc.shows(c.message)) << c.name << "\n" << pc.screen();
        // No case marks any entry, the added one included, and the tree stays on disk.
        EXPECT_EQ(marks(*pc.ctx), "......") << c.name;
        EXPECT_NE(pc.disk.lookup("D:\\A\\B\\X"), nullptr) << c.name;
        EXPECT_NE(pc.disk.lookup("D:\\AB"), nullptr) << c.name;
    }
}

TEST(Delete, ConfirmationShowsTheEndOfALongPath) {
    BrowserPc pc;
    std::string path = "C:";
    for (int i = 0; i < 9; ++i) path += "\\DIRNAME" + std::to_string(i);
    // The path is 2 + 9 × 9 = 83 characters, so the confirmation fits it into 60 columns from
    // column 11 as "..." followed by its last 57 characters.
    ASSERT_GT(path.size(), 60u);
    pc.add(path);
    pc.keys({KEY_DEL});
    EXPECT_THROW(pc.browse(), KeyboardExhausted);
    EXPECT_EQ(pc.text(6, 11, 60), "..." + path.substr(path.size() - 57));
    EXPECT_EQ(pc.text(7, 11, 54), "DO YOU WISH TO DELETE THIS DIR AND ALL SUBS?(Y or N)->");
    EXPECT_TRUE(pc.shows("[DELETE DIRECTORY AND ALL SUBDIRECTORIES]"));
}

// Marking needs an exact match. Both copies of C:\A are marked, while C:\AB, which shares the
// prefix, and the child C:\A\B are not.
TEST(Delete, MarkDeletedPathComparesWholePaths) {
    DirList list;
    list.append(0, 0, 0, 0x10, "C:\\A");
    list.append(0, 0, 0, 0x10, "C:\\AB");
    list.append(0, 0, 0, 0x10, "C:\\A\\B");
    list.append(0, 0, 0, 0x10, "C:\\A");
    mark_deleted_path(list, "C:\\A");
    EXPECT_EQ(list[0].flags, ENTRY_DELETED);
    EXPECT_EQ(list[1].flags, 0);
    EXPECT_EQ(list[2].flags, 0);
    EXPECT_EQ(list[3].flags, ENTRY_DELETED);
}

// A platform tree remover takes the place of the walk.
struct FakeRemover : TreeRemover {
    std::vector<std::string> gone;
    int result = 0;
    std::string seen;
    // Records the path it is asked for and reports each path in gone through the removed callback.
    // On a nonzero result it sets the error text, and it returns that result.
    int remove_tree(const std::string& path, const DirIdentity&, const Removed& removed,
                    std::string& error) override {
        seen = path;
        for (const auto& g : gone) removed(g, DirIdentity{});
        if (result != 0) error = "/data/a/b: Permission denied";
        return result;
    }
};

TEST(Delete, PlatformRemoverResultsDecideTheMarks) {
    struct Case {
        int result;
        std::vector<std::string> gone;
        std::string marks;
        bool message;
    };
    // With result 0 the remover reports D:/a/b and D:/a, and both entries are marked. With result
    // 1 it reports only D:/a/b/c, which matches no entry, and the error text is shown.
    const std::vector<Case> cases = {
        {0, {"D:/a/b", "D:/a"}, ".DD", false},
        {1, {"D:/a/b/c"}, "...", true},
    };
    for (const Case& c : cases) {
        BrowserPc pc;
        FakeRemover remover;
        remover.gone = c.gone;
        remover.result = c.result;
        pc.machine.use(&Platform::tree_remover, &remover);
        pc.add("D:", 0, 0, 0);
        pc.add("D:/a");
        pc.add("D:/a/b");
        pc.keys({KEY_DOWN, KEY_DEL, 'y'});
        // The error message waits for a key, so Esc is queued only when no message is expected.
        if (!c.message) pc.keys({KEY_ESC});
        if (c.message) {
            EXPECT_THROW(pc.browse(), KeyboardExhausted);
            EXPECT_TRUE(pc.shows("/data/a/b: Permission denied")) << pc.screen();
        } else {
            pc.browse();
        }
        // The remover receives the highlighted entry's path exactly as it is listed.
        EXPECT_EQ(remover.seen, "D:/a");
        EXPECT_EQ(marks(*pc.ctx), c.marks);
    }
}

}  // namespace
}  // namespace kav::test
