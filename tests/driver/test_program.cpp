// Whole runs on a simulated PC: start-up messages, drive choice, the search over
// start arguments and drives, the directories the run leaves current, and the
// exit codes.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "config/companion_config.h"
#include "screen/keyboard.h"
#include "support/scenario.h"

namespace kav {
namespace {

// The paths the list shows (the fourth field of each list line), top to bottom.
std::vector<std::string> listed_paths(const Scenario& s) {
    // Each screen row is split on whitespace, and only the first four words are used. A row with
    // fewer than four words is skipped. A row is kept only when its second word looks like a clock
    // time (8 characters with a colon at index 2) and its fourth word starts with a drive letter
    // and colon. Drive headers such as "C:" pass because they are two characters with ':' second.
    std::vector<std::string> out;
    for (const std::string& row : s.screen) {
        std::istringstream words(row);
        std::string date, time, attributes, path;
        if (!(words >> date >> time >> attributes >> path)) continue;
        // Frame, key-line and message rows fail one of these checks, so the result holds only list
        // entries, in screen order.
        if (path.size() >= 2 && path[1] == ':' && time.size() == 8 && time[2] == ':') out.push_back(path);
    }
    return out;
}

// A machine with a settings file in the start directory, so that no settings
// messages come first.
void with_settings(PcMachine& m, const CompanionConfig& config = CompanionConfig()) {
    // The default argument writes a default-constructed record. Its bytes are copied into a vector
    // because that is what the simulated file takes.
    m.file("C:\\MOL.CFG", std::vector<uint8_t>(config.bytes.begin(), config.bytes.end()));
}

// A: and B: floppies without disks, fixed C: and D:, a CD-ROM E:, a network F:,
// a substituted G:; a directory X on each of them.
void six_drive_machine(PcMachine& m) {
    // Each call returns the machine, so the drive declarations chain. The kinds differ so that the
    // probe messages show which kinds count as local, network or neither.
    m.drive('D', PcDriveKind::Fixed)
        .drive('E', PcDriveKind::CdRom)
        .drive('F', PcDriveKind::Network)
        .drive('G', PcDriveKind::Substituted);
    // One X directory per drive means every searched drive lists exactly its header and one entry.
    // The listed paths therefore show which drives were searched.
    for (const char* d : {"C:\\X", "D:\\X", "E:\\X", "F:\\X", "G:\\X"}) m.dir(d);
    with_settings(m);
}

// The cases cover several drive-choice behaviours. Without MQ or drive arguments, only C and D are
// found by the local probe, and /LN adds F. MQ replaces the probe. A drive argument replaces MQ.
// Drive arguments add up, and a drive named twice or in lower case still appears once.
TEST(Program, DriveMessagesAndDrivesSearched) {
    struct Case {
        const char* title;
        std::vector<std::string> arguments;
        const char* mq;
        std::string messages;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {"probe", {"X"}, nullptr, "Searching for local drive(s). Found CD\r\n",
         {"C:", "C:\\X", "D:", "D:\\X"}},
        {"probe with /LN", {"X", "/LN"}, nullptr,
         "Searching for local drive(s). Found CD\r\nSearching for network drive(s). Found F.\r\n",
         {"C:", "C:\\X", "D:", "D:\\X", "F:", "F:\\X"}},
        {"MQ", {"X"}, "CE", "Searching only drive(s) CE\r\n", {"C:", "C:\\X", "E:", "E:\\X"}},
        {"MQ dropped by a drive argument", {"D:", "X"}, "CE", "Searching only drive(s) D\r\n", {"D:", "D:\\X"}},
        {"drive arguments add up", {"C:", "D:", "X"}, nullptr, "Searching only drive(s) CD\r\n",
         {"C:", "C:\\X", "D:", "D:\\X"}},
        {"a drive at most once", {"CD:", "dc:", "X"}, nullptr, "Searching only drive(s) CD\r\n",
         {"C:", "C:\\X", "D:", "D:\\X"}},
        {"MQ with /LN: no probe", {"X", "/LN"}, "CE",
         "Searching only drive(s) CE\r\nSearching for network drive(s). None found.\r\n",
         {"C:", "C:\\X", "E:", "E:\\X"}},
    };
    // Each case gets a fresh machine, so no environment, current directory or screen state carries
    // over between cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        PcMachine m;
        six_drive_machine(m);
        // A null mq leaves MQ unset rather than set to an empty value.
        if (c.mq) m.env("MQ", c.mq);
        const Scenario s = run_scenario(m, c.arguments);
        EXPECT_EQ(s.console, c.messages);
        // No keys are supplied, so running out of keys shows the run got as far as the list and
        // waited in it instead of ending.
        EXPECT_TRUE(s.keys_ran_out);  // the list waits for the user
        EXPECT_EQ(listed_paths(s), c.listed);
    }
}

// CURRENT_DRIVE_ONLY = 1 with D as the current drive searches only D, with its own message. The
// excluded text "dc" is echoed as stored, and it still removes C and D from MQ's CDE, leaving only
// E.
TEST(Program, SettingsChooseAndExcludeDrives) {
    struct Case {
        const char* title;
        int current_drive_only;
        const char* excluded;
        const char* mq;
        std::string messages;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {"current drive only", 1, "", nullptr, "Search Drive D and any user specified drives\r\n", {"D:", "D:\\X"}},
        {"excluded drives", 0, "dc", "CDE", "Searching only drive(s) CDE\r\nExcluded drives=[dc]\r\n",
         {"E:", "E:\\X"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        PcMachine m;
        six_drive_machine(m);
        CompanionConfig config;
        // Both settings are written into the same record that is placed on D: below.
        config.set_word(CompanionConfig::CURRENT_DRIVE_ONLY, static_cast<int16_t>(c.current_drive_only));
        config.set_text(CompanionConfig::EXCLUDED_DRIVES, CompanionConfig::EXCLUDED_DRIVES_WIDTH, c.excluded);
        m.file("D:\\MOL.CFG", std::vector<uint8_t>(config.bytes.begin(), config.bytes.end()));
        m.current("D:\\");
        if (c.mq) m.env("MQ", c.mq);
        const Scenario s = run_scenario(m, {"X"});
        EXPECT_EQ(s.console, c.messages);
        EXPECT_EQ(listed_paths(s), c.listed);
    }
}

// The directories sit at different depths, so the cases show that names are matched below the
// start directory at any depth. They also show that a drive argument applies to every later name
// until the next one. For example, "C: X D: Y" lists three matches on C and then D:\TOOLS\SUB\Y
// under a new D: header.
TEST(Program, StartArgumentsAndDriveArgumentsInOrder) {
    struct Case {
        const char* title;
        std::vector<std::string> arguments;
        std::vector<std::string> listed;
    };
    // "*B*" on C lists only C:\B: C:\B\X's last name, X, holds no B. The start directory itself is
    // never listed as a match, as "D:\TOOLS\Y" shows.
    const Case cases[] = {
        {"each drive argument governs what follows", {"C:", "X", "D:", "Y"},
         {"C:", "C:\\X", "C:\\A\\X", "C:\\B\\X", "D:", "D:\\Y", "D:\\TOOLS\\SUB\\Y"}},
        {"a named drive and directory", {"D:\\TOOLS\\Y"}, {"D:", "D:\\TOOLS\\SUB\\Y"}},
        {"a relative directory counts from the root", {"D:", "TOOLS\\Y"}, {"D:", "D:\\TOOLS\\SUB\\Y"}},
        {"one header per change of drive", {"C:\\A\\X", "D:\\X", "C:\\B\\X"},
         {"C:", "C:\\A\\X", "D:", "D:\\X", "C:", "C:\\B\\X"}},
        {"a second argument on the same drive adds no header", {"C:", "X", "Y"},
         {"C:", "C:\\X", "C:\\A\\X", "C:\\B\\X", "C:\\Y"}},
        {"substring mask", {"C:", "*B*"}, {"C:", "C:\\B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        PcMachine m;
        m.drive('D', PcDriveKind::Fixed);
        for (const char* d : {"C:\\X", "C:\\Y", "C:\\A\\X", "C:\\B\\X", "D:\\X", "D:\\Y", "D:\\TOOLS\\SUB\\Y"})
            m.dir(d);
        // The settings file on C: keeps settings messages out of the run. The tests here compare
        // only the listed paths.
        with_settings(m);
        const Scenario s = run_scenario(m, c.arguments);
        EXPECT_EQ(listed_paths(s), c.listed);
    }
}

// C:\WORK is dated 1993-06-01. C:\HID and C:\HID\WORK are dated 1994-01-03 and hidden. With mask
// WORK, C:\HID never matches by name, so each case differs only in which of the two WORK
// directories passes the options.
TEST(Program, OptionsReachTheSearch) {
    struct Case {
        const char* title;
        std::vector<std::string> arguments;
        std::vector<std::string> listed;
    };
    // In the /!H* case, C:\HID is left out of the list, but its subdirectory is still searched and
    // C:\HID\WORK is listed. In the /G and /L case, the bounds keep 1993-06-01 and drop the 1994
    // directory.
    const Case cases[] = {
        {"no options", {"WORK"}, {"C:", "C:\\WORK", "C:\\HID\\WORK"}},
        {"/ZH: hidden ones only", {"WORK", "/ZH"}, {"C:", "C:\\HID\\WORK"}},
        {"/Z alone: none of R, H, S, A", {"WORK", "/Z"}, {"C:", "C:\\WORK"}},
        {"/~ finds by sound", {"WERK", "/~"}, {"C:", "C:\\WORK", "C:\\HID\\WORK"}},
        {"exclusion does not stop the walk below", {"*", "/!H*"}, {"C:", "C:\\WORK", "C:\\HID\\WORK"}},
        {"/G and /L bound the date", {"WORK", "/G01-01-93", "/L12-31-93"}, {"C:", "C:\\WORK"}},
        {"/W weekday (1994-01-03 is a Monday)", {"WORK", "/W1"}, {"C:", "C:\\HID\\WORK"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        PcMachine m;
        m.dir("C:\\WORK", dos_date(1993, 6, 1), dos_time(0, 0, 0))
            .dir("C:\\HID", dos_date(1994, 1, 3), dos_time(0, 0, 0), ATTR_HIDDEN)
            .dir("C:\\HID\\WORK", dos_date(1994, 1, 3), dos_time(0, 0, 0), ATTR_HIDDEN);
        with_settings(m);
        const Scenario s = run_scenario(m, c.arguments);
        EXPECT_EQ(listed_paths(s), c.listed);
    }
}

// Every case ends with exit code 1 and "No directories found." The difference is whether the bad
// start directory is reported. Naming a drive reports it and waits for a key. Leaving the drive to
// the MQ list skips each drive without a word.
TEST(Program, InvalidStartDirectory) {
    struct Case {
        const char* title;
        std::vector<std::string> arguments;
        std::string messages;  // after the drive message
        int keys_read;
    };
    const Case cases[] = {
        {"named drive: told and a key waited for", {"D:\\NOPE\\X"},
         "\r\nInvalid starting directory [D:\\NOPE]\r\nPress any key to resume execution\r\n"
         "\r\nNo directories found.\r\n",
         1},
        {"drives of the list: skipped silently", {"\\NOPE\\X"}, "\r\nNo directories found.\r\n", 0},
        // 7Fh and 80h-9Fh are letters on the PC: the path is told as typed.
        {"a name of the code page's letters: told byte for byte", {"D:\\M\x81\x9A\x7F\\X"},
         "\r\nInvalid starting directory [D:\\M\x81\x9A\x7F]\r\nPress any key to resume execution\r\n"
         "\r\nNo directories found.\r\n",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        PcMachine m;
        m.drive('D', PcDriveKind::Fixed).dir("D:\\X");
        with_settings(m);
        // MQ fixes the drive message, so the expected console can be that message followed by the
        // case's own text.
        m.env("MQ", "CD");
        // One key is supplied. keys_read then shows whether the "Press any key" prompt consumed it
        // (1) or was never shown (0).
        const Scenario s = run_scenario(m, c.arguments, {'a'});
        EXPECT_EQ(s.exit_code, 1);
        EXPECT_TRUE(s.ended);
        EXPECT_EQ(s.console, "Searching only drive(s) CD\r\n" + c.messages);
        EXPECT_EQ(m.keyboard().keys_read(), c.keys_read);
    }
}

// D:'s current directory is set to D:\TOOLS before the run, and the search of D walks it from the
// root. Afterwards both the current drive and each drive's own current directory must be as they
// were.
TEST(Program, EverySearchedDriveGetsItsCurrentDirectoryBack) {
    PcMachine m;
    m.drive('D', PcDriveKind::Fixed).dir("C:\\WORK\\X").dir("D:\\TOOLS\\X").dir("D:\\X");
    // The settings file sits in C:\WORK, the current directory at start, so no settings message or
    // key wait comes before the list.
    m.file("C:\\WORK\\MOL.CFG", default_config_bytes());
    m.current_dir("D:\\TOOLS");
    m.current("C:\\WORK");
    // Esc leaves the list, which gives exit code 0 and a run that ended through the exit handler.
    const Scenario s = run_scenario(m, {"X"}, {KEY_ESC});
    EXPECT_EQ(s.exit_code, 0);
    EXPECT_TRUE(s.ended);
    EXPECT_EQ(m.current_drive_letter(), 'C');
    EXPECT_EQ(m.current_dir_of('C'), "C:\\WORK");
    EXPECT_EQ(m.current_dir_of('D'), "D:\\TOOLS");
}

// Each case produces no matches in a different way. keys_ran_out being false shows the run ended
// without waiting for a key.
TEST(Program, NothingFoundEndsWithOne) {
    struct Case {
        const char* title;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"a drive argument alone", {"C:"}},
        {"options alone", {"/G01-01-90", "/W1"}},
        {"a start without subdirectories", {"C:\\EMPTY\\X"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        PcMachine m;
        m.dir("C:\\EMPTY");
        with_settings(m);
        const Scenario s = run_scenario(m, c.arguments);
        EXPECT_EQ(s.exit_code, 1);
        EXPECT_TRUE(s.ended);
        EXPECT_FALSE(s.keys_ran_out);
        const std::string tail = "\r\nNo directories found.\r\n";
        // This assertion stops the case before substr could be called with a start position past
        // the end of a short console.
        ASSERT_GE(s.console.size(), tail.size());
        EXPECT_EQ(s.console.substr(s.console.size() - tail.size()), tail);
    }
}

// Usage is printed even on DOS 2.11 when there are no arguments, so the argument check comes
// before the version check. With arguments, any version below 3.1 gets only the version text, with
// no line ending. In every case, ended stays false and the exit code is 0.
TEST(Program, UsageAndDosVersion) {
    const std::string usage_start = "Format is KAV [options] [[drives:] [dirspec]] [options]\r\n\r\nWhere options";
    const std::string usage_end = " /~  Perform fuzzy search";
    struct Case {
        const char* title;
        int major, minor;
        std::vector<std::string> arguments;
        bool usage;
        bool version_message;
    };
    const Case cases[] = {
        {"no arguments", 6, 22, {}, true, false},
        {"no arguments on an old DOS: usage first", 2, 11, {}, true, false},
        {"DOS 3.0 is refused", 3, 0, {"X"}, false, true},
        {"DOS 2.11 is refused", 2, 11, {"X"}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        PcMachine m;
        with_settings(m);
        m.dos_version(c.major, c.minor);
        const Scenario s = run_scenario(m, c.arguments);
        EXPECT_EQ(s.exit_code, 0);
        EXPECT_FALSE(s.ended);  // before the exit handler: the screen is untouched
        if (c.usage) {
            EXPECT_EQ(s.console.substr(0, usage_start.size()), usage_start);
            EXPECT_EQ(s.console.substr(s.console.size() - usage_end.size()), usage_end);
        }
        if (c.version_message) {
            EXPECT_EQ(s.console, "Dos version must be 3.1 or greater");
        }
    }
    // DOS 3.1 runs.
    PcMachine m;
    m.dir("C:\\X");
    with_settings(m);
    m.dos_version(3, 1);
    const Scenario s = run_scenario(m, {"X"}, {KEY_ESC});
    EXPECT_EQ(s.exit_code, 0);
    EXPECT_TRUE(s.ended);
}

TEST(Program, SettingsFiles) {
    const std::string missing =
        "Molquest Config file was not found.\r\nUsing internal defaults.\r\nPress any key to continue...\r\n";
    // The valid record is the default-constructed one. The other files are derived from its bytes.
    CompanionConfig good;
    std::vector<uint8_t> valid(good.bytes.begin(), good.bytes.end());
    std::vector<uint8_t> corrupt = valid;
    // Changing the single byte at TRAILER_MAGIC is enough to make the file corrupt.
    corrupt[CompanionConfig::TRAILER_MAGIC] = 'X';
    std::vector<uint8_t> longer = valid;
    // The file is padded out to 1300 bytes with 0xAA, and this is still accepted with no message.
    longer.resize(1300, 0xAA);
    // A file holding only the record's first 600 bytes is also accepted without a message.
    std::vector<uint8_t> shorter(valid.begin(), valid.begin() + 600);

    struct Case {
        const char* title;
        const std::vector<uint8_t>* file;  // on C:\BIN (along PATH), or none
        std::vector<std::string> arguments;
        int exit_code;
        std::string console_start;
        int keys_read;
    };
    const Case cases[] = {
        {"missing: three messages and a key", nullptr, {}, 0, missing + "Format is KAV", 1},
        {"valid, found along PATH", &valid, {}, 0, "Format is KAV", 0},
        {"corrupt ends with 1 even without arguments", &corrupt, {}, 1,
         "MOL Config file C:\\BIN\\MOL.CFG is corrupt.\r\nPlease delete and re-run the VIDUZA program.\r\n", 0},
        {"longer than a record is accepted", &longer, {}, 0, "Format is KAV", 0},
        {"shorter than a record is accepted silently", &shorter, {}, 0, "Format is KAV", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        PcMachine m;
        // C:\WORK, the current directory, has no settings file, so the file can only be found
        // through PATH. PATH's first entry, C:\DOS, does not exist on this machine.
        m.dir("C:\\BIN").dir("C:\\WORK").current("C:\\WORK").env("PATH", "C:\\DOS;C:\\BIN");
        if (c.file) m.file("C:\\BIN\\MOL.CFG", *c.file);
        const Scenario s = run_scenario(m, c.arguments, {'a'});
        EXPECT_EQ(s.exit_code, c.exit_code);
        // Only the start of the console is compared. After a successful settings read with no
        // arguments, the usage text follows.
        EXPECT_EQ(s.console.substr(0, c.console_start.size()), c.console_start);
        EXPECT_EQ(m.keyboard().keys_read(), c.keys_read);
    }
}

// With /@, the command line is read from standard input and replaces every real argument. The
// line's D: and /G01-01-90 therefore decide the result. C:\TOOLS is not searched, and D:\A\TOOLS
// (1989) falls before the date bound.
TEST(Program, PromptedCommandLine) {
    struct Case {
        const char* title;
        bool device;
        std::string console;
    };
    const Case cases[] = {
        {"typed at the keyboard", true,
         "ENTER YOUR COMMAND PARAMETERS ON THE LINE BELOW\r\nSearching only drive(s) D\r\n"},
        {"redirected: no prompt", false, "Searching only drive(s) D\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        PcMachine m;
        m.drive('D', PcDriveKind::Fixed)
            .dir("D:\\TOOLS", dos_date(1995, 5, 5), dos_time(0, 0, 0))
            .dir("D:\\A\\TOOLS", dos_date(1989, 5, 5), dos_time(0, 0, 0))
            .dir("C:\\TOOLS");
        with_settings(m);
        // The prompt line is printed only when standard input is a device, not when it is
        // redirected.
        m.stdin_device(c.device).stdin_line("D: TOOLS /G01-01-90");
        // The real command line after /@ is discarded.
        const Scenario s = run_scenario(m, {"/@", "C:", "X"});
        EXPECT_EQ(s.console, c.console);
        EXPECT_EQ(listed_paths(s), (std::vector<std::string>{"D:", "D:\\TOOLS"}));
    }
}

// Esc ends the run, and the environment still holds the PROMPT it set. In the DOS PROMPT syntax,
// $_ starts a new line and $P$G shows the current path followed by ">".
TEST(Program, PromptIsSetForProgramsStartedFromTheList) {
    PcMachine m;
    m.dir("C:\\X");
    with_settings(m);
    run_scenario(m, {"X"}, {KEY_ESC});
    const char* prompt = m.environment().get("PROMPT");
    ASSERT_NE(prompt, nullptr);
    EXPECT_STREQ(prompt, "Type EXIT to return to KAV$_$P$G");
}

TEST(Program, FullListStopsTheSearchAndSaysSo) {
    // The screen comes back, only one key is read, and the list then waits. The header "C:" is the
    // first entry, so the 399 directories and the header fill the 400 entries.
    PcMachine m;
    // 3 x 150 directories and one more after them: more than the 400 entries.
    for (const char* top : {"C:\\P", "C:\\Q", "C:\\R"})
        for (int i = 0; i < 150; ++i) m.dir(std::string(top) + "\\D" + std::to_string(i));
    m.dir("C:\\S");
    with_settings(m);
    // The single 'a' answers "Press any key to continue...". After that the keys run out inside
    // the list.
    const Scenario s = run_scenario(m, {"C:", "*"}, {'a'});
    EXPECT_EQ(s.console,
              "Searching only drive(s) C\r\n"
              "\r\nList full: showing the first 399 directories found.\r\n"
              "Press any key to continue...\r\n");
    EXPECT_EQ(m.keyboard().keys_read(), 1);
    EXPECT_TRUE(s.keys_ran_out);  // then the list waits
    const auto listed = listed_paths(s);
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed[0], "C:");
    // The P tree is searched first, and C:\P comes before its own subdirectories.
    EXPECT_EQ(listed[1], "C:\\P");
}

// The video adapter, start mode, MONO variable, list colour setting and /5 option decide the
// list's mode, blinking, row count and the attribute of a list line. A colour with bit 7 set
// (0x9F) keeps its attribute, but blinking is switched off so that bit gives a bright background.
TEST(Program, ScreenPreparedForTheList) {
    struct Case {
        const char* title;
        VideoAdapter adapter;
        int start_mode;
        const char* mono;
        int16_t list_colour;
        std::vector<std::string> options;
        int mode_in_list;
        uint8_t list_attribute;  // of a list line
        bool blinking;
        int rows;
    };
    const Case cases[] = {
        {"colour from the settings", VideoAdapter::Vga, 3, nullptr, 0x1E, {}, 3, 0x1E, true, 25},
        {"MONO set: monochrome colours", VideoAdapter::Vga, 3, "1", 0x1E, {}, 3, 0x0F, true, 25},
        {"monochrome adapter: mode 7 and monochrome colours", VideoAdapter::Mda, 7, nullptr, 0x1E, {}, 7, 0x0F,
         true, 25},
        {"colour adapter in another mode gets mode 3", VideoAdapter::Vga, 1, nullptr, 0x1E, {}, 3, 0x1E, true, 25},
        {"a colour above 127 switches blinking off", VideoAdapter::Vga, 3, nullptr, 0x9F, {}, 3, 0x9F, false, 25},
        {"/5 gives 50 lines", VideoAdapter::Vga, 3, nullptr, 0x1E, {"/5"}, 3, 0x1E, true, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        PcMachine m;
        PcVideoConfig video;
        video.adapter = c.adapter;
        video.mode = c.start_mode;
        m.video().configure(video);
        m.dir("C:\\X");
        CompanionConfig config;
        config.set_word(CompanionConfig::LIST_COLOUR, c.list_colour);
        with_settings(m, config);
        if (c.mono) m.env("MONO", c.mono);
        std::vector<std::string> arguments{"X"};
        // Options go after the start argument X, which the parser accepts.
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const Scenario s = run_scenario(m, arguments);
        ASSERT_TRUE(s.keys_ran_out);  // the list is up, waiting for a key
        EXPECT_EQ(m.video().get_mode(), c.mode_in_list);
        EXPECT_EQ(m.video().blink(), c.blinking);
        EXPECT_EQ(m.video().rows(), c.rows);
        // The row showing C:\X is found by its text. The attribute is then read from column 5 of
        // that row.
        const int row = s.row_with("C:\\X");
        ASSERT_GE(row, 0);
        EXPECT_EQ(m.video().attr_at(row, 5), c.list_attribute);
    }
}

// A character and attribute at row 3, column 0 and a cursor at 7,12 are set before the run. After
// Esc, both must be exactly as they were.
TEST(Program, ScreenAndCursorComeBackAfterTheList) {
    PcMachine m;
    m.dir("C:\\X");
    with_settings(m);
    m.video().poke(3, 0, 'Q', 0x4E);
    m.video().set_cursor(7, 12);
    const Scenario s = run_scenario(m, {"X"}, {KEY_ESC});
    EXPECT_EQ(s.exit_code, 0);
    EXPECT_EQ(m.video().char_at(3, 0), 'Q');
    EXPECT_EQ(m.video().attr_at(3, 0), 0x4E);
    const CursorInfo cursor = m.video().get_cursor();
    EXPECT_EQ(cursor.row, 7);
    EXPECT_EQ(cursor.column, 12);
}

// A run left without ending (here the keys run out in the list, after the exit
// handler that restores the screen was registered) leaves no handler behind
// that reaches its state: a later end of the program restores nothing.
TEST(Program, ARunLeftWithoutEndingLeavesNoExitHandlerBehind) {
    // Row 3, column 0 is marked before the run. After the keys run out in the list, that mark is
    // covered.
    PcMachine m;
    m.dir("C:\\X");
    with_settings(m);
    m.video().poke(3, 0, 'Q', 0x4E);
    const Scenario s = run_scenario(m, {"X"});
    ASSERT_TRUE(s.keys_ran_out);
    ASSERT_NE(m.video().char_at(3, 0), 'Q');  // the list covers the user's screen
    std::vector<std::string> listed;
    // Every row of the list screen is snapshotted, so any restore by a leftover handler would show
    // up as a change.
    for (int r = 0; r < m.video().rows(); ++r) listed.push_back(m.video().row_text(r));

    // end_program reports the end by throwing ProgramEnded. Handlers registered on the machine
    // still run, as the next check confirms.
    EXPECT_THROW(m.platform().lifetime->end_program(0), ProgramEnded);
    EXPECT_TRUE(m.lifetime().handlers_ran());
    for (int r = 0; r < m.video().rows(); ++r) EXPECT_EQ(m.video().row_text(r), listed[r]) << r;
}

}  // namespace
}  // namespace kav

namespace kav {
namespace {

// The host's front door leaves the PC as it was: option values that cannot be
// read are dropped without a word, --help is a start argument like any other,
// and a start directory beginning with . counts from the root.
TEST(Program, ThePcKeepsItsCommandLineExactly) {
    struct Case {
        const char* title;
        std::vector<std::string> arguments;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        // Read as month 202 of 2001: no directory has that date.
        {"a year-first date", {"WORK", "/G2026-01-01"}, {"C:"}},
        {"an attribute letter that is none", {"WORK", "/ZQ"}, {"C:", "C:\\WORK"}},
        {"a dot start directory from the root", {".\\SUB\\*"}, {"C:", "C:\\.\\SUB\\IN"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        PcMachine m;
        m.dir("C:\\WORK").dir("C:\\CUR").dir("C:\\CUR\\SUB").dir("C:\\SUB\\IN");
        // Settings sit in C:\CUR, the current directory, so they are found before the search.
        m.file("C:\\CUR\\MOL.CFG", default_config_bytes());
        m.current_dir("C:\\CUR");
        const Scenario s = run_scenario(m, c.arguments);
        EXPECT_EQ(s.console.find("warning"), std::string::npos) << s.console;
        EXPECT_EQ(listed_paths(s), c.listed);
    }
    // Host-style help and version words are searched as start names. Finding nothing gives exit
    // code 1 and no usage text.
    for (const char* word : {"--help", "-h", "--version"}) {
        SCOPED_TRACE(word);
        PcMachine m;
        with_settings(m);
        const Scenario s = run_scenario(m, {word});
        EXPECT_EQ(s.exit_code, 1) << "a search that finds nothing";
        EXPECT_EQ(s.console.find("Format is KAV"), std::string::npos);
    }
}

}  // namespace
}  // namespace kav
