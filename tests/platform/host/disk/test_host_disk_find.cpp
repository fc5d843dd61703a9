// Find first / next on host directories: masks, attributes, dates, and
// records that walk side by side.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host_disk_fixture.h"

namespace kav {
namespace {

using test::DiskFixture;

// Packs a DOS date: years since 1980 from bit 9 up, the month in bits 5 to 8, the day in bits 0 to
// 4. For example, 1994-01-01 gives (14<<9)|(1<<5)|1 = 7201.
uint16_t dos_date(int y, int m, int d) { return static_cast<uint16_t>(((y - 1980) << 9) | (m << 5) | d); }
// Packs hours from bit 11, minutes from bit 5 and half the seconds in bits 0 to 4. For example,
// 13:45:30 gives 26624+1440+15 = 28079, and odd seconds lose their last second.
uint16_t dos_time(int h, int m, int s) { return static_cast<uint16_t>((h << 11) | (m << 5) | (s / 2)); }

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
    // Names starting with a dot are listed only with ATTR_HIDDEN, and directories only with
    // ATTR_DIRECTORY. The two links and the FIFO appear in no listing here. Masks match regardless
    // of case.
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
    // A directory with no match gives DOS_NO_MORE_FILES. A plain name that does not exist gives
    // DOS_FILE_NOT_FOUND, and a missing directory gives DOS_PATH_NOT_FOUND.
    for (const Case& c : cases) {
        int rc = -1;
        EXPECT_EQ(names(c.path, c.attributes, &rc), c.expected) << c.path;
        EXPECT_EQ(rc, c.result) << c.path;
    }
    // Calling find_next again after the end keeps giving no more files rather than starting over.
    EXPECT_EQ(disk->find_next(), DOS_NO_MORE_FILES);  // stays at the end
}

TEST_F(DiskFixture, FindRecordsKeepTheirOwnPlace) {
    for (const char* n : {"a", "b", "c"}) t.dir(std::string("c/tools/") + n);
    for (const char* n : {"x", "y"}) t.dir(std::string("c/work/src/") + n);
    FindData outer, inner;
    std::vector<std::string> seen;
    disk->set_transfer_area(&outer);
    // The outer search carries on correctly after the inner one runs through another record, so
    // each search's place travels with the record set as the transfer area.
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
        disk->set_transfer_area(&outer);
        rc = disk->find_next();
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(rc, DOS_NO_MORE_FILES);

    // A record never used for a search has nothing to continue.
    FindData blank;
    disk->set_transfer_area(&blank);
    // blank was never filled by find_first, so find_next has no search to continue.
    EXPECT_EQ(disk->find_next(), DOS_NO_MORE_FILES);
}

TEST_F(DiskFixture, RecordsCarryAttributesAndClampedDates) {
    t.dir("c/dates/old");
    t.dir("c/dates/normal");
    t.dir("c/dates/future");
    t.dir("c/dates/.hidden");
    t.dir("c/dates/locked");
    t.file("c/dates/file.txt", "12345");
    t.touch("c/dates/old", 1975, 6, 1);
    t.touch("c/dates/normal", 1994, 1, 1, 13, 45, 30);
    t.touch("c/dates/future", 2200, 1, 1);
    ::chmod(t.path("c/dates/locked").c_str(), 0555);
    std::map<std::string, FindData> got;
    int rc = disk->find_first("C:/dates/*.*", ATTR_DIRECTORY | ATTR_HIDDEN);
    while (rc == 0) {
        got[record.name] = record;
        rc = disk->find_next();
    }
    // The six entries are five directories, .hidden included because ATTR_HIDDEN is asked for,
    // plus file.txt.
    ASSERT_EQ(got.size(), 6u);
    // Dates are clamped to the range a DOS date can hold. A 1975 time becomes 1980-01-01 at 00:00,
    // and a 2200 time becomes 2107-12-31, the last year 7 bits above 1980 reach.
    EXPECT_EQ(got["old"].date, dos_date(1980, 1, 1));
    EXPECT_EQ(got["old"].time, 0);
    EXPECT_EQ(got["normal"].date, dos_date(1994, 1, 1));
    EXPECT_EQ(got["normal"].time, dos_time(13, 45, 30));
    EXPECT_EQ(got["future"].date, dos_date(2107, 12, 31));
    EXPECT_EQ(got["normal"].attrib, ATTR_DIRECTORY);
    EXPECT_EQ(got[".hidden"].attrib, ATTR_DIRECTORY | ATTR_HIDDEN);
    // Mode 0555 leaves no write bit, which is reported as ATTR_READ_ONLY.
    EXPECT_EQ(got["locked"].attrib, ATTR_DIRECTORY | ATTR_READ_ONLY);
    EXPECT_EQ(got["file.txt"].attrib, 0);
    EXPECT_EQ(got["file.txt"].size, 5u);

    int a = -1;
    EXPECT_EQ(disk->get_attributes("C:/dates/locked", a), 0);
    EXPECT_EQ(a, ATTR_DIRECTORY | ATTR_READ_ONLY);
    // Setting ATTR_READ_ONLY and then 0 is each seen by the next get_attributes, so the flag
    // round-trips.
    EXPECT_EQ(disk->set_attributes("C:/dates/file.txt", ATTR_READ_ONLY), 0);
    EXPECT_EQ(disk->get_attributes("C:/dates/file.txt", a), 0);
    EXPECT_EQ(a, ATTR_READ_ONLY);
    EXPECT_EQ(disk->set_attributes("C:/dates/file.txt", 0), 0);
    EXPECT_EQ(disk->get_attributes("C:/dates/file.txt", a), 0);
    EXPECT_EQ(a, 0);
    // A missing name in an existing directory and a missing directory give different errors, as
    // with open.
    EXPECT_EQ(disk->get_attributes("C:/dates/none", a), DOS_FILE_NOT_FOUND);
    EXPECT_EQ(disk->get_attributes("C:/nodir/none", a), DOS_PATH_NOT_FOUND);
}

TEST(HostMask, MatchesLikeDos) {
    struct Case {
        const char* name;
        const char* mask;
        bool match;
    };
    const std::vector<Case> cases = {
        {"anything", "*.*", true},   {"a.b.c", "*.*", true},     {"MOL.CFG", "mol.cfg", true},
        {"mol.cfg", "MOL.CFG", true}, {"mol.cfgx", "MOL.CFG", false}, {"work", "WORK.*", true},
        {"work.old", "WORK.*", true}, {"works", "WORK.*", false}, {"abc", "a?c", true},
        {"ac", "a?c", false},         {"x.tar.gz", "*.gz", true},  {"", "*", true},
    };
    // Matching ignores case. WORK.* also matches "work", which has no extension, and * matches the
    // empty name.
    for (const Case& c : cases) EXPECT_EQ(host_mask_match(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;
}

}  // namespace
}  // namespace kav
