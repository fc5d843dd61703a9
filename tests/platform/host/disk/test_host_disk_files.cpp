// Files through handles on the host.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "host_disk_fixture.h"

namespace kav {
namespace {

using test::DiskFixture;

TEST_F(DiskFixture, FilesThroughHandles) {
    int h = -1;
    // The handle from create can both read and write: the seek and read below get "world" back
    // through it.
    ASSERT_EQ(disk->create("C:/work/out.lst", 0, h), 0);
    std::size_t done = 0;
    EXPECT_EQ(disk->write(h, "hello world", 11, done), 0);
    EXPECT_EQ(done, 11u);
    int64_t pos = -1;
    // The third argument picks the origin, 0 for the start and 2 for the end. Seeking 0 from the
    // end therefore reports the size, 11.
    EXPECT_EQ(disk->seek(h, 6, 0, pos), 0);
    EXPECT_EQ(pos, 6);
    char buf[16] = {};
    EXPECT_EQ(disk->read(h, buf, sizeof buf, done), 0);
    EXPECT_EQ(std::string(buf, done), "world");
    EXPECT_EQ(disk->seek(h, 0, 2, pos), 0);
    EXPECT_EQ(pos, 11);
    int info = -1;
    EXPECT_EQ(disk->device_info(h, info), 0);
    // Bit 0x80 clear marks the handle as a file rather than a device.
    EXPECT_EQ(info & 0x80, 0);
    int copy = -1;
    EXPECT_EQ(disk->duplicate(h, copy), 0);
    EXPECT_NE(copy, h);
    EXPECT_EQ(disk->close(copy), 0);
    EXPECT_EQ(disk->close(h), 0);
    // Once closed, the handle number is invalid for a second close and for reads alike.
    EXPECT_EQ(disk->close(h), DOS_INVALID_HANDLE);
    EXPECT_EQ(disk->read(h, buf, 1, done), DOS_INVALID_HANDLE);

    // Relative to the current directory (c/work), opened for reading only.
    ASSERT_EQ(disk->open("out.lst", 0, h), 0);
    EXPECT_EQ(disk->read(h, buf, 5, done), 0);
    EXPECT_EQ(std::string(buf, done), "hello");
    // Mode 0 opens the file for reading only, so a write is refused.
    EXPECT_EQ(disk->write(h, "x", 1, done), DOS_ACCESS_DENIED);
    disk->close(h);

    struct Case {
        const char* path;
        int mode;
        int result;
    };
    // A directory opened as a file gives access denied, not file not found. Mode 5 is refused as
    // an invalid access mode.
    const std::vector<Case> failures = {
        {"C:/work/none", 0, DOS_FILE_NOT_FOUND},
        {"C:/none/none", 0, DOS_PATH_NOT_FOUND},
        {"C:/work/src", 0, DOS_ACCESS_DENIED},  // a directory
        {"C:/work/out.lst", 5, DOS_INVALID_ACCESS},
    };
    for (const Case& c : failures) EXPECT_EQ(disk->open(c.path, c.mode, h), c.result) << c.path;

    std::string unique = "C:/work/";
    // create_unique takes a directory in drive form and appends the new file's name to the same
    // string. Two calls give different names, both under C:/work/.
    ASSERT_EQ(disk->create_unique(unique, 0, h), 0);
    disk->close(h);
    std::string second = "C:/work/";
    ASSERT_EQ(disk->create_unique(second, 0, h), 0);
    disk->close(h);
    EXPECT_NE(unique, second);
    EXPECT_EQ(unique.rfind("C:/work/", 0), 0u);
    struct stat st;
    // substr(3) drops "C:/", and C's root is the tree's c folder, so the name maps below "c/".
    EXPECT_EQ(::stat(t.path("c/" + unique.substr(3)).c_str(), &st), 0) << unique;

    EXPECT_EQ(disk->delete_file(unique.c_str()), 0);
    EXPECT_NE(::stat(t.path("c/" + unique.substr(3)).c_str(), &st), 0);
    EXPECT_EQ(disk->delete_file(unique.c_str()), DOS_FILE_NOT_FOUND);
    // Deleting a directory as a file is refused rather than reported as missing.
    EXPECT_EQ(disk->delete_file("C:/work/src"), DOS_ACCESS_DENIED);
}

}  // namespace
}  // namespace kav
