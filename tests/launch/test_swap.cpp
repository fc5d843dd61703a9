// Launches on the simulated PC: KAV swapped out to each medium and brought back,
// the results of the facility, redirections and the ends that cannot come back.
#include <gtest/gtest.h>

#include "launch/resident.h"
#include "launch/swap_spawn.h"
#include "launch_rig.h"

namespace kav::test {
namespace {

// A child that reports a code and scribbles over all the memory it was given,
// as a large program would.
PcDos::Program ends_with(int type, int code, PcDos* dos) {
    // Offset 0x100 skips the 256-byte PSP, and 0x10 paragraphs are those same 256 bytes, so the
    // fill covers exactly the rest of the child's block.
    return [=](PcDos::Child& c) {
        std::memset(dos->at(c.psp, 0x100), 0xA5, (c.block_paragraphs - 0x10) * 16u);
        return PcDos::ChildEnd{type, code, 0};
    };
}

// In these rows bit 0x01 allows expanded memory, 0x02 extended memory and 0x04 a swap file, and
// 0x10 puts extended before expanded. The first allowed medium that is available is used.
struct MediumCase {
    const char* name;
    uint16_t flags;
    bool ems, xms, swap_dir_writable;
    int expect_medium;  // 1 EMS, 2 XMS, 4 file
};

TEST(SwapSpawn, EachMediumRunsTheProgramAndBringsKavBackByteForByte) {
    const MediumCase cases[] = {
        {"17h with both: extended first", 0x17, true, true, true, 2},
        {"07h with both: expanded first", 0x07, true, true, true, 1},
        {"17h without XMS", 0x17, true, false, true, 1},
        {"04h: swap file", 0x04, false, false, true, 4},
        {"17h with neither: swap file", 0x17, false, false, true, 4},
    };
    for (const MediumCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        LaunchRig rig;
        if (tc.ems) rig.dos->install_ems(64);
        if (tc.xms) rig.dos->install_xms(1024);
        // A further block of KAV's own, besides the start-up environment.
        uint16_t seg = 0, largest = 0;
        ASSERT_EQ(rig.dos->allocate(0x30, seg, largest), 0);
        std::memset(rig.dos->at(seg, 0), 0x3C, 0x300);
        auto files_in_root = [&] {
            FindData f;
            FindData* saved = rig.m.disk().transfer_area();
            rig.m.disk().set_transfer_area(&f);
            int n = 0;
            for (int rc = rig.m.disk().find_first("C:\\*.*", 0); rc == 0; rc = rig.m.disk().find_next()) ++n;
            rig.m.disk().set_transfer_area(saved);
            return n;
        };
        int files_during = -1;
        rig.program("C:\\MOL.EXE", [&](PcDos::Child& c) {
            // While the child runs only the resident part is left of KAV's main block.
            EXPECT_EQ(rig.main_paragraphs(), RES_PARAGRAPHS + build_environment_block(rig.m.environment().all()).size() / 16);
            files_during = files_in_root();
            std::memset(rig.dos->at(c.psp, 0x100), 0xA5, (c.block_paragraphs - 0x10) * 16u);
            return PcDos::ChildEnd{0, 7, 0};
        });
        std::vector<uint8_t> before = rig.kav_memory();
        const int files_before = files_in_root();
        uint16_t rc = swap_spawn(rig.ctx, "MOL.EXE", "C:\\WORK\\*.* /+", tc.flags, rig.m.environment().all());
        // 0x0007: end type 0 in the high byte, the child's code 7 in the low byte.
        EXPECT_EQ(rc, 0x0007);
        EXPECT_EQ(rig.dos->runs(), 1);
        EXPECT_EQ(rig.kav_memory(), before);
        EXPECT_EQ(rig.dos->ems_maps() > 0, tc.expect_medium == 1);
        EXPECT_EQ(rig.dos->xms_moves() > 0, tc.expect_medium == 2);
        // Whatever medium was used, no handle of either kind is left open.
        EXPECT_EQ(rig.dos->ems_handles_open(), 0);
        EXPECT_EQ(rig.dos->xms_handles_open(), 0);
        // A swap file existed only while the child ran.
        EXPECT_EQ(files_during - files_before, tc.expect_medium == 4 ? 1 : 0);
        EXPECT_EQ(files_in_root(), files_before);
        EXPECT_TRUE(rig.dos->chain_valid());
    }
}

struct ResultCase {
    const char* name;
    std::function<void(LaunchRig&)> setup;
    std::string program, arguments;
    uint16_t flags;
    uint16_t expect;
    bool runs;  // whether the program was started
};

TEST(SwapSpawn, ResultsOfTheFacility) {
    // Results carry a kind in the high byte and a detail in the low one. Normal, Ctrl-C and
    // critical-error ends give 0x002A, 0x0100 and 0x0205, and 0x0200 to 0x0208 are refusals before
    // the program runs. 0x0101 means no allowed medium could be reserved, 0x030B a file DOS cannot
    // load, 0x0502 a failed write to the medium, and 0x06xx a redirection. A tail of 126 runs,
    // while 127 is refused.
    const ResultCase cases[] = {
        {"normal end with its code", [](LaunchRig& r) { r.program("C:\\MOL.EXE", ends_with(0, 42, r.dos)); },
         "MOL.EXE", "", 0x17, 0x002A, true},
        {"ended by Ctrl-C", [](LaunchRig& r) { r.program("C:\\MOL.EXE", ends_with(1, 0, r.dos)); },
         "MOL.EXE", "", 0x17, 0x0100, true},
        {"ended by a critical error", [](LaunchRig& r) { r.program("C:\\MOL.EXE", ends_with(2, 5, r.dos)); },
         "MOL.EXE", "", 0x17, 0x0205, true},
        {"a file DOS cannot load", [](LaunchRig& r) { r.m.file("C:\\BAD.EXE", std::string("MZ?")); },
         "BAD.EXE", "", 0x17, 0x030B, false},
        {"no medium can be reserved", [](LaunchRig& r) { r.program("C:\\MOL.EXE", ends_with(0, 0, r.dos)); },
         "MOL.EXE", "", 0x03, 0x0101, false},
        {"no such program", [](LaunchRig&) {}, "NOPE.EXE", "", 0x17, 0x0200, false},
        {"drive whose directory cannot be read", [](LaunchRig&) {}, "Q:MOL.EXE", "", 0x17, 0x0201, false},
        {"missing directory", [](LaunchRig&) {}, "C:\\NOPE\\MOL.EXE", "", 0x17, 0x0202, false},
        {"wildcard", [](LaunchRig&) {}, "MOL*.EXE", "", 0x17, 0x0203, false},
        {"no file name", [](LaunchRig&) {}, "C:\\", "", 0x17, 0x0203, false},
        {"not a drive letter", [](LaunchRig&) {}, "1:MOL.EXE", "", 0x17, 0x0204, false},
        {"directory part too long", [](LaunchRig&) {},
         "C:\\" + std::string(66, 'D') + "\\MOL.EXE", "", 0x17, 0x0205, false},
        {"drive not ready", [](LaunchRig&) {}, "A:MOL.EXE", "", 0x17, 0x0206, false},
        {"tail longer than DOS takes", [](LaunchRig& r) { r.program("C:\\MOL.EXE", ends_with(0, 0, r.dos)); },
         "MOL.EXE", std::string(127, 'x'), 0x17, 0x0208, false},
        {"tail of exactly 126", [](LaunchRig& r) { r.program("C:\\MOL.EXE", ends_with(0, 0, r.dos)); },
         "MOL.EXE", std::string(126, 'x'), 0x17, 0x0000, true},
        {"expanded memory map fails while writing", [](LaunchRig& r) {
             r.program("C:\\MOL.EXE", ends_with(0, 0, r.dos));
             r.dos->install_ems(64);
             r.dos->fail_ems_map_at(2);
         }, "MOL.EXE", "", 0x01, 0x0502, false},
        {"extended memory move fails while writing", [](LaunchRig& r) {
             r.program("C:\\MOL.EXE", ends_with(0, 0, r.dos));
             r.dos->install_xms(256);
             r.dos->fail_xms_move_at(1);
         }, "MOL.EXE", "", 0x02, 0x0502, false},
        {"swap file disk full", [](LaunchRig& r) {
             r.program("C:\\MOL.EXE", ends_with(0, 0, r.dos));
             // Only 0x4000 bytes are free on C:, and the file-only launch expects 0x0101 without
             // starting the program.
             r.m.free_space('C', 0x4000);
         }, "MOL.EXE", "", 0x04, 0x0101, false},
        {"repeated redirection", [](LaunchRig& r) { r.program("C:\\MOL.EXE", ends_with(0, 0, r.dos)); },
         "MOL.EXE", "a >X >Y", 0x17, 0x0600, false},
        {"input from a missing file", [](LaunchRig& r) { r.program("C:\\MOL.EXE", ends_with(0, 0, r.dos)); },
         "MOL.EXE", "a <MISSING", 0x04, 0x0602, false},
    };
    for (const ResultCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        LaunchRig rig;
        tc.setup(rig);
        // Every row, run or refused, must leave the open files, KAV's memory and both memory
        // managers as they were, and must never prompt for a critical error.
        const int files_open = rig.m.disk().open_files();
        std::vector<uint8_t> before = rig.kav_memory();
        EXPECT_EQ(swap_spawn(rig.ctx, tc.program, tc.arguments, tc.flags, rig.m.environment().all()), tc.expect);
        EXPECT_EQ(rig.dos->runs(), tc.runs ? 1 : 0);
        EXPECT_EQ(rig.kav_memory(), before);
        EXPECT_EQ(rig.m.disk().open_files(), files_open);
        EXPECT_EQ(rig.dos->ems_handles_open() + rig.dos->xms_handles_open(), 0);
        EXPECT_EQ(rig.m.critical_errors_asked(), 0);
    }
}

}  // namespace
}  // namespace kav::test
