// Drives and directories on the simulated PC: the current drive, the current
// directory of each drive, change / make / remove directory, the directory
// length limit, attributes, delete and create unique.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc/pc_machine.h"

namespace kav {
namespace {

// Starts the text as "?" so a call that fails without writing shows up in the comparison, and
// reports any nonzero error. The drive number is 1-based (3 is C:, 4 is D:, 0 the current drive),
// and the text comes back without drive or leading backslash, so the root is "".
std::string cwd(PcDisk& disk, int drive) {
    std::string out = "?";
    EXPECT_EQ(disk.get_current_dir(drive, out), 0);
    return out;
}

// C: with \WORK\SRC and \TOOLS, D: with \DATA\OLD; D's current directory \DATA.
void build(PcMachine& m) {
    // C: is there without being declared; current_dir sets D's own directory and leaves the
    // current drive on C:.
    m.drive('D', PcDriveKind::Fixed)
        .dir("C:\\WORK\\SRC")
        .dir("C:\\TOOLS")
        .dir("D:\\DATA\\OLD")
        .current_dir("D:\\DATA");
}

// An empty expected directory means the root. For example, ".." from \WORK reaches the root, while
// "\.." fails because the root has no parent. "d:old" is taken relative to D's DATA, giving
// DATA\OLD. A wildcard anywhere in the path is refused.
TEST(PcDirs, ChangeDirectoryPerDrive) {
    struct Case {
        const char* path;
        int error;
        const char* c_dir;  // C's current directory afterwards
        const char* d_dir;  // D's
    };
    // Each case starts on C:\WORK with D:\DATA current on D.
    const Case cases[] = {
        {"SRC", 0, "WORK\\SRC", "DATA"},
        {"\\TOOLS", 0, "TOOLS", "DATA"},
        {"..", 0, "", "DATA"},
        {"C:\\", 0, "", "DATA"},
        {"./src/../SRC", 0, "WORK\\SRC", "DATA"},
        {"d:old", 0, "WORK", "DATA\\OLD"},  // relative to D's own directory
        {"D:\\", 0, "WORK", ""},
        {"NOPE", 3, "WORK", "DATA"},        // a failed change changes nothing
        {"\\..", 3, "WORK", "DATA"},
        {"Q:\\", 3, "WORK", "DATA"},
        {"C:\\WORK\\*", 3, "WORK", "DATA"},
    };
    // Each case builds a fresh machine, so a directory changed by one case cannot leak into the
    // next.
    for (const Case& c : cases) {
        PcMachine m;
        build(m);
        // Sets both the current drive and C's current directory before the change is tried.
        m.current("C:\\WORK");
        EXPECT_EQ(m.disk().change_dir(c.path), c.error) << c.path;
        EXPECT_EQ(cwd(m.disk(), 3), c.c_dir) << c.path;
        EXPECT_EQ(cwd(m.disk(), 4), c.d_dir) << c.path;
        // Changing a directory never changes the current drive.
        EXPECT_EQ(m.current_drive_letter(), 'C') << c.path;
    }
}

// select_drive counts from 0 (3 is D:), while get_current_dir counts from 1 with 0 meaning the
// current drive. select_drive always answers with the number of drive letters.
TEST(PcDirs, CurrentDriveAndDirectoryQueries) {
    PcMachine m;
    build(m);
    PcDisk& disk = m.disk();
    int count = disk.select_drive(3);  // D:
    EXPECT_EQ(disk.current_drive(), 3);
    // At least 5 even though D: is the highest drive, since the letter count does not fall below
    // five when nothing sets it.
    EXPECT_GE(count, 5);
    EXPECT_EQ(cwd(disk, 0), "DATA");   // 0 asks for the current drive
    // Selecting a drive that does not exist leaves the current one.
    EXPECT_EQ(disk.select_drive(16), count);
    EXPECT_EQ(disk.current_drive(), 3);
    EXPECT_EQ(disk.select_drive(40), count);
    EXPECT_EQ(disk.current_drive(), 3);
    std::string out = "unchanged";
    // On an invalid drive the output string is left as it was.
    EXPECT_EQ(disk.get_current_dir(17, out), DOS_INVALID_DRIVE);
    EXPECT_EQ(out, "unchanged");
    // current_dir_of gives the full form with letter and backslash. C's is the root because build
    // never changed it.
    EXPECT_EQ(m.current_dir_of('D'), "D:\\DATA");
    EXPECT_EQ(m.current_dir_of('C'), "C:\\");
}

// exists is checked on a separate path so a failed md can be shown to have made nothing, such as
// no partial "C:\A" from "C:\A*B".
TEST(PcDirs, MakeAndRemoveDirectory) {
    struct Case {
        const char* op;  // "md" or "rd"
        const char* path;
        int error;
        const char* check;  // exists afterwards?
        bool exists;
    };
    const Case cases[] = {
        {"md", "C:\\NEW", 0, "C:\\NEW", true},
        {"md", "c:\\work\\lower", 0, "C:\\WORK\\LOWER", true},
        {"md", "C:\\WORK", DOS_ACCESS_DENIED, "C:\\WORK", true},
        {"md", "C:\\WORK\\F.TXT", DOS_ACCESS_DENIED, "C:\\WORK\\F.TXT", true},
        {"md", "C:\\NO\\NEW", DOS_PATH_NOT_FOUND, "C:\\NO\\NEW", false},
        {"md", "C:\\A*B", DOS_PATH_NOT_FOUND, "C:\\A", false},
        {"rd", "C:\\TOOLS", 0, "C:\\TOOLS", false},
        {"rd", "C:\\WORK", DOS_ACCESS_DENIED, "C:\\WORK", true},          // not empty
        {"rd", "C:\\WORK\\SRC", DOS_CURRENT_DIRECTORY, "C:\\WORK\\SRC", true},
        {"rd", "D:\\DATA\\OLD", DOS_CURRENT_DIRECTORY, "D:\\DATA\\OLD", true},  // D's, D not current
        {"rd", "C:\\NOPE", DOS_PATH_NOT_FOUND, "C:\\NOPE", false},
        {"rd", "C:\\WORK\\F.TXT", DOS_PATH_NOT_FOUND, "C:\\WORK\\F.TXT", true},
        {"rd", "C:\\EMPTY\\..\\EMPTY", 0, "C:\\EMPTY", false},
    };
    for (const Case& c : cases) {
        PcMachine m;
        build(m);
        // C:\WORK\SRC is current on C: and D:\DATA\OLD on D:. Either one is refused by rd with
        // DOS_CURRENT_DIRECTORY, even though D: is not the current drive. F.TXT is a file: md on
        // it is denied, and rd on it is not found.
        m.file("C:\\WORK\\F.TXT", "x").dir("C:\\EMPTY").current("C:\\WORK\\SRC").current_dir("D:\\DATA\\OLD");
        PcDisk& disk = m.disk();
        // Every other op string falls through to remove_dir.
        int error = std::string(c.op) == "md" ? disk.make_dir(c.path) : disk.remove_dir(c.path);
        EXPECT_EQ(error, c.error) << c.op << " " << c.path;
        EXPECT_EQ(m.exists(c.check), c.exists) << c.op << " " << c.path;
    }
}

// A new directory takes its date and time from the machine's clock.
TEST(PcDirs, NewDirectoryGetsTheClocksDateAndDotEntries) {
    PcMachine m;
    m.today(1996, 2, 29).time_of_day(23, 58, 30);
    ASSERT_EQ(m.disk().make_dir("C:\\NEW"), 0);
    FindData rec;
    // The record must be set before find_first, since results are written there.
    m.disk().set_transfer_area(&rec);
    // Searching for the directory's own name returns its entry, not its contents.
    ASSERT_EQ(m.disk().find_first("C:\\NEW", 0x10), 0);
    EXPECT_EQ(rec.date, dos_date(1996, 2, 29));
    EXPECT_EQ(rec.time, dos_time(23, 58, 30));
    EXPECT_EQ(rec.attrib, ATTR_DIRECTORY);
}

// fail_remove makes remove_dir on that path return the given error, and the directory stays.
TEST(PcDirs, InjectedRemovalFailure) {
    PcMachine m;
    m.dir("C:\\KEEP");
    m.disk().fail_remove("C:\\KEEP", DOS_ACCESS_DENIED);
    EXPECT_EQ(m.disk().remove_dir("C:\\KEEP"), DOS_ACCESS_DENIED);
    EXPECT_TRUE(m.is_dir("C:\\KEEP"));
}

// The limit applies to the text after "C:", leading backslash included.
TEST(PcDirs, DirectoryTextLimit) {
    // "\AAAAAAAA\BBBBBBBB\CCCCCCCC\DDDDDDDD\EEEEEEEE\ABCDEFGH.IJK" is 58
    // characters; one more name of five makes 64, the longest a current
    // directory may be; six makes 65.
    const std::string base = "C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\ABCDEFGH.IJK";
    const std::string fits = base + "\\ABCDE";
    const std::string too_long = base + "\\ABCDEF";
    // Dropping the two characters of "C:" leaves the 64 that count.
    ASSERT_EQ(fits.size() - 2, 64u);
    PcMachine m;
    m.dir(base);
    PcDisk& disk = m.disk();
    EXPECT_EQ(disk.make_dir(fits.c_str()), 0);
    EXPECT_EQ(disk.make_dir(too_long.c_str()), DOS_PATH_NOT_FOUND);
    EXPECT_FALSE(m.exists(too_long));
    EXPECT_EQ(disk.change_dir(fits.c_str()), 0);
    // cwd gives the directory without "C:\", so three characters are dropped from the full path.
    EXPECT_EQ(cwd(disk, 3), fits.substr(3));
    // A directory deeper than the limit (made by another system) cannot become current.
    m.dir(too_long);
    ASSERT_TRUE(m.is_dir(too_long));
    EXPECT_EQ(disk.change_dir(too_long.c_str()), DOS_PATH_NOT_FOUND);
    EXPECT_EQ(cwd(disk, 3), fits.substr(3));
}

// gone is true for NONE.TXT because it never existed. Hidden and system files delete like plain
// ones, while read-only files and directories are denied.
TEST(PcDirs, AttributesAndDelete) {
    struct Case {
        const char* path;
        int error;
        bool gone;
    };
    const Case cases[] = {
        {"C:\\D\\PLAIN.TXT", 0, true},
        {"C:\\D\\HIDDEN.SYS", 0, true},
        {"C:\\D\\SYSTEM.SYS", 0, true},
        {"C:\\D\\RO.TXT", DOS_ACCESS_DENIED, false},
        {"C:\\D\\SUB", DOS_ACCESS_DENIED, false},
        {"C:\\D\\NONE.TXT", DOS_FILE_NOT_FOUND, true},
        {"C:\\X\\NONE.TXT", DOS_PATH_NOT_FOUND, true},
        {"C:\\D\\*.TXT", DOS_FILE_NOT_FOUND, false},
    };
    for (const Case& c : cases) {
        PcMachine m;
        m.file("C:\\D\\PLAIN.TXT", "p")
            .file("C:\\D\\HIDDEN.SYS", "h", ATTR_HIDDEN)
            .file("C:\\D\\SYSTEM.SYS", "s", ATTR_SYSTEM)
            .file("C:\\D\\RO.TXT", "r", ATTR_READ_ONLY)
            .dir("C:\\D\\SUB");
        EXPECT_EQ(m.disk().delete_file(c.path), c.error) << c.path;
        // A wildcard name is refused rather than expanded, so the check is that a matching file
        // survives.
        if (std::string(c.path).find('*') == std::string::npos) {
            EXPECT_EQ(!m.exists(c.path), c.gone) << c.path;
        } else {
            EXPECT_TRUE(m.exists("C:\\D\\PLAIN.TXT"));
        }
    }
    // Clearing read-only (as the tree deletion does) makes the file deletable.
    PcMachine m;
    m.file("C:\\D\\RO.TXT", "r", ATTR_READ_ONLY | ATTR_HIDDEN);
    PcDisk& disk = m.disk();
    int attributes = 0;
    ASSERT_EQ(disk.get_attributes("C:\\D\\RO.TXT", attributes), 0);
    EXPECT_EQ(attributes, ATTR_READ_ONLY | ATTR_HIDDEN);
    // set_attributes replaces the whole set, so read-only and hidden both go and only archive
    // remains.
    ASSERT_EQ(disk.set_attributes("C:\\D\\RO.TXT", ATTR_ARCHIVE), 0);
    EXPECT_EQ(m.attributes("C:\\D\\RO.TXT"), ATTR_ARCHIVE);
    EXPECT_EQ(disk.delete_file("C:\\D\\RO.TXT"), 0);
    EXPECT_FALSE(m.exists("C:\\D\\RO.TXT"));
    // A directory keeps its directory bit; the bits are not the caller's to set.
    m.dir("C:\\D\\SUB", dos_date(1990, 1, 1), 0, ATTR_HIDDEN);
    ASSERT_EQ(disk.set_attributes("C:\\D\\SUB", ATTR_ARCHIVE), 0);
    // The directory bit survives the replacement, while hidden is dropped.
    EXPECT_EQ(m.attributes("C:\\D\\SUB"), ATTR_DIRECTORY | ATTR_ARCHIVE);
    // Asking for the volume bit is denied, as is asking for the directory bit on a plain file.
    EXPECT_EQ(disk.set_attributes("C:\\D\\SUB", ATTR_VOLUME), DOS_ACCESS_DENIED);
    m.file("C:\\D\\F", "f");
    EXPECT_EQ(disk.set_attributes("C:\\D\\F", ATTR_DIRECTORY), DOS_ACCESS_DENIED);
    // A missing name gives file-not-found, while a missing directory on the way gives
    // path-not-found.
    EXPECT_EQ(disk.get_attributes("C:\\D\\NONE", attributes), DOS_FILE_NOT_FOUND);
    EXPECT_EQ(disk.get_attributes("C:\\NODIR\\F", attributes), DOS_PATH_NOT_FOUND);
}

// fail_delete makes delete_file on that path return the injected error, and the file is kept.
TEST(PcDirs, InjectedDeleteFailure) {
    PcMachine m;
    m.file("C:\\D\\LOCKED.DAT", "x");
    m.disk().fail_delete("C:\\D\\LOCKED.DAT", DOS_SHARING_VIOLATION);
    EXPECT_EQ(m.disk().delete_file("C:\\D\\LOCKED.DAT"), DOS_SHARING_VIOLATION);
    EXPECT_TRUE(m.exists("C:\\D\\LOCKED.DAT"));
}

// create_unique accepts the directory with or without a trailing backslash and rewrites the path
// to the full new name. The clock is not advanced between the three calls, yet each name must
// differ from the earlier ones.
TEST(PcDirs, CreateUniqueInventsANewName) {
    PcMachine m;
    m.dir("C:\\TEMP").time_of_day(10, 0, 0);
    PcDisk& disk = m.disk();
    std::vector<std::string> made;
    for (const char* given : {"C:\\TEMP\\", "C:\\TEMP\\", "C:\\TEMP"}) {
        std::string path = given;
        int handle = -1;
        ASSERT_EQ(disk.create_unique(path, 0, handle), 0) << given;
        ASSERT_EQ(path.rfind("C:\\TEMP\\", 0), 0u) << path;
        // Eight characters drop "C:\TEMP\", leaving the bare name, which must fit 8.3 in at most
        // 12 characters.
        std::string name = path.substr(8);
        EXPECT_FALSE(name.empty());
        EXPECT_LE(name.size(), 12u);
        EXPECT_TRUE(m.exists(path)) << path;
        EXPECT_EQ(m.contents(path), "");
        for (const std::string& earlier : made) EXPECT_NE(earlier, path);
        made.push_back(path);
        size_t done = 0;
        // The returned handle is open for writing, and the text is checked after close.
        EXPECT_EQ(disk.write(handle, "swap", 4, done), 0);
        EXPECT_EQ(disk.close(handle), 0);
        EXPECT_EQ(m.contents(path), "swap");
    }
    // A directory that does not exist: nothing is made, the path is unchanged.
    std::string path = "C:\\NOPE\\";
    int handle = -1;
    // On failure no file is made, no handle stays open, and the caller's path is unchanged.
    EXPECT_EQ(disk.create_unique(path, 0, handle), DOS_PATH_NOT_FOUND);
    EXPECT_EQ(path, "C:\\NOPE\\");
    EXPECT_EQ(disk.open_files(), 0);
}

}  // namespace
}  // namespace kav
