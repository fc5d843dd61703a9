// The swap image's layout, the swap file, redirections and the runs that cannot
// bring KAV back.
#include <gtest/gtest.h>

#include "launch/resident.h"
#include "launch/swap_memory.h"
#include "launch/swap_spawn.h"
#include "launch_rig.h"

namespace kav::test {
namespace {

std::string read_file(PcMachine& m, const std::string& path) {
    int h = -1;
    if (m.disk().open(path.c_str(), 0, h) != 0) return "<none>";
    std::string out;
    char buf[4096];
    std::size_t done = 0;
    while (m.disk().read(h, buf, sizeof buf, done) == 0 && done > 0) out.append(buf, done);
    m.disk().close(h);
    return out;
}

// Little-endian word from two bytes of the image.
uint16_t word_at(const std::string& s, std::size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | (static_cast<uint8_t>(s[at + 1]) << 8));
}

TEST(SwapImage, FileHoldsTheMainBlockThenOneHeaderAndTheFurtherBlock) {
    LaunchRig rig;
    const uint16_t psp = rig.dos->kav_psp();
    const uint16_t main_mcb = psp - 1;
    const uint16_t env_mcb = rig.dos->peek_word(psp, PSP_ENVIRONMENT) - 1;
    const uint16_t env_size = rig.dos->peek_word(env_mcb, MCB_SIZE);
    const uint16_t main_size = rig.main_paragraphs();
    // The image should start with the main block from 0x58 paragraphs past the PSP: offset 0x590
    // from the header is 0x59 paragraphs, one of them the header itself.
    const std::string main_upper(reinterpret_cast<const char*>(rig.dos->at(main_mcb, 0x590)), (main_size - 0x58) * 16u);
    // The further block is saved with its header, (env_size + 1) paragraphs.
    const std::string env_block(reinterpret_cast<const char*>(rig.dos->at(env_mcb, 0)), (env_size + 1) * 16u);
    std::string image;
    std::string swap_name;
    // The child lists C:\TEMP while the swap file exists and reads it in full; the last name found
    // is taken.
    rig.program("C:\\MOL.EXE", [&](PcDos::Child&) {
        FindData f;
        FindData* saved = rig.m.disk().transfer_area();
        rig.m.disk().set_transfer_area(&f);
        for (int rc = rig.m.disk().find_first("C:\\TEMP\\*.*", 0); rc == 0; rc = rig.m.disk().find_next())
            swap_name = std::string("C:\\TEMP\\") + f.name;
        rig.m.disk().set_transfer_area(saved);
        image = read_file(rig.m, swap_name);
        return PcDos::ChildEnd{};
    });
    // TMP sends the swap file to C:\TEMP.
    rig.m.dir("C:\\TEMP").env("TMP", "C:\\TEMP");
    ASSERT_EQ(swap_spawn(rig.ctx, "MOL.EXE", "", 0x04, rig.m.environment().all()), 0);

    // Exactly total x 16 bytes: the main block's upper part, a header, the block.
    const uint32_t total = (main_size - 0x58) + (env_size + 2);
    ASSERT_EQ(image.size(), total * 16u);
    EXPECT_EQ(image.substr(0, main_upper.size()), main_upper);
    const std::size_t h = main_upper.size();
    // The 16-byte header holds the block's header segment, its size, 0, the paragraphs to restore
    // with the header (env_size + 1), 0, then six zero bytes. Worked: for env_size 0x20 the image
    // gains 0x22 paragraphs, 0x21 for the block and one for this header.
    EXPECT_EQ(word_at(image, h + 0), env_mcb);
    EXPECT_EQ(word_at(image, h + 2), env_size);
    EXPECT_EQ(word_at(image, h + 4), 0);
    EXPECT_EQ(word_at(image, h + 6), env_size + 1);
    EXPECT_EQ(word_at(image, h + 8), 0);
    EXPECT_EQ(image.substr(h + 10, 6), std::string(6, '\0'));
    EXPECT_EQ(image.substr(h + 16), env_block);
    // The file was gone afterwards.
    EXPECT_FALSE(rig.m.exists(swap_name));
}

// Free space is set to exactly the image, or one byte less. The short disk gives 0x0101, and
// neither row leaves a file open or space taken.
TEST(SwapImage, SwapFileHasItsFullLengthBeforeAnyDataAndAFullDiskShowsAtOnce) {
    // The whole length is taken with one byte at its end, so a disk with room for
    // the image but one byte less refuses at once and nothing is left behind.
    struct Case {
        uint64_t spare;  // free bytes beyond the image
        uint16_t expect;
    };
    // static_cast<uint64_t>(-1) added to the image size wraps to one less than the image.
    for (Case tc : {Case{0, 0x0000}, Case{static_cast<uint64_t>(-1), 0x0101}}) {
        LaunchRig rig;
        const uint16_t psp = rig.dos->kav_psp();
        const uint16_t env_size = rig.dos->peek_word(rig.dos->peek_word(psp, PSP_ENVIRONMENT) - 1, MCB_SIZE);
        // Same size as in the layout test: the upper main block, the further block with its header
        // and the image header, in paragraphs times 16.
        const uint64_t image = ((rig.main_paragraphs() - 0x58) + (env_size + 2)) * 16ull;
        rig.program("C:\\MOL.EXE", [](PcDos::Child&) { return PcDos::ChildEnd{}; });
        rig.m.free_space('C', image + tc.spare);  // spare -1: one byte short
        const int files_before = rig.m.disk().open_files();
        EXPECT_EQ(swap_spawn(rig.ctx, "MOL.EXE", "", 0x04, rig.m.environment().all()), tc.expect);
        EXPECT_EQ(rig.m.disk().open_files(), files_before);
        // Free space is unchanged afterwards in both rows, so no swap file stays behind, whether
        // the run went ahead or was refused.
        EXPECT_EQ(rig.m.disk().free_space('C'), image + tc.spare);
    }
}

// ">" replaces a file's content, and ">>" appends, creating the file if it is missing. ">&" takes
// handle 2, and the child sees only "x " with the redirections gone.
TEST(Redirection, FilesGetTheOutputAndTheHandlesComeBack) {
    struct Case {
        const char* arguments;
        const char* existing;  // LOG / OUT before the run
        const char* file;
        const char* expect;
    };
    const Case cases[] = {
        {"x >LOG", "old;", "C:\\LOG", "hello"},
        {"x >>LOG", "old;", "C:\\LOG", "old;hello"},
        {"x >>NEW", nullptr, "C:\\NEW", "hello"},
        {"x >&ERR", nullptr, "C:\\ERR", "oops"},
        {"x >OUT >&ERR", "old;", "C:\\OUT", "hello"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.arguments);
        LaunchRig rig;
        if (tc.existing) rig.m.file(tc.file, std::string(tc.existing));
        // The child writes to handles 1 and 2, and checks that its tail lost the redirections but
        // kept the blank after "x".
        rig.program("C:\\MOL.EXE", [&](PcDos::Child& c) {
            std::size_t done = 0;
            rig.m.disk().write(1, "hello", 5, done);
            rig.m.disk().write(2, "oops", 4, done);
            EXPECT_EQ(c.tail, "x ");
            return PcDos::ChildEnd{};
        });
        const int files_before = rig.m.disk().open_files();
        const std::string console_before = rig.m.console_text();
        EXPECT_EQ(swap_spawn(rig.ctx, "MOL.EXE", tc.arguments, 0x17, rig.m.environment().all()), 0);
        EXPECT_EQ(rig.m.contents(tc.file), tc.expect);
        // Every file opened for a redirection is closed again.
        EXPECT_EQ(rig.m.disk().open_files(), files_before);
        // Standard output is the screen again.
        std::size_t done = 0;
        // Handle 1 goes to the console again after the run.
        rig.m.disk().write(1, "!", 1, done);
        EXPECT_EQ(rig.m.console_text().substr(console_before.size()).back(), '!');
    }
}

// The missing input fails with 0x0602. The output file is not created, no extended-memory handle
// stays open and the program never starts.
TEST(Redirection, InputFromAMissingFileLeavesEverythingAsItWas) {
    LaunchRig rig;
    rig.dos->install_xms(1024);
    rig.program("C:\\MOL.EXE", [](PcDos::Child&) { return PcDos::ChildEnd{}; });
    const std::vector<uint8_t> before = rig.kav_memory();
    uint8_t table[20];
    // The first 20 entries of the handle table, compared after the refusal.
    std::memcpy(table, rig.m.disk().handle_table(), 20);
    EXPECT_EQ(swap_spawn(rig.ctx, "MOL.EXE", "<NONE >OUT", 0x17, rig.m.environment().all()), 0x0602);
    EXPECT_EQ(rig.kav_memory(), before);
    EXPECT_EQ(std::memcmp(table, rig.m.disk().handle_table(), 20), 0);
    EXPECT_FALSE(rig.m.exists("C:\\OUT"));
    EXPECT_EQ(rig.dos->xms_handles_open(), 0);
    EXPECT_EQ(rig.dos->runs(), 0);
}

// The child receives the tail as given with its length, and two FCBs parsed from its first two
// words. Handles 0 to 4 stay open, 5 to 19 are closed, and the environment is unchanged.
TEST(ChildView, TailFcbsEnvironmentAndOnlyTheStandardHandles) {
    LaunchRig rig;
    // KAV has a file of its own open: the child must not see it.
    int own = -1;
    rig.m.file("C:\\KAV.LST", std::string("list"));
    ASSERT_EQ(rig.m.disk().open("C:\\KAV.LST", 0, own), 0);
    // KAV's file must sit at handle 5 or above to be among those hidden from the child.
    ASSERT_GE(own, 5);
    rig.program("C:\\MOL.EXE", [](PcDos::Child&) { return PcDos::ChildEnd{}; });
    ASSERT_EQ(swap_spawn(rig.ctx, "MOL.EXE", "C:WORK.TXT B:X.* /+", 0x17, rig.m.environment().all()), 0);
    const PcDos::Child& c = rig.dos->last_child();
    EXPECT_EQ(c.tail, "C:WORK.TXT B:X.* /+");
    EXPECT_EQ(c.tail_length, c.tail.size());
    // The FCB drive byte counts from 1 for A, so C is 3 and B is 2. Names are padded with blanks
    // to 8 + 3, and '*' fills the rest of its field with '?'.
    EXPECT_EQ(c.fcb1[0], 3);  // C:
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&c.fcb1[1]), 11), "WORK    TXT");
    EXPECT_EQ(c.fcb2[0], 2);  // B:
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&c.fcb2[1]), 11), "X       ???");
    for (int h = 5; h < 20; ++h) EXPECT_EQ(c.handles[h], 0xFF) << h;
    for (int h = 0; h < 5; ++h) EXPECT_NE(c.handles[h], 0xFF) << h;
    EXPECT_EQ(c.environment, rig.m.environment().all());
    // KAV's own file is open again afterwards.
    char b[4];
    std::size_t done = 0;
    EXPECT_EQ(rig.m.disk().read(own, b, 4, done), 0);
    EXPECT_EQ(std::string(b, done), "list");
}

// A child that decides how it ends, the swap flags, and the code KAV should exit with.
struct EndCase {
    const char* name;
    std::function<PcDos::ChildEnd(LaunchRig&, PcDos::Child&)> child;
    uint16_t flags;
    int exit_code;
};

// KAV ends with 255 when the child stays resident above the resident part, or leaves a block where
// KAV's environment must be re-created. With flags 0 the program is chained, and its code 9
// becomes KAV's.
TEST(NoWayBack, KavEndsWithTheRightCode) {
    const EndCase cases[] = {
        {"child stays resident above the resident part",
         [](LaunchRig&, PcDos::Child&) { return PcDos::ChildEnd{3, 0, 0x100}; }, 0x17, 255},
        {"child keeps a block where KAV's environment was",
         [](LaunchRig& r, PcDos::Child& c) {
             // The child's environment copy took the place of KAV's start-up
             // environment; the child leaves it allocated there.
             EXPECT_EQ(c.environment_segment, r.dos->chain()[1] + 1);
             // Marks the child's environment as owned by the system, so the block is no longer
             // free when KAV tries to re-create its own there.
             r.dos->poke_word(c.environment_segment - 1, MCB_OWNER, PcDos::SYSTEM_OWNER);
             return PcDos::ChildEnd{0, 0, 0};
         },
         0x17, 255},
        {"chain: the program's code", [](LaunchRig&, PcDos::Child&) { return PcDos::ChildEnd{0, 9, 0}; }, 0x00, 9},
    };
    for (const EndCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        LaunchRig rig;
        rig.dos->install_xms(1024);
        rig.program("C:\\MOL.EXE", [&](PcDos::Child& c) { return tc.child(rig, c); });
        int code = -1;
        // swap_spawn must throw ProgramEnded; code stays -1 if it returns.
        try {
            swap_spawn(rig.ctx, "MOL.EXE", "", tc.flags, rig.m.environment().all());
        } catch (const ProgramEnded& e) {
            code = e.code;
        }
        EXPECT_EQ(code, tc.exit_code);
        // In every row the program ran once before KAV ended.
        EXPECT_EQ(rig.dos->runs(), 1);
    }
}

// Chaining a file DOS rejects ends KAV with the load error itself.
TEST(NoWayBack, ChainWithAProgramDosCannotLoadEndsWithTheLoadError) {
    LaunchRig rig;
    rig.m.file("C:\\BAD.EXE", std::string("??"));
    int code = -1;
    try {
        swap_spawn(rig.ctx, "BAD.EXE", "", 0, rig.m.environment().all());
    } catch (const ProgramEnded& e) {
        code = e.code;
    }
    EXPECT_EQ(code, DOS_BAD_FORMAT);
}

TEST(NoSwapping, WithoutASwapDirectoryTheProgramRunsBesideKav) {
    LaunchRig rig;
    // The current drive has no disk, so neither ".\" nor "\" can hold a swap file.
    rig.m.disk().select_drive(1);
    uint16_t main_during = 0;
    // Inside the child, KAV's main block still has its full 0x1000 paragraphs.
    rig.program("C:\\MOL.EXE", [&](PcDos::Child&) {
        main_during = rig.main_paragraphs();
        return PcDos::ChildEnd{0, 3, 0};
    });
    const std::vector<uint8_t> before = rig.kav_memory();
    // With no swap directory, the 0x04 launch runs beside KAV and returns the child's code 3 as it
    // is.
    EXPECT_EQ(swap_spawn(rig.ctx, "C:\\MOL.EXE", "", 0x04, rig.m.environment().all()), 3);
    EXPECT_EQ(main_during, 0x1000);
    EXPECT_EQ(rig.kav_memory(), before);
    EXPECT_EQ(rig.m.critical_errors_asked(), 0);
}

TEST(NoSwapping, NoMemoryForTheEnvironmentGives0400) {
    LaunchRig rig;
    rig.m.disk().select_drive(1);
    rig.program("C:\\MOL.EXE", [](PcDos::Child&) { return PcDos::ChildEnd{}; });
    uint16_t seg = 0, largest = 0;
    // The over-large request fails and reports the largest free block, which is then taken whole,
    // leaving no memory for the child's environment.
    rig.dos->allocate(0xFFFF, seg, largest);
    ASSERT_EQ(rig.dos->allocate(largest, seg, largest), 0);
    // Nothing runs when the environment copy finds no memory.
    EXPECT_EQ(swap_spawn(rig.ctx, "C:\\MOL.EXE", "", 0x04, rig.m.environment().all()), 0x0400);
    EXPECT_EQ(rig.dos->runs(), 0);
}

TEST(SwapRun, AFurtherBlockThatVanishedGives0501AndReleasesTheMedium) {
    LaunchRig rig;
    rig.dos->install_ems(64);
    rig.program("C:\\MOL.EXE", [](PcDos::Child&) { return PcDos::ChildEnd{}; });
    uint16_t seg = 0, largest = 0;
    ASSERT_EQ(rig.dos->allocate(0x20, seg, largest), 0);
    // prepare_swap with 0x01 returns medium 1 and holds one expanded-memory handle.
    ASSERT_EQ(prepare_swap(rig.ctx, 0x01, ""), 1);
    EXPECT_EQ(rig.dos->ems_handles_open(), 1);
    // The further block is freed between preparing and running.
    rig.dos->free_block(seg);
    std::string names[3];
    // run_swapped finds the block gone: 0x0501, the handle released and the program never started.
    EXPECT_EQ(run_swapped(rig.ctx, 1, "C:\\MOL.EXE", "", build_environment_block({"A=B"}), names), 0x0501);
    EXPECT_EQ(rig.dos->ems_handles_open(), 0);
    EXPECT_EQ(rig.dos->runs(), 0);
}

}  // namespace
}  // namespace kav::test
