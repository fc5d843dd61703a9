// record_directory: the drive header entries, every test of the search criteria
// in its order, the list-full rule and the progress line, on a simulated PC.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/host_platform.h"
#include "platform/pc/pc_machine.h"
#include "screen/screen.h"
#include "search/phonetic.h"
#include "search/record.h"

namespace kav {
namespace {

// The recorder draws its progress line on this row, and the tests read the row back from the
// simulated video memory.
constexpr int PROGRESS_ROW = 5;

// Members are built in declaration order, and each later one is built from earlier ones: the list
// takes the platform's list capacity and the recorder takes the spec, profile, list and screen.
// The constructor then places the progress line and sets the mask to *.*, which individual cases
// override.
struct Fixture {
    PcMachine machine;
    SearchSpec spec;
    DirList list{machine.platform().profile.list_capacity};
    Screen screen{&machine.platform(), {}};
    SearchRecorder recorder{spec, machine.platform().profile, list, screen};

    Fixture() {
        video_detect(screen);
        recorder.progress.row = PROGRESS_ROW;
        recorder.progress.attr = 0x07;
        spec.mask = "*.*";
    }
    // Visits one directory found under `path`'s parent; true when it was recorded.
    bool visit(const std::string& path, uint16_t date = dos_date(1994, 10, 4), uint8_t attrib = ATTR_DIRECTORY) {
        FindData record;
        // The name is what follows the last backslash; with no backslash rfind gives npos, and
        // npos + 1 wraps to 0, so the whole path is taken.
        const std::string name = path.substr(path.rfind('\\') + 1);
        // At most sizeof name - 1 bytes are copied, so a longer name is cut short.
        std::strncpy(record.name, name.c_str(), sizeof record.name - 1);
        record.date = date;
        record.time = dos_time(12, 0, 0);
        record.attrib = attrib;
        // Growth alone would also count a drive header added on this visit, so the last entry's
        // path is compared as well before calling the visit recorded.
        const std::size_t before = list.count();
        record_directory(recorder, record, path);
        return list.count() > before && list.path_view(list[list.count() - 1]) == path;
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < list.count(); ++i) out.emplace_back(list.path(i));
        return out;
    }
};

// One row of the criteria table: set adjusts the spec, then a directory with this name, date and
// attributes is visited under C:\X, and recorded says whether it should land in the list.
struct CriteriaCase {
    const char* title;
    std::function<void(SearchSpec&)> set;
    const char* name;
    uint16_t date;
    uint8_t attrib;
    bool recorded;
};

// Returns the spec so a lambda can set the mask and go on in one expression.
SearchSpec& mask(SearchSpec& s, const char* m) {
    s.mask = m;
    return s;
}

TEST(RecordDirectory, AppliesEveryTestOfTheCriteria) {
    const uint16_t day = dos_date(1990, 1, 1);
    const uint16_t d = ATTR_DIRECTORY;
    // Each row gets a fresh fixture, so a setting never carries into the next row. 2 Jan 1994 is a
    // Sunday and 3 Jan a Monday; a date beyond 2099 still passes the weekday filter instead of
    // being dropped.
    const CriteriaCase cases[] = {
        {"*.* records all", [](SearchSpec&) {}, "ANY.DIR", day, d, true},
        {"WORK.* takes WORK", [](SearchSpec& s) { mask(s, "WORK.*"); }, "WORK", day, d, true},
        {"WORK.* takes WORK.OLD", [](SearchSpec& s) { mask(s, "WORK.*"); }, "WORK.OLD", day, d, true},
        {"WORK.* not WORKS", [](SearchSpec& s) { mask(s, "WORK.*"); }, "WORKS", day, d, false},
        {"WORK.* not NEWWORK", [](SearchSpec& s) { mask(s, "WORK.*"); }, "NEWWORK", day, d, false},
        {"names are upper-cased first", [](SearchSpec& s) { mask(s, "WORK.*"); }, "work", day, d, true},
        {"*OR*.* in the base", [](SearchSpec& s) { mask(s, "*OR*.*"); }, "CORE.DIR", day, d, true},
        {"*OR*.* in the extension", [](SearchSpec& s) { mask(s, "*OR*.*"); }, "TOOLS.ORG", day, d, true},
        {"*OR*.* not elsewhere", [](SearchSpec& s) { mask(s, "*OR*.*"); }, "TEMP", day, d, false},
        {"exclude TEMP drops TEMP",
         [](SearchSpec& s) { s.exclude_active = true; s.exclude_mask = "TEMP"; }, "TEMP", day, d, false},
        {"exclude TEMP keeps TEMP.OLD",
         [](SearchSpec& s) { s.exclude_active = true; s.exclude_mask = "TEMP"; }, "TEMP.OLD", day, d, true},
        {"exclude TEMP.* drops TEMP.OLD",
         [](SearchSpec& s) { s.exclude_active = true; s.exclude_mask = "TEMP.*"; }, "TEMP.OLD", day, d, false},
        {"exclusion mask kept but switched off",
         [](SearchSpec& s) { s.exclude_active = false; s.exclude_mask = "TEMP"; }, "TEMP", day, d, true},
        {"/G keeps its own day", [=](SearchSpec& s) { s.date_from = day; }, "A", day, d, true},
        {"/G drops the day before", [=](SearchSpec& s) { s.date_from = day; }, "A", dos_date(1989, 12, 31), d, false},
        {"/L keeps its own day", [=](SearchSpec& s) { s.date_to = day; }, "A", day, d, true},
        {"/L drops the day after", [=](SearchSpec& s) { s.date_to = day; }, "A", dos_date(1990, 1, 2), d, false},
        {"/= keeps only its day", [=](SearchSpec& s) { s.date_on = day; }, "A", day, d, true},
        {"/= drops another day", [=](SearchSpec& s) { s.date_on = day; }, "A", dos_date(1991, 1, 1), d, false},
        {"/W0 keeps a Sunday", [](SearchSpec& s) { s.weekday_filter = true; s.weekdays[0] = true; }, "A",
         dos_date(1994, 1, 2), d, true},
        {"/W0 drops a Monday", [](SearchSpec& s) { s.weekday_filter = true; s.weekdays[0] = true; }, "A",
         dos_date(1994, 1, 3), d, false},
        {"/W0 keeps a date beyond 2099", [](SearchSpec& s) { s.weekday_filter = true; s.weekdays[0] = true; },
         "A", dos_date(2101, 1, 3), d, true},
        {"/ZH keeps a hidden directory",
         [](SearchSpec& s) { s.attribute_filter = true; s.attribute_set = ATTR_HIDDEN; }, "A", day,
         d | ATTR_HIDDEN, true},
        {"/ZH drops a plain directory",
         [](SearchSpec& s) { s.attribute_filter = true; s.attribute_set = ATTR_HIDDEN; }, "A", day, d, false},
        {"/ZRA keeps an archive directory",
         [](SearchSpec& s) { s.attribute_filter = true; s.attribute_set = ATTR_READ_ONLY | ATTR_ARCHIVE; }, "A",
         day, d | ATTR_ARCHIVE, true},
        {"/Z alone keeps a directory without attributes",
         [](SearchSpec& s) { s.attribute_filter = true; s.attribute_set = 0; }, "A", day, d, true},
        {"/Z alone drops a system directory",
         [](SearchSpec& s) { s.attribute_filter = true; s.attribute_set = 0; }, "A", day, d | ATTR_SYSTEM, false},
        {"no /Z: the default set filters nothing", [](SearchSpec&) {}, "A", day, d | ATTR_SYSTEM, true},
        {"fuzzy: the code decides, not the mask",
         [](SearchSpec& s) { mask(s, "WERK.*"); s.fuzzy = true; phonetic_key("WERK", s.fuzzy_key, PHONETIC_BUILD); },
         "WORK", day, d, true},
        {"fuzzy: another code is dropped",
         [](SearchSpec& s) { mask(s, "WERK.*"); s.fuzzy = true; phonetic_key("WERK", s.fuzzy_key, PHONETIC_BUILD); },
         "TEMP", day, d, false},
        {"fuzzy: the exclusion mask is still a wildcard mask",
         [](SearchSpec& s) {
             // The mask stays *.* from the fixture; the key built from WERK decides the match,
             // while WORK.OLD is compared as a wildcard mask, so WORK is kept and WORK.OLD
             // dropped.
             s.fuzzy = true;
             phonetic_key("WERK", s.fuzzy_key, PHONETIC_BUILD);
             s.exclude_active = true;
             s.exclude_mask = "WORK.OLD";
         },
         "WORK", day, d, true},
        {"fuzzy: the exclusion mask drops what it names",
         [](SearchSpec& s) {
             s.fuzzy = true;
             phonetic_key("WERK", s.fuzzy_key, PHONETIC_BUILD);
             s.exclude_active = true;
             s.exclude_mask = "WORK.OLD";
         },
         "WORK.OLD", day, d, false},
    };
    for (const CriteriaCase& c : cases) {
        SCOPED_TRACE(c.title);
        Fixture f;
        c.set(f.spec);
        // The C: drive in the path is why the list also gets a C: header on every row.
        const std::string path = std::string("C:\\X\\") + c.name;
        EXPECT_EQ(f.visit(path, c.date, c.attrib), c.recorded);
        // The header entry comes first whatever the tests say.
        ASSERT_GE(f.list.count(), 1u);
        // Entry 0 is the C: header even when the directory is dropped, so a recorded directory
        // always sits at index 1.
        EXPECT_STREQ(f.list.path(std::size_t{0}), "C:");
        if (c.recorded) {
            const DirEntry& e = f.list[1];
            EXPECT_EQ(e.date, c.date);
            EXPECT_EQ(e.attributes, c.attrib);
            EXPECT_EQ(e.flags, 0);
        }
    }
}

TEST(RecordDirectory, HeaderEntryAtEveryChangeOfDrive) {
    Fixture f;
    f.spec.mask = "W*.*";
    // Only names starting with W pass, yet a header is added whenever the drive differs from the
    // previous visit's, recorded or not: C:\A adds C:, D:\W2 adds D: and itself, D:\Q adds
    // nothing, and the return to C adds a second C: before C:\W3.
    const char* visits[] = {"C:\\A", "C:\\A\\W1", "C:\\B", "D:\\W2", "D:\\Q", "C:\\W3", "C:\\W4"};
    for (const char* v : visits) f.visit(v);
    const std::vector<std::string> expected{"C:", "C:\\A\\W1", "D:", "D:\\W2", "C:", "C:\\W3", "C:\\W4"};
    EXPECT_EQ(f.paths(), expected);
    // Header entries carry nothing but their drive.
    for (std::size_t i : {0u, 2u, 4u}) {
        EXPECT_EQ(f.list[i].date, 0);
        EXPECT_EQ(f.list[i].attributes, 0);
    }
}

TEST(RecordDirectory, FullListEndsTheSearchAndKeepsWhatFits) {
    Fixture f;
    // Capacity 3 leaves room for the C: header and two directories, so the third directory finds
    // the list full.
    f.list.set_capacity(3);
    EXPECT_TRUE(f.visit("C:\\A"));
    EXPECT_TRUE(f.visit("C:\\B"));
    EXPECT_FALSE(f.recorder.list_full);
    FindData record;
    std::strcpy(record.name, "C");
    record.attrib = ATTR_DIRECTORY;
    // Here record_directory answers false and sets list_full, and the three entries already kept
    // stay as they were.
    EXPECT_FALSE(record_directory(f.recorder, record, "C:\\C"));
    EXPECT_TRUE(f.recorder.list_full);
    EXPECT_EQ(f.paths(), (std::vector<std::string>{"C:", "C:\\A", "C:\\B"}));
    // Nothing more is taken once full, not even a header.
    EXPECT_FALSE(f.visit("D:\\D"));
    EXPECT_EQ(f.list.count(), 3u);
}

TEST(RecordDirectory, ProgressLineShowsDriveAndCount) {
    Fixture f;
    f.spec.mask = "M*.*";
    // The row is 40 columns: the labels take 32, up to and including the equals sign, and the
    // count field takes the last 8, padded with blanks.
    auto row = [&] { return f.machine.video().text_at(PROGRESS_ROW, 0, 40); };
    const std::string blank8(8, ' ');

    f.visit("C:\\NOPE");  // visited, not recorded: labels and drive, no count
    EXPECT_EQ(row(), "SEARCHING DRIVE C, DIRS  FOUND =" + blank8);
    f.visit("C:\\M1");  // the header and the match
    // The count includes header entries: the C: header plus C:\M1 gives 2.
    EXPECT_EQ(row(), "SEARCHING DRIVE C, DIRS  FOUND =2       ");
    f.visit("D:\\NOPE");  // another drive: the letter changes at once, the count stays
    EXPECT_EQ(row(), "SEARCHING DRIVE D, DIRS  FOUND =2       ");
    f.visit("D:\\M2");
    // The D: header and D:\M2 raise the count from 2 to 4.
    EXPECT_EQ(row(), "SEARCHING DRIVE D, DIRS  FOUND =4       ");
    // Written with the attribute found under the cursor; nothing past column 39.
    EXPECT_EQ(f.machine.video().attr_at(PROGRESS_ROW, 0), 0x07);
    EXPECT_EQ(f.machine.video().char_at(PROGRESS_ROW, 40), ' ');
}

TEST(RecordDirectory, NoProgressLineWhenNotAsked) {
    Fixture f;
    f.recorder.show_progress = false;
    // The directory is still recorded; only the drawing is switched off.
    EXPECT_TRUE(f.visit("C:\\A"));
    EXPECT_EQ(f.machine.video().text_at(PROGRESS_ROW, 0, 40), std::string(40, ' '));
}

TEST(RecordDirectory, HostNamesKeepTheirCaseAndCompareIgnoringIt) {
    struct Case {
        const char* mask;
        const char* name;
        bool recorded;
    };
    const Case cases[] = {
        {"node_modules.*", "node_modules", true},
        {"node_modules.*", "Node_Modules", true},
        {"NODE_MODULES.*", "node_modules", true},
        {"node_modules.*", "node_modules_old", false},
        {"*.gz", "a.tar.gz", true},
        {"averyveryverylongname.*", "AVeryVeryVeryLongName", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // The profile is replaced after the fixture is built, and every row is expected to follow
        // host rules; the list keeps the capacity it was sized with.
        f.machine.platform().profile = host_profile();
        f.spec.mask = c.mask;
        FindData record;
        std::strcpy(record.name, c.name);
        record.attrib = ATTR_DIRECTORY;
        const std::string path = std::string("C:/src/") + c.name;
        record_directory(f.recorder, record, path);
        // When recorded there are two entries, the C: header for the path's drive and the
        // directory itself; otherwise the header alone.
        EXPECT_EQ(f.list.count(), c.recorded ? 2u : 1u);
        if (c.recorded) {
            EXPECT_EQ(std::string(f.list.path(1)), path);
        }
        // The FindData name keeps its original case after recording, even though the comparison
        // with the mask ignored case.
        EXPECT_STREQ(record.name, c.name);  // not upper-cased
    }
}

}  // namespace
}  // namespace kav
