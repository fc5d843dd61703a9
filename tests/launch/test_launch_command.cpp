// The launcher: the split at the first blank, the retry through the command
// processor, the run beside KAV, the finder's command and Alt+S's shell.
#include <gtest/gtest.h>

#include "launch/launch.h"
#include "launch_rig.h"

namespace kav::test {
namespace {

// One row per command line: whether C:\MOL.EXE is registered, and the tails that the program and
// the command processor should each receive, in the order they ran.
struct SplitCase {
    const char* command;
    bool mol_exists;
    std::vector<std::string> mol_tails;        // what MOL.EXE received
    std::vector<std::string> processor_tails;  // what the command processor received
};

TEST(LaunchCommand, SplitsAtTheFirstBlankAndRetriesThroughTheProcessor) {
    // The rows show the rule. Text up to the first blank names the program, and everything after
    // that blank is its tail. With nothing before the blank, the rest goes to the processor as it
    // is. When the named program cannot be found, the whole line goes to the processor behind "/c
    // ", so a bare "DIR" arrives as "/c DIR " with a trailing blank.
    const SplitCase cases[] = {
        {"MOL.EXE C:\\WORK\\*.* /+", true, {"C:\\WORK\\*.* /+"}, {}},
        {"MOL.EXE /Q C:\\WORK\\*.* /+", true, {"/Q C:\\WORK\\*.* /+"}, {}},
        {"MOL.EXE", true, {""}, {}},
        {" C:\\WORK\\*.* /+", true, {}, {"C:\\WORK\\*.* /+"}},
        {"GONE.EXE C:\\WORK\\*.* /+", false, {}, {"/c GONE.EXE C:\\WORK\\*.* /+"}},
        {"DIR", false, {}, {"/c DIR "}},
    };
    for (const SplitCase& tc : cases) {
        SCOPED_TRACE(tc.command);
        // A fresh rig per row, so tails recorded in one row never show up in the next.
        LaunchRig rig;
        std::vector<std::string> mol;
        if (tc.mol_exists)
            rig.program("C:\\MOL.EXE", [&](PcDos::Child& c) {
                mol.push_back(c.tail);
                return PcDos::ChildEnd{};
            });
        // The result is 0 in every row, including those retried through the processor.
        EXPECT_EQ(launch_command(rig.ctx, tc.command), 0);
        EXPECT_EQ(mol, tc.mol_tails);
        EXPECT_EQ(rig.processor_tails, tc.processor_tails);
    }
}

TEST(LaunchCommand, WithoutSwappingTheLineGoesToComspecUpTo123Characters) {
    struct Case {
        std::size_t length;
        bool comspec;
        uint16_t expect;
        bool runs;
    };
    // 123 characters plus the three of "/c " make a tail of 126, which still runs. One more
    // character gives 0xFFFF without running anything, and so does an unset COMSPEC.
    for (Case tc : {Case{123, true, 0, true}, Case{124, true, 0xFFFF, false}, Case{10, false, 0xFFFF, false}}) {
        SCOPED_TRACE(tc.length);
        LaunchRig rig;
        // Swapping is switched off, so KAV stays whole and the line goes to the processor named by
        // COMSPEC.
        rig.ctx.config.set_word(CompanionConfig::SWAP_ON_LAUNCH, 0);
        if (!tc.comspec) rig.m.environment().set("COMSPEC", nullptr);
        uint16_t main_during = 0;
        rig.dos->register_program("C:\\COMMAND.COM", [&](PcDos::Child& c) {
            rig.processor_tails.push_back(c.tail);
            // Taken inside the child, while KAV's main block would already have shrunk if it had
            // been swapped out.
            main_during = rig.main_paragraphs();
            return PcDos::ChildEnd{0, 1, 0};
        });
        // "MOL.EXE " is 8 characters, so the whole line is exactly tc.length long.
        std::string line = "MOL.EXE " + std::string(tc.length - 8, 'x');
        // The child ends with code 1, yet the 123-character row expects 0, so the child's code
        // does not become the result here.
        EXPECT_EQ(launch_command(rig.ctx, line), tc.expect);
        EXPECT_EQ(rig.processor_tails.size(), tc.runs ? 1u : 0u);
        if (tc.runs) {
            EXPECT_EQ(rig.processor_tails[0], "/c " + line);
            EXPECT_EQ(main_during, 0x1000);  // KAV stayed in memory
        }
    }
}

TEST(LaunchCommand, ChainEndsKavWithTheProgramsCode) {
    LaunchRig rig;
    // With no swap method the program is chained: KAV ends, and the child's code 4 becomes KAV's
    // exit code through ProgramEnded.
    rig.ctx.swap_method_flags = 0;
    rig.program("C:\\MOL.EXE", [](PcDos::Child&) { return PcDos::ChildEnd{0, 4, 0}; });
    int code = -1;
    try {
        launch_command(rig.ctx, "MOL.EXE C:\\*.* /+");
    } catch (const ProgramEnded& e) {
        code = e.code;
    }
    // Stays -1 if launch_command returned instead of throwing.
    EXPECT_EQ(code, 4);
    EXPECT_EQ(rig.m.lifetime().ended(), true);
}

TEST(FinderCommand, BuiltFromTheEntry) {
    struct Case {
        const char* finder;
        const char* path;
        bool ctrl;
        const char* expect;
    };
    // Each command is the finder name, then the path with "\*.* /+" appended (no extra backslash
    // after a root such as "C:\"). A bare drive adds " /SD", and Ctrl adds another " /SD".
    const Case cases[] = {
        {"MOL.EXE", "C:\\WORK\\SRC", false, "MOL.EXE C:\\WORK\\SRC\\*.* /+"},
        {"MOL.EXE", "C:\\WORK\\SRC", true, "MOL.EXE C:\\WORK\\SRC\\*.* /+ /SD"},
        {"MOL.EXE", "D:", false, "MOL.EXE D:\\*.* /+ /SD"},
        {"MOL.EXE", "D:", true, "MOL.EXE D:\\*.* /+ /SD /SD"},
        {"MOL.EXE", "C:\\", false, "MOL.EXE C:\\*.* /+"},
    };
    for (const Case& tc : cases) {
        LaunchRig rig;
        rig.ctx.config.set_text(CompanionConfig::FINDER_PROGRAM, CompanionConfig::FINDER_PROGRAM_WIDTH, tc.finder);
        EXPECT_EQ(finder_command(rig.ctx, tc.path, tc.ctrl), tc.expect);
    }
}

TEST(LaunchShell, TheProcessorRunsInTheDirectoryWhichIsPutBackAfterwards) {
    LaunchRig rig;
    // C:\WORK is C's directory and C is current; D's own directory is then set to D:\DATA, so both
    // drives have something to be put back.
    rig.m.drive('D', PcDriveKind::Fixed).dir("C:\\WORK").dir("D:\\DATA\\SUB").current("C:\\WORK");
    rig.m.current_dir("D:\\DATA");
    std::string seen;
    rig.dos->register_program("C:\\COMMAND.COM", [&](PcDos::Child&) {
        // Records the current drive and D's directory at the moment the processor is running.
        seen = std::string(1, rig.m.current_drive_letter()) + " " + rig.m.current_dir_of('D');
        return PcDos::ChildEnd{};
    });
    EXPECT_EQ(launch_shell(rig.ctx, "D:\\DATA\\SUB"), 0);
    EXPECT_EQ(seen, "D D:\\DATA\\SUB");
    EXPECT_EQ(rig.m.current_drive_letter(), 'C');
    EXPECT_EQ(rig.m.current_dir_of('C'), "C:\\WORK");
    EXPECT_EQ(rig.m.current_dir_of('D'), "D:\\DATA");
}

}  // namespace
}  // namespace kav::test
