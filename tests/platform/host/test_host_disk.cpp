// The disk services on real temporary trees, in drive form.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host_temp_tree.h"
#include "platform/host/host_disk.h"

namespace kav {
namespace {

using test::TempTree;

// Packs a date the FAT way, with years since 1980 in the top seven bits, the month in the next
// four and the day in the low five; dos_date(1994, 1, 1) = (14 << 9) | (1 << 5) | 1 = 7201.
uint16_t dos_date(int y, int m, int d) { return static_cast<uint16_t>(((y - 1980) << 9) | (m << 5) | d); }
// Packs a time with hours above minutes and seconds halved, so odd seconds are lost; dos_time(13,
// 45, 30) = (13 << 11) | (45 << 5) | 15 = 28079.
uint16_t dos_time(int h, int m, int s) { return static_cast<uint16_t>((h << 11) | (m << 5) | (s / 2)); }

// C is the tree's "c" folder, D its "d" folder, E a CD-ROM, F a network drive,
// G a substituted one (c/tools).
struct DiskFixture : ::testing::Test {
    // Holds the temporary folders that every drive root points into, for the length of one test.
    TempTree t;
    std::unique_ptr<HostDisk> disk;
    // The transfer area that find_first and find_next fill; names() and the record tests read each
    // found entry from here.
    FindData record;

    void SetUp() override {
        t.dir("c/work/src");
        t.dir("c/tools");
        t.dir("d/data");
        // Starting in c/work puts the disk on drive C with "work" as C's current directory, which
        // the relative paths in later tests depend on.
        make_disk(t.path("c/work"));
        disk->set_transfer_area(&record);
    }
    // Rebuilds the disk with a new starting directory; the transfer area must be set again because
    // the new HostDisk has no record of its own.
    void make_disk(const std::string& cwd) {
        disk = std::make_unique<HostDisk>(
            DriveMap({{'C', t.path("c"), DriveKind::local},
                      {'D', t.path("d"), DriveKind::local},
                      {'E', t.path("d"), DriveKind::cdrom},
                      {'F', t.path("d"), DriveKind::network},
                      {'G', t.path("c/tools"), DriveKind::substituted}}),
            cwd);
        disk->set_transfer_area(&record);
    }
    // drive is 0 for the current drive and 1 for A, so 3 is C; an error code fails the
    // expectation, and the text gathered so far is still returned.
    std::string cwd(int drive) {
        std::string out;
        EXPECT_EQ(disk->get_current_dir(drive, out), 0);
        return out;
    }
    // Every name find first / next gives for a path.
    std::vector<std::string> names(const char* path, int attributes, int* first_result = nullptr) {
        std::vector<std::string> out;
        int rc = disk->find_first(path, attributes);
        if (first_result) *first_result = rc;
        while (rc == 0) {
            out.push_back(record.name);
            rc = disk->find_next();
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(DiskFixture, StartsInTheDriveHoldingTheWorkingDirectory) {
    // current_drive counts from 0, so 2 is C, while get_current_dir counts from 1 and uses 0 for
    // the current drive.
    EXPECT_EQ(disk->current_drive(), 2);
    EXPECT_EQ(cwd(0), "work");
    EXPECT_EQ(cwd(3), "work");
    // D was never entered, so its current directory is its root, given as an empty string.
    EXPECT_EQ(cwd(4), "");
    std::string out;
    EXPECT_EQ(disk->get_current_dir(26, out), DOS_INVALID_DRIVE);  // Z not mapped

    // The deepest root wins: the substituted drive G is c/tools itself.
    t.dir("c/tools/deep");
    // c/tools/deep lies under both C and G; G's root is longer, so the disk starts on drive 6 with
    // "deep" and leaves C at its root.
    make_disk(t.path("c/tools/deep"));
    EXPECT_EQ(disk->current_drive(), 6);
    EXPECT_EQ(cwd(0), "deep");
    EXPECT_EQ(cwd(3), "");

    // Outside every drive: the lowest letter, at its root.
    make_disk("/");
    EXPECT_EQ(disk->current_drive(), 2);
    EXPECT_EQ(cwd(0), "");
}

TEST_F(DiskFixture, ChangesDirectoriesPerDrive) {
    struct Case {
        const char* path;
        int result;
        int drive;             // 1 = A, whose current directory is checked
        const char* expected;  // that drive's directory afterwards
    };
    // Cases run in order and each starts from the state the one before left, so "src" then ".."
    // walks back, and a failed change keeps the directory that was there.
    const std::vector<Case> cases = {
        {"src", 0, 3, "work/src"},
        {"..", 0, 3, "work"},
        {"C:/tools", 0, 3, "tools"},
        {"C:../work/./src", 0, 3, "work/src"},
        {"/", DOS_PATH_NOT_FOUND, 3, "work/src"},  // the host's root: in no drive here
        {"C:/", 0, 3, ""},
        {"..", DOS_PATH_NOT_FOUND, 3, ""},  // not above the root
        {"D:data", 0, 4, "data"},
        {"nothing", DOS_PATH_NOT_FOUND, 3, ""},
        {"Q:/", DOS_PATH_NOT_FOUND, 3, ""},
        {"C:\\work\\src", 0, 3, "work/src"},  // typed the DOS way
        {"c:/tools/", 0, 3, "tools"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(disk->change_dir(c.path), c.result) << c.path;
        EXPECT_EQ(cwd(c.drive), c.expected) << c.path;
    }
    EXPECT_EQ(disk->current_drive(), 2);  // changing D's directory did not select D
    // select_drive counts from 0, so 3 is D, and it returns 26 whether or not the letter is
    // mapped.
    EXPECT_EQ(disk->select_drive(3), 26);
    EXPECT_EQ(disk->current_drive(), 3);
    EXPECT_EQ(disk->select_drive(25), 26);  // Z is not mapped: nothing changes
    EXPECT_EQ(disk->current_drive(), 3);
    // With D selected, drive 0 now reports the directory that "D:data" set.
    EXPECT_EQ(cwd(0), "data");
}

TEST_F(DiskFixture, PathsWithoutADriveBeginningWithSlashAreHostPaths) {
    t.file("c/work/MOL.CFG", "cfg");
    HostPathInfo info;
    // The host path has its ".." folded before the drive is chosen, so the result is the plain
    // host file inside C with "work/MOL.CFG" as its drive part.
    ASSERT_TRUE(disk->resolve(t.path("c/work/../work/MOL.CFG").c_str(), info));
    EXPECT_EQ(info.host, t.path("c/work/MOL.CFG"));
    EXPECT_EQ(info.drive, 2);
    EXPECT_EQ(info.relative, "work/MOL.CFG");
    EXPECT_EQ(disk->drive_form(info), "C:/work/MOL.CFG");
    int h = -1;
    // open takes the same host form, so a path written outside the drive view still reaches the
    // file.
    ASSERT_EQ(disk->open(t.path("c/work/MOL.CFG").c_str(), 0, h), 0);
    disk->close(h);

    ASSERT_TRUE(disk->resolve(t.path("outside").c_str(), info));  // in no drive
    EXPECT_EQ(info.drive, -1);
    EXPECT_EQ(info.host, t.path("outside"));
    t.dir("outside");
    int a = 0;
    // Attribute queries need no drive: a host directory outside every root still reports
    // ATTR_DIRECTORY.
    EXPECT_EQ(disk->get_attributes(t.path("outside").c_str(), a), 0);
    EXPECT_EQ(a, ATTR_DIRECTORY);
    EXPECT_EQ(disk->change_dir(t.path("outside").c_str()), DOS_PATH_NOT_FOUND);  // no drive to hold it
    EXPECT_EQ(disk->change_dir(t.path("c/tools").c_str()), 0);                   // G's root (deepest)
    // Changing a directory by host path never selects the drive, so C stays current while G's
    // directory moves; cwd(7) is G.
    EXPECT_EQ(disk->current_drive(), 2);
    EXPECT_EQ(cwd(7), "");
    EXPECT_EQ(disk->change_dir(t.path("c/work/src").c_str()), 0);
    EXPECT_EQ(cwd(3), "work/src");
}

TEST_F(DiskFixture, BackslashIsANameCharacterWhenThePathHasSlashes) {
    t.dir("c/a\\b");
    t.dir("c/a/b");
    t.dir("c/work/x\\y");
    HostPathInfo info;
    struct Case {
        const char* path;
        const char* host;  // below the tree's c folder
    };
    // Once a forward slash appears, backslashes after the drive's root stay part of names; with no
    // forward slash they split names, unless only the literal name exists on disk, as with "x\\y"
    // under C's current "work".
    const std::vector<Case> cases = {
        {"C:/a\\b", "a\\b"},      // the program's own paths: literal
        {"C:\\a/b", "a/b"},        // a DOS root before host names
        {"C:\\a\\b", "a/b"},      // typed with backslashes: separators
        {"C:x\\y", "work/x\\y"},  // only the literal name exists
        {"C:\\new\\dir", "new/dir"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(disk->resolve(c.path, info)) << c.path;
        EXPECT_EQ(info.host, t.path("c/") + c.host) << c.path;
    }
}

TEST_F(DiskFixture, DisplayPathShowsHostPaths) {
    // "C:" with nothing after it names the drive itself and shows its letter beside the root; a
    // path on the drive shows the host path with ".." folded away.
    EXPECT_EQ(disk->display_path("C:"), "C: " + t.path("c"));
    EXPECT_EQ(disk->display_path("C:/"), t.path("c"));
    EXPECT_EQ(disk->display_path("C:/work/src"), t.path("c/work/src"));
    EXPECT_EQ(disk->display_path("D:/data"), t.path("d/data"));
    EXPECT_EQ(disk->display_path("C:/work/../tools"), t.path("c/tools"));
    // An unmapped letter comes back exactly as given.
    EXPECT_EQ(disk->display_path("Q:/x"), "Q:/x");

    // A drive rooted at "/" must not produce a doubled slash when the rest of the path is joined
    // on.
    HostDisk r(DriveMap({{'C', "/", DriveKind::local}}), "/");
    EXPECT_EQ(r.display_path("C:"), "C: /");
    EXPECT_EQ(r.display_path("C:/home/me"), "/home/me");
    EXPECT_EQ(r.display_path("C:/"), "/");
}

TEST_F(DiskFixture, FindListsEntriesByAttributesAndMask) {
    t.file("c/work/readme.txt");
    t.file("c/work/.profile");
    t.dir("c/work/.git");
    t.file("c/work/Makefile");
    ::symlink(t.path("c/tools").c_str(), t.path("c/work/tools-link").c_str());
    ::symlink("readme.txt", t.path("c/work/file-link").c_str());
    ::mkfifo(t.path("c/work/pipe").c_str(), 0600);

    struct Case {
        const char* path;
        int attributes;
        int result;
        std::vector<std::string> expected;
    };
    // With attributes 0 only plain files are listed; names starting with a dot count as hidden,
    // and the two symbolic links and the pipe appear in no list, whatever the attributes. Masks
    // match without regard to case.
    const std::vector<Case> cases = {
        {"C:/work/*.*", 0, 0, {"Makefile", "readme.txt"}},
        {"C:/work/*.*", ATTR_DIRECTORY, 0, {"Makefile", "readme.txt", "src"}},
        {"C:/work/*.*", ATTR_DIRECTORY | ATTR_HIDDEN, 0, {".git", ".profile", "Makefile", "readme.txt", "src"}},
        {"*.*", ATTR_DIRECTORY, 0, {"Makefile", "readme.txt", "src"}},  // the current directory
        {"C:/work/*.TXT", 0, 0, {"readme.txt"}},
        {"C:/work/MAKEFILE.*", 0, 0, {"Makefile"}},
        {"C:/work/r?adme.*", 0, 0, {"readme.txt"}},
        {"C:/work/*.c", 0, DOS_NO_MORE_FILES, {}},
        {"C:/work/absent", 0, DOS_FILE_NOT_FOUND, {}},
        {"C:/missing/*.*", 0, DOS_PATH_NOT_FOUND, {}},
        {"C:/work/src/*.*", ATTR_DIRECTORY, DOS_NO_MORE_FILES, {}},  // no "." or ".."
    };
    // A search in an existing directory that matches nothing gives DOS_NO_MORE_FILES, while
    // "absent", which has no wildcard, gives DOS_FILE_NOT_FOUND.
    for (const Case& c : cases) {
        int rc = -1;
        EXPECT_EQ(names(c.path, c.attributes, &rc), c.expected) << c.path;
        EXPECT_EQ(rc, c.result) << c.path;
    }
    EXPECT_EQ(disk->find_next(), DOS_NO_MORE_FILES);  // stays at the end
}

TEST_F(DiskFixture, FindRecordsKeepTheirOwnPlace) {
    for (const char* n : {"a", "b", "c"}) t.dir(std::string("c/tools/") + n);
    for (const char* n : {"x", "y"}) t.dir(std::string("c/work/src/") + n);
    FindData outer, inner;
    std::vector<std::string> seen;
    disk->set_transfer_area(&outer);
    // The outer search starts in the outer record, and its place in C:/tools must survive the
    // inner searches that start over through another record.
    int rc = disk->find_first("C:/tools/*.*", ATTR_DIRECTORY);
    while (rc == 0) {
        seen.push_back(outer.name);
        // A nested listing through another record does not disturb the outer one.
        disk->set_transfer_area(&inner);
        int r2 = disk->find_first("C:/work/src/*.*", ATTR_DIRECTORY);
        int count = 0;
        while (r2 == 0) {
            ++count;
            r2 = disk->find_next();
        }
        EXPECT_EQ(count, 2);
        // Pointing back to the outer record before find_next is what resumes the outer listing,
        // because find_next continues whichever record is current.
        disk->set_transfer_area(&outer);
        rc = disk->find_next();
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(rc, DOS_NO_MORE_FILES);

    // A record never used for a search has nothing to continue.
    FindData blank;
    disk->set_transfer_area(&blank);
    EXPECT_EQ(disk->find_next(), DOS_NO_MORE_FILES);
}

TEST_F(DiskFixture, RecordsCarryAttributesAndClampedDates) {
    t.dir("c/dates/old");
    t.dir("c/dates/normal");
    t.dir("c/dates/future");
    t.dir("c/dates/.hidden");
    t.dir("c/dates/locked");
    t.file("c/dates/file.txt", "12345");
    // The tree's touch sets modification times; 1975 lies before the first date the packing can
    // hold and 2200 after the last, so both must be clamped.
    t.touch("c/dates/old", 1975, 6, 1);
    t.touch("c/dates/normal", 1994, 1, 1, 13, 45, 30);
    t.touch("c/dates/future", 2200, 1, 1);
    ::chmod(t.path("c/dates/locked").c_str(), 0555);
    // Keyed by name because the listing order is not fixed.
    std::map<std::string, FindData> got;
    int rc = disk->find_first("C:/dates/*.*", ATTR_DIRECTORY | ATTR_HIDDEN);
    while (rc == 0) {
        got[record.name] = record;
        rc = disk->find_next();
    }
    // Six entries: five directories, including the dot-named one that ATTR_HIDDEN lets through,
    // and file.txt.
    ASSERT_EQ(got.size(), 6u);
    // A date before 1980 becomes 1 January 1980 at midnight, the lowest value the packing can
    // hold.
    EXPECT_EQ(got["old"].date, dos_date(1980, 1, 1));
    EXPECT_EQ(got["old"].time, 0);
    EXPECT_EQ(got["normal"].date, dos_date(1994, 1, 1));
    EXPECT_EQ(got["normal"].time, dos_time(13, 45, 30));
    // A date past the range becomes 31 December 2107, the highest year the seven year bits allow:
    // (127 << 9) | (12 << 5) | 31 = 65439.
    EXPECT_EQ(got["future"].date, dos_date(2107, 12, 31));
    EXPECT_EQ(got["normal"].attrib, ATTR_DIRECTORY);
    EXPECT_EQ(got[".hidden"].attrib, ATTR_DIRECTORY | ATTR_HIDDEN);
    // The 0555 mode, which has no write bits, is reported as ATTR_READ_ONLY.
    EXPECT_EQ(got["locked"].attrib, ATTR_DIRECTORY | ATTR_READ_ONLY);
    EXPECT_EQ(got["file.txt"].attrib, 0);
    EXPECT_EQ(got["file.txt"].size, 5u);

    int a = -1;
    EXPECT_EQ(disk->get_attributes("C:/dates/locked", a), 0);
    EXPECT_EQ(a, ATTR_DIRECTORY | ATTR_READ_ONLY);
    // Setting and then clearing ATTR_READ_ONLY round-trips through get_attributes.
    EXPECT_EQ(disk->set_attributes("C:/dates/file.txt", ATTR_READ_ONLY), 0);
    EXPECT_EQ(disk->get_attributes("C:/dates/file.txt", a), 0);
    EXPECT_EQ(a, ATTR_READ_ONLY);
    EXPECT_EQ(disk->set_attributes("C:/dates/file.txt", 0), 0);
    EXPECT_EQ(disk->get_attributes("C:/dates/file.txt", a), 0);
    EXPECT_EQ(a, 0);
    // A missing name in an existing directory and a name in a missing directory give different
    // codes.
    EXPECT_EQ(disk->get_attributes("C:/dates/none", a), DOS_FILE_NOT_FOUND);
    EXPECT_EQ(disk->get_attributes("C:/nodir/none", a), DOS_PATH_NOT_FOUND);
}

TEST_F(DiskFixture, FilesThroughHandles) {
    int h = -1;
    // create opens the new file for both writing and reading, which the read after the seek relies
    // on.
    ASSERT_EQ(disk->create("C:/work/out.lst", 0, h), 0);
    std::size_t done = 0;
    EXPECT_EQ(disk->write(h, "hello world", 11, done), 0);
    EXPECT_EQ(done, 11u);
    int64_t pos = -1;
    // Origin 0 counts from the start and origin 2 from the end, and pos receives the new offset.
    EXPECT_EQ(disk->seek(h, 6, 0, pos), 0);
    EXPECT_EQ(pos, 6);
    char buf[16] = {};
    // Asking for 16 bytes at offset 6 of an 11-byte file returns the 5 that are left, with done
    // holding that count.
    EXPECT_EQ(disk->read(h, buf, sizeof buf, done), 0);
    EXPECT_EQ(std::string(buf, done), "world");
    EXPECT_EQ(disk->seek(h, 0, 2, pos), 0);
    EXPECT_EQ(pos, 11);
    int info = -1;
    EXPECT_EQ(disk->device_info(h, info), 0);
    // The 0x80 bit stays clear for a handle to a disk file.
    EXPECT_EQ(info & 0x80, 0);
    int copy = -1;
    // duplicate gives a new handle number, which must be closed on its own.
    EXPECT_EQ(disk->duplicate(h, copy), 0);
    EXPECT_NE(copy, h);
    EXPECT_EQ(disk->close(copy), 0);
    EXPECT_EQ(disk->close(h), 0);
    // A closed handle is refused by close and by read alike.
    EXPECT_EQ(disk->close(h), DOS_INVALID_HANDLE);
    EXPECT_EQ(disk->read(h, buf, 1, done), DOS_INVALID_HANDLE);

    // Relative to the current directory (c/work), opened for reading only.
    ASSERT_EQ(disk->open("out.lst", 0, h), 0);
    EXPECT_EQ(disk->read(h, buf, 5, done), 0);
    EXPECT_EQ(std::string(buf, done), "hello");
    // Mode 0 opens for reading only, so a write is refused.
    EXPECT_EQ(disk->write(h, "x", 1, done), DOS_ACCESS_DENIED);
    disk->close(h);

    struct Case {
        const char* path;
        int mode;
        int result;
    };
    const std::vector<Case> failures = {
        {"C:/work/none", 0, DOS_FILE_NOT_FOUND},
        {"C:/none/none", 0, DOS_PATH_NOT_FOUND},
        {"C:/work/src", 0, DOS_ACCESS_DENIED},  // a directory
        {"C:/work/out.lst", 5, DOS_INVALID_ACCESS},
    };
    // Each failure shows the code a path gets: a missing file, a missing directory, a directory,
    // and an access mode open does not accept.
    for (const Case& c : failures) EXPECT_EQ(disk->open(c.path, c.mode, h), c.result) << c.path;

    // create_unique takes the directory in this string and appends the generated name to it in
    // place.
    std::string unique = "C:/work/";
    ASSERT_EQ(disk->create_unique(unique, 0, h), 0);
    disk->close(h);
    std::string second = "C:/work/";
    ASSERT_EQ(disk->create_unique(second, 0, h), 0);
    disk->close(h);
    EXPECT_NE(unique, second);
    EXPECT_EQ(unique.rfind("C:/work/", 0), 0u);
    struct stat st;
    // substr(3) drops "C:/" so that the name can be joined under the tree's c folder.
    EXPECT_EQ(::stat(t.path("c/" + unique.substr(3)).c_str(), &st), 0) << unique;

    EXPECT_EQ(disk->delete_file(unique.c_str()), 0);
    EXPECT_NE(::stat(t.path("c/" + unique.substr(3)).c_str(), &st), 0);
    // Deleting the same file twice gives DOS_FILE_NOT_FOUND, and a directory cannot be deleted as
    // a file.
    EXPECT_EQ(disk->delete_file(unique.c_str()), DOS_FILE_NOT_FOUND);
    EXPECT_EQ(disk->delete_file("C:/work/src"), DOS_ACCESS_DENIED);
}

TEST_F(DiskFixture, MakesAndRemovesDirectories) {
    struct Case {
        const char* operation;
        const char* path;
        int result;
    };
    // Cases run in order on one tree: "C:/new" is made, refused a second time, then removed
    // through a path whose ".." parts fold to C:/new. Removal is refused for a drive's current
    // directory, even one written with "..", and for a drive's root.
    const std::vector<Case> cases = {
        {"make", "C:/new", 0},
        {"make", "C:/new", DOS_ACCESS_DENIED},          // exists
        {"make", "C:/none/new", DOS_PATH_NOT_FOUND},
        {"remove", "C:/work", DOS_CURRENT_DIRECTORY},  // C's current directory
        {"remove", "D:/", DOS_CURRENT_DIRECTORY},      // a drive's root
        {"remove", "C:/work/src/..", DOS_CURRENT_DIRECTORY},
        {"remove", "C:/tools/../work/src/../../new", 0},
        {"remove", "C:/new", DOS_PATH_NOT_FOUND},
        {"make", "C:/tools/full", 0},
        {"make", "C:/tools/full/x", 0},
        {"remove", "C:/tools/full", DOS_ACCESS_DENIED},  // not empty
    };
    for (const Case& c : cases) {
        const bool make = std::strcmp(c.operation, "make") == 0;
        EXPECT_EQ(make ? disk->make_dir(c.path) : disk->remove_dir(c.path), c.result) << c.operation << " " << c.path;
    }
    // The refused removal left the inner directory in place.
    int a = 0;
    EXPECT_EQ(disk->get_attributes("C:/tools/full/x", a), 0);
    EXPECT_EQ(a, ATTR_DIRECTORY);
}

TEST_F(DiskFixture, DriveTestsAnswerFromTheMap) {
    struct Case {
        int number;  // 1 = A
        int removable;
        int attributes_result;
        uint16_t attributes;
        uint16_t cdrom;
    };
    // is_removable takes 1 for A and answers 1 for C and G, 0 for the CD-ROM, and a negated error
    // code for an unmapped or network drive; E and F share 0x1000 in the device attributes while G
    // has 0x8000.
    const std::vector<Case> cases = {
        {1, -DOS_INVALID_DRIVE, DOS_INVALID_DRIVE, 0, 0},  // A: nothing
        {3, 1, 0, 0x0000, 0},                              // C: local
        {5, 0, 0, 0x1000, 1},                              // E: CD-ROM
        {6, -DOS_INVALID_FUNCTION, 0, 0x1000, 0},          // F: network
        {7, 1, 0, 0x8000, 0},                              // G: substituted
    };
    for (const Case& c : cases) {
        EXPECT_EQ(disk->is_removable(c.number), c.removable) << c.number;
        uint16_t attributes = 0xFFFF;
        EXPECT_EQ(disk->device_attributes(c.number, attributes), c.attributes_result) << c.number;
        if (c.attributes_result == 0) {
            EXPECT_EQ(attributes, c.attributes) << c.number;
        }
        uint16_t answer = 0xFFFF, signature = 0;
        // cdrom_drive_check counts from 0, hence number - 1; the signature is filled in for every
        // drive, and only E answers non-zero.
        disk->cdrom_drive_check(c.number - 1, answer, signature);
        EXPECT_EQ(signature, 0xADAD);
        EXPECT_EQ(answer != 0, c.cdrom != 0) << c.number;
    }
    // Turning ignore mode on and then taking the flag shows that none of the queries above raised
    // a critical error.
    disk->set_critical_error_ignore(true);
    EXPECT_FALSE(disk->take_critical_error());
}

TEST_F(DiskFixture, TrustsOnlyPrivateSettingsFiles) {
    t.file("c/good.cfg");
    t.file("c/open.cfg");
    ::chmod(t.path("c/good.cfg").c_str(), 0644);
    ::chmod(t.path("c/open.cfg").c_str(), 0666);
    struct Case {
        std::string path;
        bool trusted;
    };
    // A file others can write to is refused, as are a directory and a missing file; a host path is
    // accepted just as a drive path is.
    const std::vector<Case> cases = {
        {"C:/good.cfg", true},
        {t.path("c/good.cfg"), true},
        {"C:/open.cfg", false},
        {"C:/work", false},
        {"C:/none.cfg", false},
    };
    for (const Case& c : cases) {
        std::string reason;
        EXPECT_EQ(disk->settings_file_trusted(c.path.c_str(), reason), c.trusted) << c.path;
        // reason is filled in exactly when the file is refused.
        EXPECT_EQ(reason.empty(), c.trusted) << c.path;
    }
}

TEST(HostMask, MatchesLikeDos) {
    struct Case {
        const char* name;
        const char* mask;
        bool match;
    };
    // Matching ignores case; "WORK.*" also matches "work" with no extension, "*.*" takes names
    // with several dots, "*" matches the empty name, and "?" needs exactly one character.
    const std::vector<Case> cases = {
        {"anything", "*.*", true},   {"a.b.c", "*.*", true},     {"MOL.CFG", "mol.cfg", true},
        {"mol.cfg", "MOL.CFG", true}, {"mol.cfgx", "MOL.CFG", false}, {"work", "WORK.*", true},
        {"work.old", "WORK.*", true}, {"works", "WORK.*", false}, {"abc", "a?c", true},
        {"ac", "a?c", false},         {"x.tar.gz", "*.gz", true},  {"", "*", true},
    };
    for (const Case& c : cases) EXPECT_EQ(host_mask_match(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;
}

}  // namespace
}  // namespace kav
