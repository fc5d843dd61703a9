// DOS handles on the simulated PC: the predefined handles, the 20-entry job file
// table over the shared system file table, duplication, device information,
// reads, writes and seeks, a full disk and injected open failures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/pc/pc_machine.h"

namespace kav {
namespace {

// Reports a failed open but still returns the handle, which is then -1.
int open_ok(PcDisk& disk, const char* path, int mode) {
    int handle = -1;
    EXPECT_EQ(disk.open(path, mode, handle), 0) << path;
    return handle;
}

// Reads until a read gives zero bytes. chunk must not exceed the 64-byte buffer.
std::string read_all(PcDisk& disk, int handle, std::size_t chunk = 64) {
    std::string out;
    char buffer[64];
    for (;;) {
        std::size_t done = 0;
        EXPECT_EQ(disk.read(handle, buffer, chunk, done), 0);
        if (done == 0) break;
        out.append(buffer, done);
    }
    return out;
}

// Handles 0 to 4 are predefined. Handle 0 is a device only while standard input is one, while
// handles 1 to 4 report bit 0x80 either way.
TEST(PcHandles, PredefinedHandlesAndDeviceInformation) {
    struct Case {
        int handle;
        bool stdin_device;
        bool device;
    };
    const Case cases[] = {
        {0, true, true}, {0, false, false}, {1, true, true}, {1, false, true},
        {2, false, true}, {3, true, true}, {4, true, true},
    };
    for (const Case& c : cases) {
        PcMachine m;
        m.stdin_device(c.stdin_device);
        int info = -1;
        ASSERT_EQ(m.disk().device_info(c.handle, info), 0) << c.handle;
        EXPECT_EQ((info & 0x80) != 0, c.device) << "handle " << c.handle << " stdin device " << c.stdin_device;
    }
    PcMachine m;
    m.file("C:\\F.TXT", "x");
    int h = open_ok(m.disk(), "C:\\F.TXT", 0);
    // Handles 0 to 4 are taken, so the first file gets 5.
    EXPECT_EQ(h, 5);  // the first handle after the five predefined ones
    int info = -1;
    ASSERT_EQ(m.disk().device_info(h, info), 0);
    EXPECT_EQ(info & 0x80, 0);
    // The low six bits hold the drive counted from 0, where 2 is C:.
    EXPECT_EQ(info & 0x3F, 2);  // drive C
    // h + 1 was never opened, and -1 is out of range.
    EXPECT_EQ(m.disk().device_info(h + 1, info), DOS_INVALID_HANDLE);
    EXPECT_EQ(m.disk().device_info(-1, info), DOS_INVALID_HANDLE);
    // Output handles reach the console; standard input reads its lines.
    std::size_t done = 0;
    EXPECT_EQ(m.disk().write(1, "out", 3, done), 0);
    EXPECT_EQ(m.disk().write(2, "err", 3, done), 0);
    // Handles 1 and 2 both write to the console, in call order.
    EXPECT_EQ(m.console_text(), "outerr");
    m.stdin_line("typed");
    char buffer[32] = {};
    EXPECT_EQ(m.disk().read(0, buffer, sizeof buffer, done), 0);
    // A line read from a keyboard-like standard input comes back with "\n" added.
    EXPECT_EQ(std::string(buffer, done), "typed\n");
}

// Reads continue until one returns nothing. For example, with count 3 the redirected text
// "one\ntwo\n" splits as "one", "\ntw", "o\n" and then "".
TEST(PcHandles, StandardInputReads) {
    struct Case {
        bool device;
        std::size_t count;
        std::vector<std::string> reads;
    };
    // The keyboard gives one line per read; a redirected file what was asked for.
    const Case cases[] = {
        {true, 32, {"one\n", "two\n", ""}},
        {false, 32, {"one\ntwo\n", ""}},
        {false, 3, {"one", "\ntw", "o\n", ""}},
    };
    for (const Case& c : cases) {
        PcMachine m;
        m.stdin_device(c.device).stdin_line("one").stdin_line("two");
        std::vector<std::string> reads;
        for (std::size_t i = 0; i < c.reads.size(); ++i) {
            char buffer[32];
            // done starts at 99, so a read that does not set it would show.
            std::size_t done = 99;
            EXPECT_EQ(m.disk().read(0, buffer, c.count, done), 0);
            reads.emplace_back(buffer, done);
        }
        EXPECT_EQ(reads, c.reads) << c.device << " " << c.count;
    }
}

// whence is 0 from the start, 1 from the current position and 2 from the end. After reading 4, +2
// gives 6, and -3 from the end of 10 gives 7.
TEST(PcHandles, ReadWriteSeek) {
    PcMachine m;
    m.file("C:\\DATA.BIN", "0123456789");
    PcDisk& disk = m.disk();
    int h = open_ok(disk, "C:\\DATA.BIN", 2);
    char buffer[8] = {};
    std::size_t done = 0;
    ASSERT_EQ(disk.read(h, buffer, 4, done), 0);
    EXPECT_EQ(std::string(buffer, done), "0123");
    int64_t position = -1;
    struct Seek {
        int64_t offset;
        int whence;
        int error;
        int64_t position;
    };
    const Seek seeks[] = {
        {2, 1, 0, 6},   // from the current position
        {-3, 2, 0, 7},  // from the end
        {1, 0, 0, 1},   // from the start
        {-5, 0, DOS_INVALID_FUNCTION, 1},  // before the start: refused, position kept
        {0, 3, DOS_INVALID_FUNCTION, 1},
        {14, 0, 0, 14},  // past the end is allowed
    };
    // A seek of 0 from the current position reads back where the handle is, so failed seeks can be
    // shown to keep the position.
    for (const Seek& s : seeks) {
        EXPECT_EQ(disk.seek(h, s.offset, s.whence, position), s.error) << s.offset << "/" << s.whence;
        int64_t now = -1;
        ASSERT_EQ(disk.seek(h, 0, 1, now), 0);
        EXPECT_EQ(now, s.position) << s.offset << "/" << s.whence;
    }
    // A write past the end fills the gap with zeros.
    ASSERT_EQ(disk.write(h, "AB", 2, done), 0);
    EXPECT_EQ(done, 2u);
    EXPECT_EQ(m.contents("C:\\DATA.BIN"), std::string("0123456789\0\0\0\0AB", 16));
    // A write of nothing cuts the file at the position.
    ASSERT_EQ(disk.seek(h, 3, 0, position), 0);
    // A count of 0 truncates the file at the position, 3 here.
    ASSERT_EQ(disk.write(h, "", 0, done), 0);
    EXPECT_EQ(m.contents("C:\\DATA.BIN"), "012");
    ASSERT_EQ(disk.close(h), 0);
    // After close the handle is free, so closing it again is invalid.
    EXPECT_EQ(disk.close(h), DOS_INVALID_HANDLE);
}

// Mode 0 reads, mode 1 writes, mode 2 does both, and mode 3 is invalid. A read-only file refuses
// any mode that writes, and a directory cannot be opened.
TEST(PcHandles, AccessModes) {
    struct Case {
        const char* path;
        int mode;
        int open_error;
        int read_error;
        int write_error;
    };
    const Case cases[] = {
        {"C:\\F.TXT", 0, 0, 0, DOS_ACCESS_DENIED},
        {"C:\\F.TXT", 1, 0, DOS_ACCESS_DENIED, 0},
        {"C:\\F.TXT", 2, 0, 0, 0},
        {"C:\\F.TXT", 3, DOS_INVALID_ACCESS, 0, 0},
        {"C:\\RO.TXT", 0, 0, 0, DOS_ACCESS_DENIED},
        {"C:\\RO.TXT", 1, DOS_ACCESS_DENIED, 0, 0},
        {"C:\\RO.TXT", 2, DOS_ACCESS_DENIED, 0, 0},
        {"C:\\DIR", 0, DOS_ACCESS_DENIED, 0, 0},
        {"C:\\NONE.TXT", 0, DOS_FILE_NOT_FOUND, 0, 0},
        {"C:\\NODIR\\F.TXT", 0, DOS_PATH_NOT_FOUND, 0, 0},
        {"C:\\LOCKED.TXT", 0, DOS_SHARING_VIOLATION, 0, 0},
    };
    for (const Case& c : cases) {
        PcMachine m;
        m.file("C:\\F.TXT", "abc").file("C:\\RO.TXT", "abc", ATTR_READ_ONLY).dir("C:\\DIR")
            .file("C:\\LOCKED.TXT", "abc");
        // fail_open makes open on that path fail with the given error.
        m.disk().fail_open("C:\\LOCKED.TXT", DOS_SHARING_VIOLATION);
        int handle = -1;
        EXPECT_EQ(m.disk().open(c.path, c.mode, handle), c.open_error) << c.path << " mode " << c.mode;
        // A failed open must leave no open file behind.
        if (c.open_error) {
            EXPECT_EQ(m.disk().open_files(), 0);
            continue;
        }
        char buffer[4];
        std::size_t done = 0;
        EXPECT_EQ(m.disk().read(handle, buffer, 1, done), c.read_error) << c.path << " mode " << c.mode;
        EXPECT_EQ(m.disk().write(handle, "z", 1, done), c.write_error) << c.path << " mode " << c.mode;
    }
}

// create empties an existing file and refuses read-only files and directories. A new file gets the
// given attributes plus archive.
TEST(PcHandles, CreateTruncatesAndRefusesReadOnly) {
    PcMachine m;
    m.file("C:\\OLD.TXT", "old contents").file("C:\\RO.TXT", "keep", ATTR_READ_ONLY).dir("C:\\DIR");
    PcDisk& disk = m.disk();
    int h = -1;
    ASSERT_EQ(disk.create("C:\\OLD.TXT", 0, h), 0);
    EXPECT_EQ(m.contents("C:\\OLD.TXT"), "");
    std::size_t done = 0;
    ASSERT_EQ(disk.write(h, "new", 3, done), 0);
    ASSERT_EQ(disk.close(h), 0);
    EXPECT_EQ(m.contents("C:\\OLD.TXT"), "new");
    EXPECT_EQ(disk.create("C:\\RO.TXT", 0, h), DOS_ACCESS_DENIED);
    EXPECT_EQ(m.contents("C:\\RO.TXT"), "keep");
    EXPECT_EQ(disk.create("C:\\DIR", 0, h), DOS_ACCESS_DENIED);
    EXPECT_EQ(disk.create("C:\\NODIR\\X", 0, h), DOS_PATH_NOT_FOUND);
    ASSERT_EQ(disk.create("c:\\new.lst", ATTR_HIDDEN, h), 0);
    EXPECT_EQ(m.attributes("C:\\NEW.LST"), ATTR_HIDDEN | ATTR_ARCHIVE);
    EXPECT_EQ(disk.close(h), 0);
}

// duplicate takes the lowest free handle and shares one system entry, counted by sft_references.
// Reads through either handle move one position.
TEST(PcHandles, DuplicatesShareThePosition) {
    PcMachine m;
    m.file("C:\\F.TXT", "abcdef");
    PcDisk& disk = m.disk();
    int h = open_ok(disk, "C:\\F.TXT", 0);
    int copy = -1;
    ASSERT_EQ(disk.duplicate(h, copy), 0);
    EXPECT_EQ(copy, h + 1);
    EXPECT_EQ(disk.sft_references(h), 2);
    char c;
    std::size_t done = 0;
    ASSERT_EQ(disk.read(h, &c, 1, done), 0);
    ASSERT_EQ(disk.read(copy, &c, 1, done), 0);
    EXPECT_EQ(c, 'b');  // one file position for both handles
    ASSERT_EQ(disk.close(h), 0);
    // Closing one of the two handles only drops the count; the file stays open for the copy.
    EXPECT_EQ(disk.sft_references(copy), 1);
    EXPECT_EQ(read_all(disk, copy), "cdef");
    EXPECT_EQ(disk.duplicate(h, copy), DOS_INVALID_HANDLE);
}

// At the start, handles 1 and 2 share one console entry.
TEST(PcHandles, ForceDuplicateRedirectsStandardOutput) {
    PcMachine m;
    PcDisk& disk = m.disk();
    int file = -1;
    ASSERT_EQ(disk.create("C:\\OUT.TXT", 0, file), 0);
    int saved = -1;
    ASSERT_EQ(disk.duplicate(1, saved), 0);
    EXPECT_EQ(disk.sft_references(1), 3);  // handles 1, 2 and the saved copy
    // force_duplicate points handle 1 at the file's entry and drops one reference from the console
    // entry.
    ASSERT_EQ(disk.force_duplicate(file, 1), 0);
    EXPECT_EQ(disk.sft_references(2), 2);  // the console lost handle 1
    std::size_t done = 0;
    ASSERT_EQ(disk.write(1, "to file", 7, done), 0);
    // Pointing handle 1 back at the saved entry and closing saved leaves the file referenced only
    // by file, so closing that closes everything.
    ASSERT_EQ(disk.force_duplicate(saved, 1), 0);
    ASSERT_EQ(disk.close(saved), 0);
    ASSERT_EQ(disk.write(1, "to screen", 9, done), 0);
    ASSERT_EQ(disk.close(file), 0);
    EXPECT_EQ(m.contents("C:\\OUT.TXT"), "to file");
    EXPECT_EQ(m.console_text(), "to screen");
    EXPECT_EQ(disk.open_files(), 0);
    // 20 is past the table and 19 was never opened.
    EXPECT_EQ(disk.force_duplicate(1, 20), DOS_INVALID_HANDLE);
    EXPECT_EQ(disk.force_duplicate(19, 1), DOS_INVALID_HANDLE);
}

// Opens stop at whichever runs out first: the 15 free job handles or the system entries left after
// four. For example, 10 entries leave 6, and 40 leave more than 15, so the job table stops at 15.
// A failed create or create_unique makes nothing and leaves the path as it was.
TEST(PcHandles, TablesRunOut) {
    struct Case {
        int system_files;
        int opened;  // files that open before error 4
    };
    // 20 handles, five of them predefined; four system entries serve the devices.
    const Case cases[] = {{40, 15}, {20, 15}, {10, 6}, {5, 1}};
    for (const Case& c : cases) {
        PcMachine m;
        m.file("C:\\F", "f");
        m.disk().set_system_files(c.system_files);
        int handle = -1, opened = 0, error = 0;
        while ((error = m.disk().open("C:\\F", 0, handle)) == 0) ++opened;
        EXPECT_EQ(error, DOS_TOO_MANY_OPEN_FILES) << c.system_files;
        EXPECT_EQ(opened, c.opened) << c.system_files;
        EXPECT_EQ(m.disk().create("C:\\G", 0, handle), DOS_TOO_MANY_OPEN_FILES) << c.system_files;
        EXPECT_FALSE(m.exists("C:\\G")) << c.system_files;
        std::string path = "C:\\";
        EXPECT_EQ(m.disk().create_unique(path, 0, handle), DOS_TOO_MANY_OPEN_FILES);
        EXPECT_EQ(path, "C:\\");
    }
}

// Each byte of the table holds a system entry number, with 0xFF marking a free handle.
TEST(PcHandles, HandleTableInAProcessHeader) {
    PcMachine m;
    m.file("C:\\F", "f");
    PcDisk& disk = m.disk();
    uint8_t table[20];
    // The copy starts with the predefined handles' entries, so they keep working in the new table.
    std::memcpy(table, disk.handle_table(), 20);
    disk.set_handle_table(table, 20);
    EXPECT_EQ(disk.handle_table(), table);
    int h = open_ok(disk, "C:\\F", 0);
    EXPECT_NE(table[h], 0xFF);
    ASSERT_EQ(disk.close(h), 0);
    EXPECT_EQ(table[h], 0xFF);
    // A table with room for only the predefined handles.
    uint8_t small[5];
    std::memcpy(small, table, 5);
    // A five-entry table has no free slot left for any open.
    disk.set_handle_table(small, 5);
    EXPECT_EQ(disk.open("C:\\F", 0, h), DOS_TOO_MANY_OPEN_FILES);
    // Passing nullptr with 0 goes back to the table of 20.
    disk.set_handle_table(nullptr, 0);
    EXPECT_EQ(disk.handle_table_size(), 20);
}

// Growth beyond the file's end, gap included, must fit the free space, and only what fits is
// written, with no error. For example, 5 free at offset 4 writes 5 of 8, giving 9 bytes. Seeking
// to 20 needs a 16-byte gap plus 1 against 10 free, so nothing is written. Seeking to 10 needs 6
// plus 4 against 20, giving 14.
TEST(PcHandles, FullDisk) {
    struct Case {
        uint64_t free;
        int64_t seek_to;
        std::size_t count;
        std::size_t written;
        std::size_t size_after;
    };
    // The file holds 4 bytes at the start.
    const Case cases[] = {
        {100, 4, 8, 8, 12},
        {5, 4, 8, 5, 9},    // only what fits is written, with no error
        {0, 4, 8, 0, 4},
        {0, 0, 8, 4, 4},    // overwriting takes no new space
        {10, 20, 1, 0, 4},  // the gap alone does not fit
        {20, 10, 4, 4, 14},
    };
    for (const Case& c : cases) {
        PcMachine m;
        m.file("C:\\F", "abcd").free_space('C', c.free);
        PcDisk& disk = m.disk();
        int h = open_ok(disk, "C:\\F", 2);
        int64_t position = 0;
        ASSERT_EQ(disk.seek(h, c.seek_to, 0, position), 0);
        std::size_t done = 99;
        EXPECT_EQ(disk.write(h, "12345678", c.count, done), 0);
        EXPECT_EQ(done, c.written) << c.free << "/" << c.seek_to;
        EXPECT_EQ(m.contents("C:\\F").size(), c.size_after) << c.free << "/" << c.seek_to;
        // Free space drops by exactly the file's growth.
        EXPECT_EQ(disk.free_space('C'), c.free - (c.size_after - 4)) << c.free << "/" << c.seek_to;
        ASSERT_EQ(disk.close(h), 0);
    }
    // Deleting a file gives its space back.
    PcMachine m;
    // A 50-byte file on a disk with nothing free gives its 50 bytes back when deleted.
    m.file("C:\\BIG", std::string(50, 'x')).free_space('C', 0);
    ASSERT_EQ(m.disk().delete_file("C:\\BIG"), 0);
    EXPECT_EQ(m.disk().free_space('C'), 50u);
}

// After delete the name is gone, but the open handle still reads the contents, here in 3-byte
// chunks, until close.
TEST(PcHandles, DeletedWhileOpenStaysReadable) {
    PcMachine m;
    m.file("C:\\F", "still here");
    int h = open_ok(m.disk(), "C:\\F", 0);
    ASSERT_EQ(m.disk().delete_file("C:\\F"), 0);
    EXPECT_FALSE(m.exists("C:\\F"));
    EXPECT_EQ(read_all(m.disk(), h, 3), "still here");
    EXPECT_EQ(m.disk().close(h), 0);
}

// The write alone leaves the old stamp. Close stamps the file from the clock and sets archive,
// though the file was made with attributes 0.
TEST(PcHandles, WrittenFileIsStampedAtClose) {
    PcMachine m;
    m.file("C:\\F", "x", dos_date(1990, 1, 1), dos_time(1, 0, 0), 0);
    m.today(1994, 10, 4).time_of_day(12, 30, 0);
    int h = open_ok(m.disk(), "C:\\F", 1);
    std::size_t done = 0;
    ASSERT_EQ(m.disk().write(h, "y", 1, done), 0);
    FindData rec;
    m.disk().set_transfer_area(&rec);
    ASSERT_EQ(m.disk().find_first("C:\\F", 0), 0);
    EXPECT_EQ(rec.date, dos_date(1990, 1, 1));
    ASSERT_EQ(m.disk().close(h), 0);
    ASSERT_EQ(m.disk().find_first("C:\\F", 0), 0);
    EXPECT_EQ(rec.date, dos_date(1994, 10, 4));
    EXPECT_EQ(rec.time, dos_time(12, 30, 0));
    EXPECT_EQ(rec.attrib, ATTR_ARCHIVE);
}

}  // namespace
}  // namespace kav
