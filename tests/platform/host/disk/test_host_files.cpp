// Writing files on the host disk: only a regular file or a new one, never
// through a link, never into a FIFO or device and never blocking; failures
// carry the system's reason. A current directory outside every drive is where
// the program's own files are looked for and written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_tree.h"
#include "platform/host/disk/host_disk.h"
#include "platform/host/disk/host_files.h"

namespace kav::test {
namespace {

namespace fs = std::filesystem;

std::string content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct WriteFixture : ::testing::Test {
    void SetUp() override {
        ASSERT_FALSE(t.root().empty());
        t.dir("c");
        t.dir("outside");
    }
    HostDisk disk() { return HostDisk(DriveMap({{'C', t.path("c"), DriveKind::local}}), t.path("c")); }
    TempTree t;
};

enum class Made { nothing, regular, link_to_file, dangling_link, fifo, directory };

void make(const TempTree& t, Made kind) {
    const std::string name = t.path("c/OUT.LST"), target = t.path("outside/target");
    switch (kind) {
        case Made::nothing: break;
        case Made::regular: t.file("c/OUT.LST", "old content"); break;
        case Made::link_to_file:
            t.file("outside/target", "keep");
            ASSERT_EQ(::symlink(target.c_str(), name.c_str()), 0);
            break;
        case Made::dangling_link: ASSERT_EQ(::symlink(target.c_str(), name.c_str()), 0); break;
        case Made::fifo: ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0); break;
        case Made::directory: t.dir("c/OUT.LST"); break;
    }
}

// Create (empty or make) and open for writing, over whatever is in the name's
// place. Refusals are "access denied" with the reason; a missing file is "file
// not found" to open and a new file to create. A link is refused by the open
// alone, as one swapped in just before it would be: nothing looked at earlier
// stands in for it.
TEST_F(WriteFixture, CreateAndOpenForWritingTakeOnlyARegularFile) {
    struct Case {
        Made kind;
        bool create;
        int error;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {Made::nothing, true, DOS_OK, ""},
        {Made::regular, true, DOS_OK, ""},
        {Made::nothing, false, DOS_FILE_NOT_FOUND, "No such file or directory"},
        {Made::regular, false, DOS_OK, ""},
        {Made::link_to_file, true, DOS_ACCESS_DENIED, "it is a symbolic link"},
        {Made::link_to_file, false, DOS_ACCESS_DENIED, "it is a symbolic link"},
        {Made::dangling_link, true, DOS_ACCESS_DENIED, "it is a symbolic link"},
        {Made::dangling_link, false, DOS_ACCESS_DENIED, "it is a symbolic link"},
        {Made::fifo, true, DOS_ACCESS_DENIED, "it is a FIFO, not a regular file"},
        {Made::fifo, false, DOS_ACCESS_DENIED, "it is a FIFO, not a regular file"},
        {Made::directory, true, DOS_ACCESS_DENIED, "it is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.kind)) + (c.create ? " create" : " open"));
        std::error_code ec;
        fs::remove_all(t.path("c/OUT.LST"), ec);
        fs::remove_all(t.path("outside/target"), ec);
        make(t, c.kind);
        HostDisk d = disk();
        int handle = -1;
        const int rc = c.create ? d.create("C:/OUT.LST", 0, handle) : d.open("C:/OUT.LST", 1, handle);
        EXPECT_EQ(rc, c.error);
        EXPECT_EQ(d.error_reason(), c.reason);
        if (rc == DOS_OK) {
            std::size_t done = 0;
            EXPECT_EQ(d.write(handle, "new", 3, done), DOS_OK);
            d.close(handle);
            EXPECT_EQ(content(t.path("c/OUT.LST")), c.create ? "new" : "new content");
        } else {
            EXPECT_EQ(handle, -1);
        }
        // Nothing outside is made or changed.
        if (c.kind == Made::link_to_file) {
            EXPECT_EQ(content(t.path("outside/target")), "keep");
        }
        if (c.kind == Made::dangling_link) {
            EXPECT_FALSE(fs::exists(t.path("outside/target")));
        }
    }
}

// A FIFO that someone reads from is refused just the same (opening it does not
// block, and nothing is written into it).
TEST_F(WriteFixture, FifoWithAReaderIsRefused) {
    make(t, Made::fifo);
    const int reader = ::open(t.path("c/OUT.LST").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::string reason;
    EXPECT_EQ(open_regular_for_writing(t.path("c/OUT.LST").c_str(), O_WRONLY, true, 0600, reason), -1);
    EXPECT_EQ(reason, "it is a FIFO, not a regular file");
    char byte;
    EXPECT_LE(::read(reader, &byte, 1), 0);
    ::close(reader);
}

// A failed write says the system's reason: a full disk is named as such.
TEST_F(WriteFixture, FailedWriteCarriesTheSystemsReason) {
    const int full = ::open("/dev/full", O_WRONLY);
    if (full < 0) GTEST_SKIP() << "this system has no /dev/full";
    HostDisk d = disk();
    std::size_t done = 0;
    EXPECT_EQ(d.write(full, "x", 1, done), DOS_ACCESS_DENIED);
    EXPECT_EQ(d.error_reason(), "No space left on device");
    ::close(full);
    // The next successful call leaves no stale reason behind.
    int handle = -1;
    ASSERT_EQ(d.create("C:/OUT.LST", 0, handle), DOS_OK);
    EXPECT_EQ(d.error_reason(), "");
    d.close(handle);
}

// The current directory outside every drive is kept as the place of the
// program's own files; on a drive there is none (that drive's current
// directory serves).
TEST_F(WriteFixture, CurrentDirectoryOutsideTheDrivesIsKept) {
    struct Case {
        std::string cwd;
        std::string outside;
    };
    const std::vector<Case> cases = {
        {t.path("outside"), t.path("outside")},
        {t.path("c"), ""},
        {t.path("c/deeper"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cwd);
        HostDisk d(DriveMap({{'C', t.path("c"), DriveKind::local}}), c.cwd);
        EXPECT_EQ(d.outside_directory(), c.outside);
        EXPECT_EQ(d.current_drive(), 2);
    }
}

}  // namespace
}  // namespace kav::test
