// Drive kinds on the simulated PC as the IOCTL drive tests and the CD-ROM
// extension report them, and critical errors for a drive without a disk.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/pc/pc_machine.h"

namespace kav {
namespace {

// A: and B: floppies (B: without a disk), C: D: fixed, E: CD-ROM, F: network,
// G: substituted, H: absent, I: fixed.
void build(PcMachine& m) {
    // B: is a floppy drive without a disk unless one is inserted, and H: is never declared.
    m.insert_disk('A')
        .drive('D', PcDriveKind::Fixed)
        .drive('E', PcDriveKind::CdRom)
        .drive('F', PcDriveKind::Network)
        .drive('G', PcDriveKind::Substituted)
        .drive('I', PcDriveKind::Fixed);
}

// The table checks drive kinds through is_removable, device_attributes, the CD-ROM check and
// select_drive. H: and Z: fail everywhere, and B: answers the drive tests with no disk.
TEST(PcDrives, KindsAsTheDriveTestsReportThem) {
    struct Case {
        char letter;
        int removable;   // is_removable: 0, 1 or -error
        int attr_error;
        bool remote;     // bit 12
        bool subst;      // bit 15
        bool cdrom;
        bool selectable;
    };
    const Case cases[] = {
        {'A', 0, 0, false, false, false, true},
        {'B', 0, 0, false, false, false, true},  // no disk: the tests still answer
        {'C', 1, 0, false, false, false, true},
        {'D', 1, 0, false, false, false, true},
        {'E', -DOS_INVALID_FUNCTION, 0, true, false, true, true},
        {'F', -DOS_INVALID_FUNCTION, 0, true, false, false, true},
        {'G', 1, 0, false, true, false, true},
        {'H', -DOS_INVALID_DRIVE, DOS_INVALID_DRIVE, false, false, false, false},
        {'I', 1, 0, false, false, false, true},
        {'Z', -DOS_INVALID_DRIVE, DOS_INVALID_DRIVE, false, false, false, false},
    };
    PcMachine m;
    build(m);
    PcDisk& disk = m.disk();
    for (const Case& c : cases) {
        // is_removable and device_attributes number drives from 1, while cdrom_drive_check and
        // select_drive number them from 0.
        const int number = c.letter - 'A' + 1;
        // Gives 0 for a removable drive, 1 for a fixed one, or the negated error. E: and F: answer
        // -DOS_INVALID_FUNCTION.
        EXPECT_EQ(disk.is_removable(number), c.removable) << c.letter;
        // Seeded with set bits so untouched output would show. The bits are only compared when the
        // call succeeds.
        uint16_t attributes = 0x5555;
        EXPECT_EQ(disk.device_attributes(number, attributes), c.attr_error) << c.letter;
        if (c.attr_error == 0) {
            EXPECT_EQ((attributes & 0x1000) != 0, c.remote) << c.letter;
            EXPECT_EQ((attributes & 0x8000) != 0, c.subst) << c.letter;
        }
        // answer starts nonzero, so a zero answer has to be written by the check. Because E: is a
        // CD-ROM drive, the extension is present and signs every call, whatever the drive.
        uint16_t answer = 0x150B, signature = 0;
        disk.cdrom_drive_check(c.letter - 'A', answer, signature);
        EXPECT_EQ(signature, 0xADAD) << c.letter;
        EXPECT_EQ(answer != 0, c.cdrom) << c.letter;
        // Selecting C: first keeps a drive left current by an earlier case from passing as
        // selectable.
        disk.select_drive(2);
        disk.select_drive(c.letter - 'A');
        EXPECT_EQ(disk.current_drive() == c.letter - 'A', c.selectable) << c.letter;
    }
    // Drive number 0 asks about the current drive.
    disk.select_drive(6);
    uint16_t attributes = 0;
    ASSERT_EQ(disk.device_attributes(0, attributes), 0);
    EXPECT_TRUE(attributes & 0x8000);
}

// With no CD-ROM drive the signature is left as it was. The extension can be turned on alone, and
// it then answers 0 for the drive.
TEST(PcDrives, WithoutTheCdRomExtensionNobodyAnswers) {
    PcMachine m;  // no CD-ROM drive
    uint16_t answer = 0x150B, signature = 0x1234;
    m.disk().cdrom_drive_check(2, answer, signature);
    EXPECT_EQ(signature, 0x1234);
    // The extension can be present without a CD-ROM drive.
    m.disk().set_cdrom_extension(true);
    m.disk().cdrom_drive_check(2, answer, signature);
    EXPECT_EQ(signature, 0xADAD);
    EXPECT_EQ(answer, 0);
}

// A nonzero last_drive sets the count outright. With 0, the count is the highest present letter,
// but never under five. For example, G: gives 7, and C: gives 5.
TEST(PcDrives, SelectDiskReportsTheLetterCount) {
    struct Case {
        char highest;  // highest present drive
        int last_drive;
        int count;
    };
    const Case cases[] = {{'C', 0, 5}, {'G', 0, 7}, {'C', 26, 26}, {'G', 5, 5}};
    for (const Case& c : cases) {
        PcMachine m;
        if (c.highest != 'C') m.drive(c.highest, PcDriveKind::Fixed);
        m.disk().set_last_drive(c.last_drive);
        EXPECT_EQ(m.disk().select_drive(2), c.count) << c.highest << " " << c.last_drive;
        // A letter beyond the count cannot be selected even when it exists.
        m.disk().select_drive(c.highest - 'A');
        // With last_drive 5, G: at index 6 exists but cannot be selected.
        EXPECT_EQ(m.disk().current_drive() == c.highest - 'A', c.highest - 'A' < c.count);
    }
}

// Every call on B:, which has no disk, returns DOS_FAIL_ON_INT24, including a relative path on a
// selected B:.
TEST(PcDrives, DriveWithoutADiskRaisesACriticalError) {
    using Op = std::function<int(PcDisk&)>;
    struct Case {
        const char* what;
        Op op;
    };
    const Case cases[] = {
        {"find", [](PcDisk& d) { return d.find_first("B:\\*.*", 0x16); }},
        {"change dir", [](PcDisk& d) { return d.change_dir("B:\\"); }},
        {"current dir", [](PcDisk& d) { std::string s; return d.get_current_dir(2, s); }},
        {"make dir", [](PcDisk& d) { return d.make_dir("B:\\NEW"); }},
        {"remove dir", [](PcDisk& d) { return d.remove_dir("B:\\OLD"); }},
        {"attributes", [](PcDisk& d) { int a; return d.get_attributes("B:\\F", a); }},
        {"delete", [](PcDisk& d) { return d.delete_file("B:\\F"); }},
        {"open", [](PcDisk& d) { int h; return d.open("B:\\F", 0, h); }},
        {"create", [](PcDisk& d) { int h; return d.create("B:\\F", 0, h); }},
        {"create unique", [](PcDisk& d) { int h; std::string p = "B:\\"; return d.create_unique(p, 0, h); }},
        {"relative", [](PcDisk& d) { d.select_drive(1); return d.find_first("*.*", 0); }},
    };
    for (const Case& c : cases) {
        // With ignore set, the error is only recorded; without it, the critical-error handler is
        // asked once instead.
        for (bool ignore : {true, false}) {
            PcMachine m;
            PcDisk& disk = m.disk();
            disk.set_critical_error_ignore(ignore);
            EXPECT_EQ(c.op(disk), DOS_FAIL_ON_INT24) << c.what << " ignore " << ignore;
            // take_critical_error returns the recorded flag and clears it, so a second call is
            // false.
            EXPECT_EQ(disk.take_critical_error(), ignore) << c.what;
            EXPECT_FALSE(disk.take_critical_error()) << c.what;  // taken once
            EXPECT_EQ(m.critical_errors_asked(), ignore ? 0 : 1) << c.what;
        }
    }
    // With a disk in the drive the same calls work and nobody is asked.
    PcMachine m;
    // With a disk in B:, the same calls succeed and raise nothing.
    m.insert_disk('B').dir("B:\\OLD").file("B:\\F", "f");
    PcDisk& disk = m.disk();
    EXPECT_EQ(disk.find_first("B:\\*.*", 0x16), 0);
    EXPECT_EQ(disk.remove_dir("B:\\OLD"), 0);
    EXPECT_EQ(disk.delete_file("B:\\F"), 0);
    EXPECT_EQ(m.critical_errors_asked(), 0);
    EXPECT_FALSE(disk.take_critical_error());
}

// Any change on the protected disk fails as a critical error. Checks that fail before a change,
// such as a missing file or a directory that is not empty, give their usual errors with no
// critical error.
TEST(PcDrives, WriteProtectedDiskRefusesChanges) {
    using Op = std::function<int(PcDisk&)>;
    struct Case {
        const char* what;
        Op op;
        int error;  // what it gives on the protected disk
    };
    const Case cases[] = {
        {"make dir", [](PcDisk& d) { return d.make_dir("A:\\NEW"); }, DOS_FAIL_ON_INT24},
        {"remove dir", [](PcDisk& d) { return d.remove_dir("A:\\EMPTY"); }, DOS_FAIL_ON_INT24},
        {"delete", [](PcDisk& d) { return d.delete_file("A:\\F"); }, DOS_FAIL_ON_INT24},
        {"attributes", [](PcDisk& d) { return d.set_attributes("A:\\F", 0); }, DOS_FAIL_ON_INT24},
        {"create", [](PcDisk& d) { int h; return d.create("A:\\F", 0, h); }, DOS_FAIL_ON_INT24},
        {"write", [](PcDisk& d) {
             int h;
             std::size_t done;
             EXPECT_EQ(d.open("A:\\F", 2, h), 0);
             return d.write(h, "x", 1, done);
         }, DOS_FAIL_ON_INT24},
        // Reading and failures found before any change are as usual.
        {"read", [](PcDisk& d) { return d.find_first("A:\\*.*", 0x16); }, 0},
        {"delete missing", [](PcDisk& d) { return d.delete_file("A:\\NONE"); }, DOS_FILE_NOT_FOUND},
        {"remove full", [](PcDisk& d) { return d.remove_dir("A:\\FULL"); }, DOS_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        PcMachine m;
        // F is made with attributes 0, so any change by a refused call would show at the attribute
        // check.
        m.insert_disk('A').dir("A:\\EMPTY").file("A:\\FULL\\X", "x").file("A:\\F", "data", 0).write_protect('A');
        m.disk().set_critical_error_ignore(true);
        EXPECT_EQ(c.op(m.disk()), c.error) << c.what;
        EXPECT_EQ(m.disk().take_critical_error(), c.error == DOS_FAIL_ON_INT24) << c.what;
        // After every case, nothing on the disk may have changed.
        EXPECT_TRUE(m.exists("A:\\EMPTY") && m.exists("A:\\F")) << c.what;
        EXPECT_FALSE(m.exists("A:\\NEW")) << c.what;
        EXPECT_EQ(m.contents("A:\\F"), "data") << c.what;
        EXPECT_EQ(m.attributes("A:\\F"), 0) << c.what;
    }
}

// Ignore is set so the missing disk only records the error and find_next returns it.
TEST(PcDrives, DiskTakenOutDuringASearch) {
    PcMachine m;
    m.insert_disk('A').dir("A:\\ONE").dir("A:\\TWO");
    PcDisk& disk = m.disk();
    FindData rec;
    disk.set_transfer_area(&rec);
    disk.set_critical_error_ignore(true);
    ASSERT_EQ(disk.find_first("A:\\*.*", 0x10), 0);
    // Passing false takes the disk out of A:.
    m.insert_disk('A', false);
    EXPECT_EQ(disk.find_next(), DOS_FAIL_ON_INT24);
    EXPECT_TRUE(disk.take_critical_error());
    // The search keeps its place across the failure. After ONE, the next find gives TWO.
    m.insert_disk('A');
    EXPECT_EQ(disk.find_next(), 0);
    EXPECT_STREQ(rec.name, "TWO");
}

}  // namespace
}  // namespace kav
