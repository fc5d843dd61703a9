/*
 * Tests for locating and loading the MOL.CFG settings record on a simulated PC.
 * load_companion_config reads the file over a CompanionConfig whose bytes start as the built-in
 * record. The tests check, byte by byte, which offsets come from the file and which keep the
 * defaults. A corrupt full record, or a file that cannot be opened, ends the program through
 * ProgramEnded with code 1 and a console message; a file the disk refuses as untrusted is reported
 * and skipped without ending. Each case builds a fresh PcMachine, places directories and files,
 * calls the function under test and reads the console text back; swap_method_flags_of and the
 * search order of find_config_file are tested the same way.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "config/companion_config.h"
#include "config/config_loader.h"
#include "platform/pc/pc_machine.h"

namespace kav {
namespace {

// With no edit the result is exactly the built-in record, which other tests compare loaded bytes
// against.
std::vector<uint8_t> record_bytes(const std::function<void(CompanionConfig&)>& edit = {}) {
    CompanionConfig c;
    if (edit) edit(c);
    return {c.bytes.begin(), c.bytes.end()};
}

// A settings file unlike the built-in record in every field the program reads.
std::vector<uint8_t> custom_record() {
    return record_bytes([](CompanionConfig& c) {
        c.set_text(CompanionConfig::FINDER_PROGRAM, CompanionConfig::FINDER_PROGRAM_WIDTH, "C:\\UTIL\\MOL.EXE");
        c.set_word(CompanionConfig::CURRENT_DRIVE_ONLY, 1);
        c.set_word(CompanionConfig::NETWORK_DRIVES, 1);
        c.set_word(CompanionConfig::SCREEN_LINES, 43);
        c.set_word(CompanionConfig::SWAP_ON_LAUNCH, 0);
        c.set_word(CompanionConfig::LIST_COLOUR, 0x9F);
        c.set_word(CompanionConfig::HELP_COLOUR, 0x4E);
        // EXCLUDED_DRIVES, SWAP_METHODS, BAR_COLOUR and STATUS_COLOUR lie at or past offset 600,
        // as ShortFileKeepsTheBuiltInTail relies on: a 600-byte prefix carries the earlier fields
        // from the file and leaves these four at their defaults.
        c.set_text(CompanionConfig::EXCLUDED_DRIVES, CompanionConfig::EXCLUDED_DRIVES_WIDTH, "AB");
        c.set_text(CompanionConfig::SWAP_METHODS, CompanionConfig::SWAP_METHODS_WIDTH, "D");
        c.set_word(CompanionConfig::BAR_COLOUR, 0x70);
        c.set_word(CompanionConfig::STATUS_COLOUR, 0x30);
    });
}

// ended and code change only when ProgramEnded is thrown, so code stays -1 for a normal return;
// config holds whatever the loader wrote before returning or throwing.
struct LoadOutcome {
    bool ended = false;
    int code = -1;
    CompanionConfig config;
};

// Catches only ProgramEnded, so a test can check the exit code and still inspect the record after
// an ending; any other exception escapes and fails the test.
LoadOutcome load(PcMachine& m, const std::string& path) {
    LoadOutcome out;
    try {
        load_companion_config(m.platform(), out.config, path);
    } catch (const ProgramEnded& e) {
        out.ended = true;
        out.code = e.code;
    }
    return out;
}

// The exact console text for a corrupt record at C:\MOL.CFG, each line ending in CR LF.
const char corrupt_text[] =
    "MOL Config file C:\\MOL.CFG is corrupt.\r\nPlease delete and re-run the VIDUZA program.\r\n";

TEST(LoadCompanionConfig, ReadsCompleteChecksAndOverlays) {
    const std::vector<uint8_t> custom = custom_record();
    std::vector<uint8_t> bad_trailer = custom;
    // One changed byte inside the trailer magic is enough to make a full-length record corrupt.
    bad_trailer[CompanionConfig::TRAILER_MAGIC + 3] = '_';
    std::vector<uint8_t> bad_magic = custom;
    bad_magic[CompanionConfig::MAGIC + 10] = 'X';  // the magic's NUL is part of it
    std::vector<uint8_t> long_file = custom;
    // Bytes past the record's length are ignored, so this file loads exactly like the complete
    // one.
    long_file.resize(1300, 0xEE);
    const std::vector<uint8_t> first600(custom.begin(), custom.begin() + 600);
    // A file even one byte short of the record is copied as far as it goes and never checked, so a
    // wrong first magic byte is accepted here while the full-length bad-magic case ends the
    // program.
    std::vector<uint8_t> short_bad_magic(custom.begin(), custom.begin() + 1199);
    short_bad_magic[0] = 'Z';

    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        bool ended;
        const char* console;
        std::size_t bytes_from_file;  // the record's first bytes that come from the file
    };
    const std::vector<Case> cases = {
        {"complete", custom, false, "", 1200},
        {"long", long_file, false, "", 1200},
        {"600 bytes", first600, false, "", 600},
        {"short, bad magic", short_bad_magic, false, "", 1199},
        {"empty", {}, false, "", 0},
        {"bad trailer", bad_trailer, true, corrupt_text, 1200},
        {"bad magic", bad_magic, true, corrupt_text, 1200},
    };
    // A fresh machine per case keeps console text and files from one case out of the next.
    for (const auto& c : cases) {
        PcMachine m;
        m.file("C:\\MOL.CFG", c.file);
        const LoadOutcome out = load(m, "C:\\MOL.CFG");
        EXPECT_EQ(out.ended, c.ended) << c.what;
        if (c.ended) {
            EXPECT_EQ(out.code, 1) << c.what;
        }
        EXPECT_EQ(m.console_text(), c.console) << c.what;
        // Ended loads stop here; the others are compared at every offset, e.g. for the 600-byte
        // file offset 599 must equal the file's byte and offset 600 the default record's byte.
        if (c.ended) continue;
        const CompanionConfig defaults;
        for (std::size_t i = 0; i < CompanionConfig::SIZE; ++i) {
            const uint8_t expected = i < c.bytes_from_file ? c.file[i] : defaults.bytes[i];
            ASSERT_EQ(out.config.bytes[i], expected) << c.what << " at offset " << i;
        }
    }
}

// 600 bytes reach through the help colour, so those fields read the custom values, while the four
// later fields keep the built-in ones; the built-in swap methods are XED.
TEST(LoadCompanionConfig, ShortFileKeepsTheBuiltInTail) {
    PcMachine m;
    const std::vector<uint8_t> custom = custom_record();
    m.file("C:\\MOL.CFG", std::vector<uint8_t>(custom.begin(), custom.begin() + 600));
    const LoadOutcome out = load(m, "C:\\MOL.CFG");
    ASSERT_FALSE(out.ended);
    const CompanionConfig defaults;
    EXPECT_EQ(out.config.finder_program(), "C:\\UTIL\\MOL.EXE");
    EXPECT_EQ(out.config.current_drive_only(), 1);
    EXPECT_EQ(out.config.network_drives(), 1);
    EXPECT_EQ(out.config.swap_on_launch(), 0);
    EXPECT_EQ(out.config.list_colour(), 0x9F);
    EXPECT_EQ(out.config.help_colour(), 0x4E);
    EXPECT_EQ(out.config.excluded_drives(), defaults.excluded_drives());
    EXPECT_EQ(out.config.swap_methods(), "XED");
    EXPECT_EQ(out.config.bar_colour(), defaults.bar_colour());
    EXPECT_EQ(out.config.status_colour(), defaults.status_colour());
}

// A missing file and one whose open fails with DOS_ACCESS_DENIED give the same line and code 1,
// and the record is left at its built-in bytes.
TEST(LoadCompanionConfig, UnopenableFileEndsTheProgram) {
    struct Case { const char* what; bool exists; int open_error; };
    const std::vector<Case> cases = {{"missing", false, 0}, {"refused", true, DOS_ACCESS_DENIED}};
    for (const auto& c : cases) {
        PcMachine m;
        // The directory exists in both cases, so only the file's presence or the forced open error
        // differs.
        m.dir("C:\\CFG");
        if (c.exists) {
            m.file("C:\\CFG\\MOL.CFG", custom_record());
            m.disk().fail_open("C:\\CFG\\MOL.CFG", c.open_error);
        }
        const LoadOutcome out = load(m, "C:\\CFG\\MOL.CFG");
        EXPECT_TRUE(out.ended) << c.what;
        EXPECT_EQ(out.code, 1) << c.what;
        EXPECT_EQ(m.console_text(), "Unable to open MOL Config file C:\\CFG\\MOL.CFG\r\n") << c.what;
        EXPECT_EQ(out.config.bytes, CompanionConfig().bytes) << c.what;
    }
}

// The settings file's path in the messages: on the PC exactly as stored (7Fh
// and 80h-9Fh are letters of its code page: \x81 u and \x9A U with
// diaeresis); quoted where the platform quotes what a terminal would act on.
TEST(LoadCompanionConfig, MessagesTellThePathAsThePlatformWritesIt) {
    std::vector<uint8_t> corrupt = custom_record();
    // A wrong first trailer byte makes the file open but fail the check, reaching the corrupt
    // message.
    corrupt[CompanionConfig::TRAILER_MAGIC] = 'X';
    const std::string path = "C:\\M\x81\x9A\x7F\\MOL.CFG";
    // The quoted form wraps the path in $'...', doubles each backslash and writes each of the
    // three high or control bytes as an octal escape.
    const std::string quoted = "$'C:\\\\M\\201\\232\\177\\\\MOL.CFG'";
    const std::string advice = "Please delete and re-run the VIDUZA program.\r\n";
    struct Case {
        const char* what;
        bool quoted;
        bool opens;
        std::string console;
    };
    const std::vector<Case> cases = {
        {"corrupt", false, true, "MOL Config file " + path + " is corrupt.\r\n" + advice},
        {"unopenable", false, false, "Unable to open MOL Config file " + path + "\r\n"},
        {"corrupt, quoted", true, true, "MOL Config file " + quoted + " is corrupt.\r\n" + advice},
        {"unopenable, quoted", true, false, "Unable to open MOL Config file " + quoted + "\r\n"},
    };
    for (const auto& c : cases) {
        PcMachine m;
        // The same path is shown raw or quoted in both the corrupt and the unopenable message,
        // depending only on this flag.
        m.platform().profile.paths_quoted_as_lines = c.quoted;
        m.dir("C:\\M\x81\x9A\x7F");
        m.file(path, corrupt);
        if (!c.opens) m.disk().fail_open(path, DOS_ACCESS_DENIED);
        const LoadOutcome out = load(m, path);
        EXPECT_TRUE(out.ended) << c.what;
        EXPECT_EQ(out.code, 1) << c.what;
        EXPECT_EQ(m.console_text(), c.console) << c.what;
    }
}

// A disk that refuses every settings file, as the host does for one that others
// may write.
class DistrustingDisk : public PcDisk {
public:
    // Gives a reason through distrust and refuses the open; the loader prints that reason and goes
    // on with the internal defaults rather than ending as it does for an ordinary open failure.
    int open_settings_file(const char*, int&, std::string& distrust) override {
        distrust = "writable by others";
        return DOS_ACCESS_DENIED;
    }
};

TEST(LoadCompanionConfig, UntrustedFileIsNotRead) {
    PcMachine m;
    DistrustingDisk disk;
    disk.set_drive('C', PcDriveKind::Fixed);
    // The file exists on this disk, so the refusal, not a missing file, decides the outcome.
    disk.add_file("C:\\MOL.CFG", custom_record(), 0, 0, ATTR_ARCHIVE);
    // After m.use the machine reads through this disk, which is why the drive and file are set up
    // on it directly.
    m.use(&Platform::disk, &disk);
    CompanionConfig config;
    // Called without the load wrapper: no ending is expected, and one would escape and fail the
    // test.
    load_companion_config(m.platform(), config, "C:\\MOL.CFG");
    EXPECT_EQ(config.bytes, CompanionConfig().bytes);
    EXPECT_EQ(m.console_text(),
              "MOL Config file C:\\MOL.CFG is not used: writable by others\r\nUsing internal defaults.\r\n");
}

TEST(SwapMethodFlags, LettersOfTheFirstThreeCharacters) {
    struct Case { std::vector<uint8_t> field; uint16_t expected; };
    // Only the first three characters count and only uppercase letters: E adds 01h, X 02h, D 04h,
    // and X as the first character also adds 10h; "XED" gives 10h+02h+01h+04h = 17h, "EDX" only
    // 07h, and a NUL neither counts nor stops the scan ("X", NUL, "D" gives 16h).
    const std::vector<Case> cases = {
        {{'X', 'E', 'D', 0, 0}, 0x17},
        {{'D', 'X', 0, 0, 0}, 0x06},
        {{'x', 'e', 'd', 0, 0}, 0x00},
        {{0, 0, 0, 0, 0}, 0x00},
        {{'E', 0, 0, 0, 0}, 0x01},
        {{'E', 'D', 'X', 0, 0}, 0x07},
        {{'A', 'B', 'X', 'D', 0}, 0x02},
        {{'X', 0, 'D', 0, 0}, 0x16},
        {{'X', 'X', 'X', 'E', 'D'}, 0x12},
    };
    for (const auto& c : cases) {
        CompanionConfig config;
        std::memcpy(&config.bytes[CompanionConfig::SWAP_METHODS], c.field.data(), c.field.size());
        EXPECT_EQ(swap_method_flags_of(config), c.expected) << std::string(c.field.begin(), c.field.end());
    }
    EXPECT_EQ(swap_method_flags_of(CompanionConfig()), 0x17);
}

// The current directory C:\WORK is tried first, then PATH entries in order with empty entries
// skipped and a trailing backslash not doubled, then the extra directories; with no PATH and no
// file in the current directory the result is empty.
TEST(FindConfigFile, CurrentDirectoryThenPathThenExtraDirectories) {
    struct Case {
        const char* what;
        std::vector<std::string> files;  // where a MOL.CFG is
        const char* path;                // PATH, or nullptr
        std::vector<std::string> extra;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"current first", {"C:\\WORK\\MOL.CFG", "C:\\BIN\\MOL.CFG"}, "C:\\BIN", {}, "C:\\WORK\\MOL.CFG"},
        {"path in order", {"C:\\BIN\\MOL.CFG", "D:\\TOOLS\\MOL.CFG"}, "C:\\DOS;D:\\TOOLS\\;C:\\BIN", {},
         "D:\\TOOLS\\MOL.CFG"},
        {"empty path entries", {"C:\\BIN\\MOL.CFG"}, ";;C:\\BIN;", {}, "C:\\BIN\\MOL.CFG"},
        {"drive root in path", {"D:\\MOL.CFG"}, "D:\\", {}, "D:\\MOL.CFG"},
        {"extra after path", {"C:\\CFG\\MOL.CFG", "C:\\BIN\\MOL.CFG"}, "C:\\BIN", {"C:\\CFG"}, "C:\\BIN\\MOL.CFG"},
        {"extra only", {"C:\\CFG\\MOL.CFG"}, "C:\\BIN", {"C:\\NONE", "C:\\CFG"}, "C:\\CFG\\MOL.CFG"},
        {"nowhere", {"C:\\ELSEWHERE\\MOL.CFG"}, "C:\\BIN", {}, ""},
        {"no PATH", {"C:\\BIN\\MOL.CFG"}, nullptr, {}, ""},
    };
    for (const auto& c : cases) {
        PcMachine m;
        m.drive('D', PcDriveKind::Fixed);
        // Every directory any case names is created, so only where the files are placed differs
        // between cases.
        m.dir("C:\\WORK").dir("C:\\BIN").dir("C:\\DOS").dir("C:\\CFG").dir("D:\\TOOLS").dir("C:\\ELSEWHERE");
        for (const auto& f : c.files) m.file(f, custom_record());
        m.current("C:\\WORK");
        if (c.path != nullptr) m.env("PATH", c.path);
        EXPECT_EQ(find_config_file(m.platform(), c.extra), c.expected) << c.what;
    }
}

// A directory named MOL.CFG is passed over, so the search goes on to PATH; searching only C:\WORK
// finds nothing.
TEST(FindConfigFile, ADirectoryNamedLikeTheFileDoesNotCount) {
    PcMachine m;
    m.dir("C:\\WORK\\MOL.CFG").dir("C:\\BIN");
    m.file("C:\\BIN\\MOL.CFG", custom_record());
    m.current("C:\\WORK");
    m.env("PATH", "C:\\BIN");
    EXPECT_EQ(find_config_file(m.platform()), "C:\\BIN\\MOL.CFG");
    EXPECT_EQ(find_config_file_in(m.platform(), {"C:\\WORK"}), "");
}

}  // namespace
}  // namespace kav
