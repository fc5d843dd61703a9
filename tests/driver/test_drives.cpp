// Drive discovery on simulated PCs: the probes, the lists they give, the
// messages, and the excluded drives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/context.h"
#include "driver/drives.h"
#include "platform/pc/pc_machine.h"

namespace kav {
namespace {

// One drive to add or change on top of the simulated machine's defaults.
struct DriveSetup {
    char letter;
    PcDriveKind kind;
};

// removable is the expected count of removable drives, the four letter strings are what each probe
// returns, and message and drive_list are what choose_drives writes to the console and leaves in
// the context.
struct ProbeCase {
    const char* title;
    std::vector<DriveSetup> drives;  // over the default A:, B: floppies and C: hard disk
    int removable;
    std::string local, network, substituted, selectable;  // probed after the floppies
    std::string message;
    std::string drive_list;
};

TEST(Drives, ProbesAndTheListTheyGive) {
    using K = PcDriveKind;
    const ProbeCase cases[] = {
        {"two floppies, C and D", {{'D', K::Fixed}}, 2, "CD", "", "", "CD", "Searching for local drive(s). Found CD\r\n",
         "CD"},
        {"a CD-ROM is left out", {{'D', K::CdRom}, {'E', K::Fixed}}, 2, "CE", "", "", "CE",
         "Searching for local drive(s). Found CE\r\n", "CE"},
        {"network and substituted drives", {{'D', K::Network}, {'E', K::Substituted}, {'F', K::Fixed}}, 2, "CF", "D",
         "E", "CDEF", "Searching for local drive(s). Found CF\r\n", "CF"},
        {"one floppy still starts at C", {{'B', K::Absent}}, 1, "C", "", "", "C",
         "Searching for local drive(s). Found C\r\n", "C"},
        {"three floppies start at D", {{'C', K::Removable}, {'D', K::Fixed}}, 3, "D", "", "", "D",
         "Searching for local drive(s). Found D\r\n", "D"},
        {"no local drive: the start drive", {{'C', K::Network}}, 2, "", "C", "", "C",
         "Searching for local drive(s). Found \r\n", "C"},
    };
    // The network, substituted and CD-ROM drives show that only fixed drives count as local, and
    // that CD-ROMs are not selectable either.
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.title);
        PcMachine m;
        for (const DriveSetup& d : c.drives) m.drive(d.letter, d.kind);
        Disk& disk = *m.platform().disk;
        EXPECT_EQ(count_removable_drives(disk), c.removable);
        // Probing never starts before C: with one floppy or none the first letter is C; with three
        // it is 'A' + 3, which is D.
        const char first = static_cast<char>('A' + (c.removable < 2 ? 2 : c.removable));
        std::string local, network, substituted, selectable;
        classify_drives(disk, first, local, network, substituted);
        EXPECT_EQ(local, c.local);
        EXPECT_EQ(network, c.network);
        EXPECT_EQ(substituted, c.substituted);
        list_selectable_drives(disk, first, selectable);
        EXPECT_EQ(selectable, c.selectable);
        EXPECT_EQ(m.current_drive_letter(), 'C');  // the probe puts the current drive back

        // choose_drives is given an empty argument, so the list comes from the probes; with no
        // local drive it falls back to the start directory's drive, printing an empty "Found" and
        // leaving C.
        Context ctx(m.platform());
        ctx.driver.start_directory = "C:\\";
        choose_drives(ctx, "");
        EXPECT_EQ(m.console_text(), c.message);
        EXPECT_EQ(ctx.driver.drive_list, c.drive_list);
    }
}

// D reads as a CD-ROM only while the disk reports the CD-ROM extension; the result is the int 1 or
// 0.
TEST(Drives, CdromNeedsTheExtension) {
    PcMachine m;
    m.drive('D', PcDriveKind::CdRom);
    EXPECT_EQ(is_cdrom_drive(*m.platform().disk, 'D'), 1);
    EXPECT_EQ(is_cdrom_drive(*m.platform().disk, 'C'), 0);
    m.disk().set_cdrom_extension(false);
    EXPECT_EQ(is_cdrom_drive(*m.platform().disk, 'D'), 0);
}

TEST(Drives, ExcludedDrivesIgnoreCaseAndKeepTheOrder) {
    struct Case {
        const char* list;
        const char* excluded;
        const char* left;
    };
    // Letters are removed whatever their case, the rest keep their order ("EDC" minus D leaves
    // "EC"), and excluded letters not in the list change nothing.
    const Case cases[] = {
        {"CDE", "DC", "E"},
        {"CDE", "dc", "E"},
        {"EDC", "D", "EC"},
        {"CDE", "", "CDE"},
        {"CD", "XYZ", "CD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " - " + c.excluded);
        PcMachine m;
        Context ctx(m.platform());
        ctx.config.set_text(CompanionConfig::EXCLUDED_DRIVES, CompanionConfig::EXCLUDED_DRIVES_WIDTH, c.excluded);
        ctx.driver.drive_list = c.list;
        remove_excluded_drives(ctx);
        EXPECT_EQ(ctx.driver.drive_list, c.left);
    }
}

// With NETWORK_DRIVES set, a second search appends the network drive after the local ones; its
// message ends with a full stop that the local one lacks.
TEST(Drives, NetworkDrivesFromTheSettings) {
    PcMachine m;
    m.drive('D', PcDriveKind::Network);
    Context ctx(m.platform());
    ctx.driver.start_directory = "C:\\";
    ctx.config.set_word(CompanionConfig::NETWORK_DRIVES, 1);
    choose_drives(ctx, "");
    EXPECT_EQ(m.console_text(),
              "Searching for local drive(s). Found C\r\nSearching for network drive(s). Found D.\r\n");
    EXPECT_EQ(ctx.driver.drive_list, "CD");
}

TEST(Drives, LettersAddUpOnceEach) {
    struct Case {
        const char* list;
        const char* letters;
        const char* result;
    };
    // Letters are uppercased and added only if not already present, so "CC" adds C once;
    // non-letters such as 1 and : add nothing.
    const Case cases[] = {{"", "cd", "CD"}, {"CD", "DE", "CDE"}, {"C", "C1:", "C"}, {"", "CC", "C"}};
    for (const Case& c : cases) {
        std::string list = c.list;
        add_drive_letters(list, c.letters);
        EXPECT_EQ(list, c.result) << c.list << " + " << c.letters;
    }
}

// MQ and the settings' excluded drives are outside text: where the platform
// quotes what a terminal would act on, the messages that repeat them show a
// control character inertly, never raw; the PC repeats them byte for byte, its
// letters 7Fh and 80h-9Fh (\x81 u, \x9A U with diaeresis) included.
TEST(Drives, MessagesShowOutsideTextInertly) {
    struct Case {
        bool quoted;  // the platform quotes paths written as lines
        const char* mq;
        const char* excluded;
        const char* shown;  // what the console shows
    };
    // Quoted cases expect the escape form ($'...' with \E and an octal \007); unquoted cases
    // expect the PC bytes exactly as given.
    const Case cases[] = {
        {true, "C\x1b]0;OWNED\x07", "", "Searching only drive(s) $'C\\E]0;OWNED\\007'\r\n"},
        {true, "CD", "D\x1b[2J", "Excluded drives=[$'D\\E[2J']\r\n"},
        {false, "C\x81\x9A\x7F", "", "Searching only drive(s) C\x81\x9A\x7F\r\n"},
        {false, "CD", "D\x81\x9A\x7F", "Excluded drives=[D\x81\x9A\x7F]\r\n"},
    };
    for (const Case& c : cases) {
        PcMachine m;
        m.platform().profile.paths_quoted_as_lines = c.quoted;
        Context ctx(m.platform());
        ctx.driver.start_directory = "C:\\";
        // drive_list is preset to play the part of MQ, which choose_drives repeats in its
        // "Searching only drive(s)" line.
        ctx.driver.drive_list = c.mq;
        ctx.config.set_text(CompanionConfig::EXCLUDED_DRIVES, CompanionConfig::EXCLUDED_DRIVES_WIDTH, c.excluded);
        choose_drives(ctx, "");
        const std::string said = m.console_text();
        EXPECT_NE(said.find(c.shown), std::string::npos) << said;
        if (!c.quoted) continue;
        // In quoted mode no byte below 20h other than CR and LF may reach the console, so an
        // escape or bell from MQ or the settings never goes out raw.
        for (unsigned char ch : said) EXPECT_TRUE(ch >= 0x20 || ch == '\r' || ch == '\n') << int(ch) << " in " << said;
    }
}

}  // namespace
}  // namespace kav
