// Find first / find next on the simulated PC: order, attribute selection, the
// dot entries, wildcard rules, errors, and the search state kept in the record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc/pc_machine.h"

namespace kav {
namespace {

// Every name a search gives, in order; `error` receives find_first's answer.
std::vector<std::string> list(PcDisk& disk, const std::string& path, int attributes, int& error) {
    FindData rec;
    disk.set_transfer_area(&rec);
    std::vector<std::string> names;
    error = disk.find_first(path.c_str(), attributes);
    for (int r = error; r == 0; r = disk.find_next()) names.push_back(rec.name);
    return names;
}

// C:\WORK holds, in this order: SRC (directory), A.TXT, H.SYS (hidden),
// SYSD (system directory), README, DOC.OLD (directory). C: has a label.
void build(PcMachine& m) {
    m.dir("C:\\WORK", dos_date(1994, 10, 4), dos_time(12, 0, 0))
        .dir("C:\\WORK\\SRC", dos_date(1995, 1, 2), dos_time(8, 30, 10))
        .file("C:\\WORK\\A.TXT", "abc")
        .file("C:\\WORK\\H.SYS", "", ATTR_HIDDEN)
        .dir("C:\\WORK\\SYSD", dos_date(1990, 5, 6), dos_time(1, 2, 4), ATTR_SYSTEM)
        .file("C:\\WORK\\README", "r")
        .dir("C:\\WORK\\DOC.OLD")
        .volume_label('C', "DISK1");
}

TEST(PcFind, OrderSelectionAndErrors) {
    using V = std::vector<std::string>;
    struct Case {
        const char* path;
        int attributes;
        int error;
        V names;
    };
    const Case cases[] = {
        // Ordinary files always; directories, hidden and system entries only when asked.
        {"C:\\WORK\\*.*", 0x00, 0, {"A.TXT", "README"}},
        {"C:\\WORK\\*.*", ATTR_READ_ONLY | ATTR_ARCHIVE, 0, {"A.TXT", "README"}},
        {"C:\\WORK\\*.*", ATTR_HIDDEN, 0, {"A.TXT", "H.SYS", "README"}},
        {"C:\\WORK\\*.*", ATTR_DIRECTORY, 0, {".", "..", "SRC", "A.TXT", "README", "DOC.OLD"}},
        {"C:\\WORK\\*.*", 0x16, 0, {".", "..", "SRC", "A.TXT", "H.SYS", "SYSD", "README", "DOC.OLD"}},
        // "*" alone is the name field only: names without an extension.
        {"C:\\WORK\\*", 0x16, 0, {".", "..", "SRC", "SYSD", "README"}},
        {"C:\\WORK\\*.TXT", 0x16, 0, {"A.TXT"}},
        {"C:\\WORK\\??.TXT", 0x16, 0, {"A.TXT"}},  // "?" also matches the blank
        {"C:\\WORK\\S*.*", 0x10, 0, {"SRC"}},
        {"c:/work/a.txt", 0, 0, {"A.TXT"}},        // lower case and slashes
        {"C:\\WORK\\DOC.OLDER", 0x10, 0, {"DOC.OLD"}},  // a long extension is cut
        // The root has no dot entries; the label comes only when asked alone.
        {"C:\\*.*", 0x16, 0, {"WORK"}},
        {"C:\\*.*", ATTR_VOLUME, 0, {"DISK1"}},
        {"C:\\*.*", ATTR_VOLUME | ATTR_DIRECTORY, 0, {"WORK"}},
        {"C:\\WORK\\*.*", ATTR_VOLUME, 18, {}},
        // Errors: missing directory 3, missing plain name 2, no match 18.
        {"C:\\NOPE\\*.*", 0x16, 3, {}},
        {"C:\\WORK\\A.TXT\\*.*", 0x16, 3, {}},
        {"C:\\WORK\\NOPE.TXT", 0x16, 2, {}},
        {"C:\\WORK\\*.XYZ", 0x16, 18, {}},
        {"Q:\\*.*", 0x16, 3, {}},
    };
    PcMachine m;
    build(m);
    for (const Case& c : cases) {
        int error = -1;
        V names = list(m.disk(), c.path, c.attributes, error);
        EXPECT_EQ(error, c.error) << c.path << " attr " << c.attributes;
        EXPECT_EQ(names, c.names) << c.path << " attr " << c.attributes;
    }
}

TEST(PcFind, RecordFieldsAndDotEntries) {
    PcMachine m;
    build(m);
    FindData rec;
    m.disk().set_transfer_area(&rec);
    ASSERT_EQ(m.disk().find_first("C:\\WORK\\SYSD", 0x16), 0);
    EXPECT_EQ(rec.attrib, ATTR_DIRECTORY | ATTR_SYSTEM);
    EXPECT_EQ(rec.date, dos_date(1990, 5, 6));
    EXPECT_EQ(rec.time, dos_time(1, 2, 4));
    ASSERT_EQ(m.disk().find_first("C:\\WORK\\A.TXT", 0), 0);
    EXPECT_EQ(rec.size, 3u);
    EXPECT_EQ(rec.attrib, ATTR_ARCHIVE);
    // "." and ".." of a directory carry the directory attribute and its stamp.
    ASSERT_EQ(m.disk().find_first("C:\\WORK\\SRC\\*.*", 0x10), 0);
    EXPECT_STREQ(rec.name, ".");
    EXPECT_EQ(rec.attrib, ATTR_DIRECTORY);
    EXPECT_EQ(rec.date, dos_date(1995, 1, 2));
    ASSERT_EQ(m.disk().find_next(), 0);
    EXPECT_STREQ(rec.name, "..");
    EXPECT_EQ(m.disk().find_next(), 18);
    EXPECT_EQ(m.disk().find_next(), 18);  // and stays at the end
}

TEST(PcFind, RelativeToTheDrivesCurrentDirectory) {
    PcMachine m;
    build(m);
    m.drive('D', PcDriveKind::Fixed).dir("D:\\X\\Y").current_dir("D:\\X").current("C:\\WORK");
    int error = -1;
    EXPECT_EQ(list(m.disk(), "S*", 0x10, error), std::vector<std::string>{"SRC"});
    EXPECT_EQ(list(m.disk(), "D:*.*", 0x10, error), (std::vector<std::string>{".", "..", "Y"}));
    EXPECT_EQ(list(m.disk(), "..\\*", 0x10, error), std::vector<std::string>{"WORK"});
}

TEST(PcFind, ACopiedRecordContinuesTheSearch) {
    PcMachine m;
    build(m);
    PcDisk& disk = m.disk();
    FindData first;
    disk.set_transfer_area(&first);
    ASSERT_EQ(disk.find_first("C:\\WORK\\*.*", 0x16), 0);  // "."
    ASSERT_EQ(disk.find_next(), 0);                         // ".."
    FindData copy = first;
    // A second search in another record does not disturb the first one.
    FindData other;
    disk.set_transfer_area(&other);
    ASSERT_EQ(disk.find_first("C:\\*.*", 0x10), 0);
    EXPECT_STREQ(other.name, "WORK");
    disk.set_transfer_area(&copy);
    ASSERT_EQ(disk.find_next(), 0);
    EXPECT_STREQ(copy.name, "SRC");
    disk.set_transfer_area(&first);
    ASSERT_EQ(disk.find_next(), 0);
    EXPECT_STREQ(first.name, "SRC");
    EXPECT_EQ(disk.transfer_area(), &first);
}

TEST(PcFind, DeletingDuringASearchAndSlotReuse) {
    PcMachine m;
    m.file("C:\\D\\A", "1").file("C:\\D\\B", "2").file("C:\\D\\C", "3");
    PcDisk& disk = m.disk();
    FindData rec;
    disk.set_transfer_area(&rec);
    // Deleting each entry as it is found still finds every one.
    std::vector<std::string> seen;
    for (int r = disk.find_first("C:\\D\\*.*", 0); r == 0; r = disk.find_next()) {
        seen.push_back(rec.name);
        EXPECT_EQ(disk.delete_file(("C:\\D\\" + std::string(rec.name)).c_str()), 0);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_FALSE(m.exists("C:\\D\\B"));

    // A freed slot is taken by the next new entry, so it lists in that place.
    m.file("C:\\E\\A", "1").file("C:\\E\\B", "2").file("C:\\E\\C", "3");
    ASSERT_EQ(disk.delete_file("C:\\E\\B"), 0);
    ASSERT_EQ(disk.make_dir("C:\\E\\N"), 0);
    int error = -1;
    EXPECT_EQ(list(disk, "C:\\E\\*.*", 0x10, error), (std::vector<std::string>{".", "..", "A", "N", "C"}));
}

TEST(PcFind, RemovedDirectoryEndsItsSearch) {
    PcMachine m;
    m.dir("C:\\GONE\\SUB");
    PcDisk& disk = m.disk();
    FindData rec;
    disk.set_transfer_area(&rec);
    ASSERT_EQ(disk.find_first("C:\\GONE\\*.*", 0x10), 0);
    ASSERT_EQ(disk.remove_dir("C:\\GONE\\SUB"), 0);
    ASSERT_EQ(disk.remove_dir("C:\\GONE"), 0);
    EXPECT_EQ(disk.find_next(), 18);
}

TEST(PcFind, InjectedDirectoryReadFailure) {
    PcMachine m;
    m.dir("C:\\BAD\\X").dir("C:\\GOOD\\X");
    m.disk().fail_find("c:\\bad", DOS_ACCESS_DENIED);
    int error = -1;
    EXPECT_TRUE(list(m.disk(), "C:\\BAD\\*.*", 0x10, error).empty());
    EXPECT_EQ(error, DOS_ACCESS_DENIED);
    EXPECT_EQ(list(m.disk(), "C:\\GOOD\\*.*", 0x10, error).size(), 3u);
    EXPECT_EQ(error, 0);
}

TEST(PcFind, NameForms) {
    struct Case {
        const char* name;
        bool pattern;
        bool ok;
        const char* fcb;
    };
    const Case cases[] = {
        {"work", false, true, "WORK       "},
        {"a.txt", false, true, "A       TXT"},
        {"LONGFILENAME.TEXT", false, true, "LONGFILETEX"},
        {"*.*", true, true, "???????????"},
        {"*", true, true, "????????   "},
        {"A*.T?", true, true, "A???????T? "},
        {"..", false, true, "..         "},
        {"A.B.C", false, false, ""},
        {".TXT", false, false, ""},
        {"A?", false, false, ""},
        {"A|B", false, false, ""},
    };
    for (const Case& c : cases) {
        char out[11];
        bool ok = dos_name_fcb(c.name, out, c.pattern);
        EXPECT_EQ(ok, c.ok) << c.name;
        if (ok && c.ok) {
            EXPECT_EQ(std::string(out, 11), c.fcb) << c.name;
        }
    }
}

}  // namespace
}  // namespace kav
