// Finding programs: names taken apart, the extension order, PATH for bare names
// only, the command processor from COMSPEC, redirections and the swap directory.
#include <gtest/gtest.h>

#include "launch/resolve.h"
#include "launch/swap_spawn.h"
#include "launch_rig.h"

namespace kav::test {
namespace {

// resolve_path returns flag bits with the found entry's attribute byte in the high byte, or a
// negative code, and fills parts.full with the full path. Mode 1 treats the last name as a file
// and mode 0 as a directory, so "C:\TOOLS" comes back without and with a trailing backslash.
TEST(ResolvePath, FlagsAndParts) {
    struct Case {
        const char* input;
        int mode;
        int flags;
        const char* full;
    };
    // Names are cut to 8.3, so "LONGERNAME.EXTRA" becomes "LONGERNA.EXT", and leading blanks are
    // skipped. "MOL.EXE" exists with the archive attribute, so its flags carry ATTR_ARCHIVE
    // shifted up by 8.
    const Case cases[] = {
        {"MOL.EXE", 1, NAME_FILE | NAME_EXTENSION | NAME_EXISTS | (ATTR_ARCHIVE << 8), "C:\\WORK\\MOL.EXE"},
        {"mol", 1, NAME_FILE, "C:\\WORK\\mol"},
        {"C:..\\TOOLS\\X.COM", 1, NAME_FILE | NAME_EXTENSION | NAME_DRIVE | NAME_DIRECTORY, "C:\\TOOLS\\X.COM"},
        {"  *.BAT", 1, NAME_WILDCARD | NAME_FILE | NAME_EXTENSION, "C:\\WORK\\*.BAT"},
        {"LONGERNAME.EXTRA", 1, NAME_FILE | NAME_EXTENSION, "C:\\WORK\\LONGERNA.EXT"},
        {"..", 1, NAME_DIRECTORY | (ATTR_DIRECTORY << 8), "C:\\"},
        {"...", 1, -2, ""},  // two levels up from C:\WORK
        {"C:\\TOOLS", 1, NAME_FILE | NAME_DRIVE | NAME_DIRECTORY, "C:\\TOOLS"},
        {"C:\\TOOLS", 0, NAME_DRIVE | NAME_DIRECTORY | (ATTR_DIRECTORY << 8), "C:\\TOOLS\\"},
        {"C:\\RO", 0, NAME_DRIVE | NAME_DIRECTORY | ((ATTR_DIRECTORY | ATTR_READ_ONLY) << 8), "C:\\RO\\"},
        {"\\", 0, NAME_DIRECTORY | NAME_DIRECTORY_ONLY, "C:\\"},
        {"..X", 1, -3, ""},
        {"1:X", 1, -4, ""},
        {"Q:X", 1, -1, ""},
        {"C:\\NONE\\X", 1, -2, ""},
        {"A:X.EXE", 1, -6, ""},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.input);
        LaunchRig rig;
        // C:\RO is read-only, so ATTR_READ_ONLY shows in the high byte of its mode 0 row.
        rig.m.dir("C:\\TOOLS").dir("C:\\RO", 0, 0, ATTR_READ_ONLY).file("C:\\WORK\\MOL.EXE", std::string("x"));
        rig.m.current("C:\\WORK");
        NameParts parts;
        EXPECT_EQ(resolve_path(rig.ctx, tc.input, tc.mode, parts), tc.flags);
        EXPECT_EQ(parts.full, tc.full);
        // Whatever happened, the current directory is where it was and no one was asked.
        EXPECT_EQ(rig.m.current_dir_of('C'), "C:\\WORK");
        EXPECT_EQ(rig.m.critical_errors_asked(), 0);
    }
}

// find_command rewrites the name in place with the path it found. It returns 1 for a program, 2
// for a batch file, 0 when nothing was found (name untouched) and -3 for a wildcard.
TEST(FindCommand, ExtensionOrderAndPathForBareNamesOnly) {
    struct Case {
        const char* name;
        std::vector<const char*> files;
        const char* path;
        int expect;
        const char* found;
    };
    // Without an extension, COM is tried before EXE and EXE before BAT. PATH is searched only for
    // a name without drive or directory, so ".\MOL.EXE" and "C:MOL" stay unfound although C:\B
    // holds MOL.EXE. PATH entries may have leading blanks, be empty or end in a backslash. The
    // name keeps its own case, as "C:\mol.bat" shows, and "B" names the directory C:\B, not a
    // program.
    const Case cases[] = {
        {"MOL", {"C:\\MOL.EXE", "C:\\MOL.COM"}, nullptr, 1, "C:\\MOL.COM"},
        {"MOL", {"C:\\MOL.EXE", "C:\\MOL.BAT"}, nullptr, 1, "C:\\MOL.EXE"},
        {"MOL", {"C:\\B\\MOL.BAT"}, "C:\\A;C:\\B", 2, "C:\\B\\MOL.BAT"},
        {"MOL.EXE", {"C:\\A\\X.EXE", "C:\\B\\MOL.EXE"}, " ;C:\\A; C:\\B\\", 1, "C:\\B\\MOL.EXE"},
        {"mol.bat", {"C:\\MOL.BAT"}, nullptr, 2, "C:\\mol.bat"},
        {"MOL.XYZ", {"C:\\MOL.XYZ"}, nullptr, 1, "C:\\MOL.XYZ"},
        {".\\MOL.EXE", {"C:\\B\\MOL.EXE"}, "C:\\B", 0, ".\\MOL.EXE"},
        {"C:MOL", {"C:\\B\\MOL.EXE"}, "C:\\B", 0, "C:MOL"},
        {"MOL", {"C:\\B\\MOL.EXE"}, nullptr, 0, "MOL"},
        {"MOL*.EXE", {"C:\\MOL1.EXE"}, nullptr, -3, "MOL*.EXE"},
        {"B", {"C:\\B\\MOL.EXE"}, nullptr, 0, "B"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        LaunchRig rig;
        rig.m.dir("C:\\A").dir("C:\\B");
        for (const char* f : tc.files) rig.m.file(f, std::string("x"));
        rig.m.environment().set("PATH", tc.path ? tc.path : "");
        // Rows without a PATH of their own get C:\NOWHERE, which this test does not create,
        // replacing the empty value just set.
        if (!tc.path) rig.m.environment().set("PATH", "C:\\NOWHERE");
        std::string name = tc.name;
        EXPECT_EQ(find_command(rig.ctx, name), tc.expect);
        EXPECT_EQ(name, tc.found);
    }
}

// find_command_processor takes COMSPEC's first word, after any leading blanks, as the processor,
// and what follows as switches with one trailing blank. With no blank before the slash, the whole
// text stays the name while "/E:512 " is still taken as switches. An unset COMSPEC, or one naming
// a missing file, falls back to COMMAND.COM without switches.
TEST(CommandProcessor, FromComspecWithSwitchesOrCommandComAlongPath) {
    struct Case {
        const char* comspec;  // nullptr: unset
        const char* processor;
        const char* switches;
    };
    const Case cases[] = {
        {"C:\\DOS\\COMMAND.COM /E:512", "C:\\DOS\\COMMAND.COM", "/E:512 "},
        {"  C:\\DOS\\COMMAND.COM", "C:\\DOS\\COMMAND.COM", ""},
        {"C:\\DOS\\COMMAND.COM/E:512", "C:\\DOS\\COMMAND.COM/E:512", "/E:512 "},
        {"C:\\GONE.COM /P", "C:\\DOS\\COMMAND.COM", ""},
        {nullptr, "C:\\DOS\\COMMAND.COM", ""},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.comspec ? tc.comspec : "(unset)");
        LaunchRig rig;
        // Only C:\DOS\COMMAND.COM is left on disk, so every row must end with it.
        rig.m.disk().delete_file("C:\\COMMAND.COM");
        rig.m.file("C:\\DOS\\COMMAND.COM", std::string("x"));
        if (tc.comspec)
            rig.m.environment().set("COMSPEC", tc.comspec);
        else
            rig.m.environment().set("COMSPEC", nullptr);
        find_command_processor(rig.ctx);
        EXPECT_EQ(rig.ctx.launch.command_processor, tc.processor);
        EXPECT_EQ(rig.ctx.launch.processor_switches, tc.switches);
    }
}

// A batch file found on PATH runs through the processor as "/c" plus its full path and tail,
// behind the COMSPEC switches. An empty program name hands the arguments straight to the
// processor.
TEST(CommandProcessor, BatchFilesAndTheProcessorItselfGetTheirTails) {
    LaunchRig rig;
    rig.m.environment().set("COMSPEC", "C:\\COMMAND.COM /E:512");
    rig.m.file("C:\\B\\MOL.BAT", std::string("@echo"));
    rig.m.environment().set("PATH", "C:\\B");
    EXPECT_EQ(swap_spawn(rig.ctx, "MOL", "C:\\WORK", 0x17, rig.m.environment().all()), 0);
    EXPECT_EQ(swap_spawn(rig.ctx, "", "/c DIR", 0x17, rig.m.environment().all()), 0);
    EXPECT_EQ(rig.processor_tails, (std::vector<std::string>{"/E:512 /c C:\\B\\MOL.BAT C:\\WORK", "/E:512 /c DIR"}));
}

// With COMSPEC unset and no COMMAND.COM on disk, the launch fails with 0x0207 before anything
// runs, and the processor name stays empty.
TEST(CommandProcessor, NoneAnywhereGives0207) {
    LaunchRig rig;
    rig.m.disk().delete_file("C:\\COMMAND.COM");
    rig.m.environment().set("COMSPEC", nullptr);
    EXPECT_EQ(swap_spawn(rig.ctx, "", "/c DIR", 0x17, rig.m.environment().all()), 0x0207);
    EXPECT_EQ(rig.ctx.launch.command_processor, "");
    EXPECT_EQ(rig.dos->runs(), 0);
}

// names[0] gets the input, names[1] the output and names[2] the error output. A second '>' is kept
// in front of the name to mark appending, and ">&" selects the error output.
TEST(Redirections, ParsedFromTheFirstSign) {
    struct Case {
        const char* text;
        bool ok;
        const char* in;
        const char* out;
        const char* err;
    };
    // Blanks after a sign are skipped and text after the names is ignored. A repeated output, a
    // sign with no name, or a sign followed by another sign fails.
    const Case cases[] = {
        {">LIST.TXT", true, "", "LIST.TXT", ""},
        {">>LOG", true, "", ">LOG", ""},
        {">&ERR", true, "", "", "ERR"},
        {">&>ERR", true, "", "", ">ERR"},
        {"<IN >OUT", true, "IN", "OUT", ""},
        {"< IN  > OUT rest", true, "IN", "OUT", ""},
        {">X >Y", false, "", "", ""},
        {">", false, "", "", ""},
        {"< >OUT", false, "", "", ""},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.text);
        std::string names[3];
        EXPECT_EQ(parse_redirections(tc.text, names), tc.ok);
        if (!tc.ok) continue;
        EXPECT_EQ(names[0], tc.in);
        EXPECT_EQ(names[1], tc.out);
        EXPECT_EQ(names[2], tc.err);
    }
}

// find_swap_directory tries TMP, then TEMP, then the current directory, skipping missing or
// read-only ones. In each row the path ends with exactly one backslash, even when TMP already had
// one.
TEST(SwapDirectory, FirstWritableOfTmpTempCurrentAndRoot) {
    struct Case {
        const char* tmp;
        const char* temp;
        const char* expect;
    };
    const Case cases[] = {
        {"C:\\T1", "C:\\T2", "C:\\T1\\"},
        {nullptr, "C:\\T2", "C:\\T2\\"},
        {nullptr, "C:\\RO", "C:\\WORK\\"},
        {"C:\\MISSING", nullptr, "C:\\WORK\\"},
        {"C:\\T1\\", nullptr, "C:\\T1\\"},
    };
    for (const Case& tc : cases) {
        LaunchRig rig;
        rig.m.dir("C:\\T1").dir("C:\\T2").dir("C:\\RO", 0, 0, ATTR_READ_ONLY).dir("C:\\WORK").current("C:\\WORK");
        if (tc.tmp) rig.m.env("TMP", tc.tmp);
        if (tc.temp) rig.m.env("TEMP", tc.temp);
        std::string path;
        EXPECT_TRUE(find_swap_directory(rig.ctx, path));
        EXPECT_EQ(path, tc.expect);
    }
}

// Each text is laid down with its NUL. Worked: two 49-character texts take 50 bytes each, 100 in
// all, and 100 + 32 = 132 rounds down to 128. "A=1" with its NUL is 4 bytes, and 4 + 32 = 36
// rounds down to 32.
TEST(EnvironmentBlock, TextsNulsAndTheRoundedLength) {
    // 100 bytes of texts with their NULs: (100 + 32) rounded down to 16.
    std::vector<std::string> env = {std::string(49, 'A'), std::string(49, 'B')};
    std::vector<uint8_t> block = build_environment_block(env);
    EXPECT_EQ(block.size(), 128u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data())), env[0]);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data() + 50)), env[1]);
    // The byte after the last text's NUL is zero as well, ending the list.
    EXPECT_EQ(block[100], 0);
    EXPECT_EQ(build_environment_block({"A=1"}).size(), 32u);
}

}  // namespace
}  // namespace kav::test
