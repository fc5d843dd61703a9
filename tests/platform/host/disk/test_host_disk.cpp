// The disk services on real temporary trees, in drive form: drives, path
// resolution and directories.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "host_disk_fixture.h"

namespace kav {
namespace {

using test::DiskFixture;

TEST_F(DiskFixture, StartsInTheDriveHoldingTheWorkingDirectory) {
    EXPECT_EQ(disk->current_drive(), 2);
    EXPECT_EQ(cwd(0), "work");
    EXPECT_EQ(cwd(3), "work");
    EXPECT_EQ(cwd(4), "");
    std::string out;
    EXPECT_EQ(disk->get_current_dir(26, out), DOS_INVALID_DRIVE);  // Z not mapped

    // The deepest root wins: the substituted drive G is c/tools itself.
    t.dir("c/tools/deep");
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
    EXPECT_EQ(disk->select_drive(3), 26);
    EXPECT_EQ(disk->current_drive(), 3);
    EXPECT_EQ(disk->select_drive(25), 26);  // Z is not mapped: nothing changes
    EXPECT_EQ(disk->current_drive(), 3);
    EXPECT_EQ(cwd(0), "data");
}

TEST_F(DiskFixture, PathsWithoutADriveBeginningWithSlashAreHostPaths) {
    t.file("c/work/MOL.CFG", "cfg");
    HostPathInfo info;
    ASSERT_TRUE(disk->resolve(t.path("c/work/../work/MOL.CFG").c_str(), info));
    EXPECT_EQ(info.host, t.path("c/work/MOL.CFG"));
    EXPECT_EQ(info.drive, 2);
    EXPECT_EQ(info.relative, "work/MOL.CFG");
    EXPECT_EQ(disk->drive_form(info), "C:/work/MOL.CFG");
    int h = -1;
    ASSERT_EQ(disk->open(t.path("c/work/MOL.CFG").c_str(), 0, h), 0);
    disk->close(h);

    ASSERT_TRUE(disk->resolve(t.path("outside").c_str(), info));  // in no drive
    EXPECT_EQ(info.drive, -1);
    EXPECT_EQ(info.host, t.path("outside"));
    t.dir("outside");
    int a = 0;
    EXPECT_EQ(disk->get_attributes(t.path("outside").c_str(), a), 0);
    EXPECT_EQ(a, ATTR_DIRECTORY);
    EXPECT_EQ(disk->change_dir(t.path("outside").c_str()), DOS_PATH_NOT_FOUND);  // no drive to hold it
    EXPECT_EQ(disk->change_dir(t.path("c/tools").c_str()), 0);                   // G's root (deepest)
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

TEST_F(DiskFixture, MakesAndRemovesDirectories) {
    struct Case {
        const char* operation;
        const char* path;
        int result;
    };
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
        disk->cdrom_drive_check(c.number - 1, answer, signature);
        EXPECT_EQ(signature, 0xADAD);
        EXPECT_EQ(answer != 0, c.cdrom != 0) << c.number;
    }
    disk->set_critical_error_ignore(true);
    EXPECT_FALSE(disk->take_critical_error());
}

}  // namespace
}  // namespace kav
