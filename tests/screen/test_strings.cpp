/*
 * Tests the string helpers: counting and taking delimited fields, padding and trimming blanks,
 * prepending, removing, replacing and joining text in place, changing directory and drive through
 * a Platform, and writing a path as one output line. Each test runs a table of cases and checks
 * both the helper's return value and the buffer it changed. DirectoryDisk gives
 * change_dir_and_drive a Disk that knows a fixed list of directories and records each path it is
 * asked to enter, its other services returning fixed values. The path_as_line tests cover the
 * plain form and the one taking a Profile, whose flag decides whether any quoting happens.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/path_text.h"
#include "screen/strings.h"

namespace kav {
namespace {

// A trailing delimiter opens no field while a leading or doubled one does: "a-b-" has two fields,
// "-a" two and "--" two; empty text has none.
TEST(FieldCount, CountsFieldsAroundDelimiters) {
    struct Case { const char* text; int expected; };
    const std::vector<Case> cases = {
        {"", 0}, {"abc", 1}, {"a-b-c", 3}, {"a-b-", 2}, {"-a", 2}, {"a--b", 3}, {"-", 1}, {"--", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(field_count(c.text, '-'), c.expected) << c.text;
}

// Fields count from 1. An empty field is treated like a missing one: the result is nullptr and out
// is made empty, as for field 2 of "a;;b". maxlen caps the characters copied, so field 1 of
// "abc;d" with maxlen 2 gives "ab".
TEST(FieldGet, CopiesTheNthFieldWithinMaxlen) {
    struct Case { const char* text; int n; int maxlen; const char* expected; };  // nullptr: none
    const std::vector<Case> cases = {
        {"one;two;three", 1, 10, "one"},
        {"one;two;three", 2, 10, "two"},
        {"one;two;three", 3, 10, "three"},
        {"one;two;three", 4, 10, nullptr},
        {"a;;b", 2, 10, nullptr},
        {"a;;b", 3, 10, "b"},
        {"abc;d", 1, 2, "ab"},
        {";x", 1, 10, nullptr},
        {";x", 2, 10, "x"},
        {"", 1, 10, nullptr},
    };
    for (const auto& c : cases) {
        char out[16];
        // Filled with 'Z' so an output left without a terminator fails the string checks.
        std::memset(out, 'Z', sizeof out);
        char* result = field_get(c.text, c.n, out, ';', c.maxlen);
        if (c.expected == nullptr) {
            EXPECT_EQ(result, nullptr) << c.text << " field " << c.n;
            EXPECT_STREQ(out, "") << c.text << " field " << c.n;
        } else {
            EXPECT_EQ(result, out) << c.text << " field " << c.n;
            EXPECT_STREQ(out, c.expected) << c.text << " field " << c.n;
        }
    }
}

// string_pad adds spaces up to width and never shortens; string_trim_right drops only trailing
// blanks, keeping leading and inner ones, and returns the new length.
TEST(StringPadAndTrim, FillAndTrimBlanks) {
    struct Case { const char* text; int width; const char* padded; const char* trimmed; };
    const std::vector<Case> cases = {
        {"ab", 5, "ab   ", "ab"},
        {"abcde", 5, "abcde", "abcde"},
        {"abcdefg", 3, "abcdefg", "abcdefg"},
        {"", 2, "  ", ""},
        {"   ", 0, "   ", ""},
        {" a b  ", 0, " a b  ", " a b"},
    };
    for (const auto& c : cases) {
        char buffer[32];
        std::strcpy(buffer, c.text);
        EXPECT_EQ(string_pad(buffer, c.width), buffer);
        EXPECT_STREQ(buffer, c.padded) << '"' << c.text << '"';
        std::strcpy(buffer, c.text);
        int length = string_trim_right(buffer);
        EXPECT_STREQ(buffer, c.trimmed) << '"' << c.text << '"';
        EXPECT_EQ(length, static_cast<int>(std::strlen(c.trimmed)));
    }
}

TEST(StringEdit, PrependRemoveAndReplace) {
    char buffer[64] = "WORK";
    // The prefix goes before the existing text, so the buffer needs room for both; an empty prefix
    // changes nothing.
    string_prepend(buffer, "C:\\");
    EXPECT_STREQ(buffer, "C:\\WORK");
    string_prepend(buffer, "");
    EXPECT_STREQ(buffer, "C:\\WORK");

    std::strcpy(buffer, "a.b-c.d-e");
    // Every occurrence of every listed character is removed, and the buffer itself is returned.
    EXPECT_EQ(string_remove_chars(buffer, ".-"), buffer);
    EXPECT_STREQ(buffer, "abcde");

    // string_replace_first returns 0 after replacing only the first match, and 1 when the text has
    // none, the buffer then left as it was.
    struct Case { const char* text; const char* find; const char* replacement; int result; const char* expected; };
    const std::vector<Case> cases = {
        {"a%b%c", "%", "XYZ", 0, "aXYZb%c"},
        {"a%b%c", "%", "", 0, "ab%c"},
        {"hello world", "world", "you", 0, "hello you"},
        {"abc", "x", "y", 1, "abc"},
        {"abc", "abc", "", 0, ""},
    };
    for (const auto& c : cases) {
        std::strcpy(buffer, c.text);
        EXPECT_EQ(string_replace_first(buffer, c.find, c.replacement), c.result) << c.text;
        EXPECT_STREQ(buffer, c.expected) << c.text;
    }
}

// The text after the match is limited to 255 characters: with 256 the call returns 1 and leaves
// the buffer unchanged.
TEST(StringEdit, ReplaceRefusesATailLongerThan255) {
    for (int tail : {255, 256}) {
        std::string text = "X" + std::string(static_cast<std::size_t>(tail), 't');
        // Eight spare bytes so the one-character growth from "X" to "YY" fits.
        std::vector<char> buffer(text.size() + 8);
        std::strcpy(buffer.data(), text.c_str());
        int result = string_replace_first(buffer.data(), "X", "YY");
        if (tail <= 255) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(std::string(buffer.data()), "YY" + text.substr(1));
        } else {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(std::string(buffer.data()), text);
        }
    }
}

// string_concat writes its parts from the start of the buffer, not after its old text, and stops
// at the first nullptr; an empty list leaves "untouched" in place.
TEST(StringConcat, JoinsUntilTheNullPointer) {
    char buffer[32] = "untouched";
    EXPECT_EQ(string_concat(buffer, {"C:", "\\", "WORK"}), buffer);
    EXPECT_STREQ(buffer, "C:\\WORK");
    std::strcpy(buffer, "untouched");
    string_concat(buffer, {"ab", nullptr, "cd"});
    EXPECT_STREQ(buffer, "ab");
    std::strcpy(buffer, "untouched");
    string_concat(buffer, {});
    EXPECT_STREQ(buffer, "untouched");
}

// A disk that knows a few directories and records what it is asked.
class DirectoryDisk : public Disk {
public:
    // Paths change_dir accepts, compared as whole strings, letter case included.
    std::vector<std::string> existing;
    // Every path change_dir was given, in order.
    std::vector<std::string> change_calls;
    // Drives count from A as 0, so 2 is C and a path on D moves it to 3.
    int drive = 2;

    int current_drive() override { return drive; }
    int select_drive(int d) override { drive = d; return 26; }
    int get_current_dir(int, std::string&) override { return 0; }
    // Succeeds only for an exact entry of existing, otherwise answers DOS_PATH_NOT_FOUND,
    // recording the path either way.
    int change_dir(const char* path) override {
        change_calls.push_back(path);
        for (const auto& e : existing)
            if (e == path) return 0;
        return DOS_PATH_NOT_FOUND;
    }
    int make_dir(const char*) override { return DOS_ACCESS_DENIED; }
    int remove_dir(const char*) override { return DOS_ACCESS_DENIED; }
    void set_transfer_area(FindData*) override {}
    FindData* transfer_area() override { return nullptr; }
    int find_first(const char*, int) override { return DOS_NO_MORE_FILES; }
    int find_next() override { return DOS_NO_MORE_FILES; }
    int get_attributes(const char*, int&) override { return DOS_FILE_NOT_FOUND; }
    int set_attributes(const char*, int) override { return DOS_FILE_NOT_FOUND; }
    int delete_file(const char*) override { return DOS_FILE_NOT_FOUND; }
    int open(const char*, int, int&) override { return DOS_FILE_NOT_FOUND; }
    int create(const char*, int, int&) override { return DOS_ACCESS_DENIED; }
    int create_unique(std::string&, int, int&) override { return DOS_ACCESS_DENIED; }
    int read(int, void*, std::size_t, std::size_t&) override { return DOS_INVALID_HANDLE; }
    int write(int, const void*, std::size_t, std::size_t&) override { return DOS_INVALID_HANDLE; }
    int seek(int, int64_t, int, int64_t&) override { return DOS_INVALID_HANDLE; }
    int close(int) override { return DOS_INVALID_HANDLE; }
    int duplicate(int, int&) override { return DOS_INVALID_HANDLE; }
    int force_duplicate(int, int) override { return DOS_INVALID_HANDLE; }
    int device_info(int, int&) override { return DOS_INVALID_HANDLE; }
    int is_removable(int) override { return 1; }
    int device_attributes(int, uint16_t&) override { return DOS_INVALID_FUNCTION; }
    void cdrom_drive_check(int, uint16_t& answer, uint16_t& signature) override { answer = 0; signature = 0; }
    void set_critical_error_ignore(bool) override {}
    bool take_critical_error() override { return false; }
};

TEST(ChangeDirAndDrive, ChangesDirectoryThenDrive) {
    struct Case {
        char separator;
        const char* path;
        const char* asked;   // what the change-directory service receives
        int result_zero;     // 1 when the change succeeds
        int drive_after;
    };
    const std::vector<Case> cases = {
        {'\\', "D:\\WORK\\", "D:\\WORK", 1, 3},
        {'\\', "D:\\WORK", "D:\\WORK", 1, 3},
        {'\\', "d:\\WORK", "d:\\WORK", 1, 3},
        {'\\', "D:\\", "D:\\", 1, 3},
        {'\\', "\\", "\\", 1, 2},
        {'\\', "WORK\\", "WORK", 1, 2},
        {'\\', "E:\\MISSING\\", "E:\\MISSING", 0, 2},
        {'/', "D:/home/me/", "D:/home/me", 1, 3},
        {'/', "D:/", "D:/", 1, 3},
    };
    for (const auto& c : cases) {
        DirectoryDisk disk;
        disk.existing = {"D:\\WORK", "d:\\WORK", "D:\\", "\\", "WORK", "D:/home/me", "D:/"};
        Platform platform;
        // The separator comes from the profile, so paths written with '/' lose a trailing '/' the
        // same way.
        platform.profile.separator = c.separator;
        platform.disk = &disk;
        char path[64];
        std::strcpy(path, c.path);
        int result = change_dir_and_drive(platform, path);
        // A zero result means the directory changed.
        EXPECT_EQ(result == 0, c.result_zero == 1) << c.path;
        ASSERT_EQ(disk.change_calls.size(), 1u) << c.path;
        EXPECT_EQ(disk.change_calls[0], c.asked) << c.path;
        EXPECT_STREQ(path, c.path) << "the caller's text comes back as it was";
        EXPECT_EQ(disk.drive, c.drive_after) << c.path;
    }
}

}  // namespace
}  // namespace kav

namespace kav {
namespace {

// One path a line: only a path with a control character is quoted, in the
// shell's $'...' form.
TEST(PathAsLine, ControlCharactersQuotedOthersByteForByte) {
    struct Case {
        std::string path;
        std::string line;
    };
    // Quoted paths write newline, tab and escape as \n, \t and \E, put a backslash before a quote
    // or backslash, and give other control bytes, C1 bytes and the C2h lead of a C1 pair as
    // three-digit octal; all other bytes stay raw, even inside the quotes.
    const std::vector<Case> cases{
        {"/home/me/work", "/home/me/work"},
        {"/a b/'q'/\\x/$(y)/\xff", "/a b/'q'/\\x/$(y)/\xff"},
        {"/a\nb", "$'/a\\nb'"},
        {"/it's\tx\\y", "$'/it\\'s\\tx\\\\y'"},
        {std::string("/e\x1b[2J\x01\x7f", 8), "$'/e\\E[2J\\001\\177'"},
        // C1 controls: CSI and OSC in UTF-8, and CSI as a stray byte.
        {"/a\xC2\x9B" "2J", "$'/a\\302\\233" "2J'"},
        {"/\xC2\x9D" "52;c;x\xC2\x9C", "$'/\\302\\235" "52;c;x\\302\\234'"},
        {"/x\x9B" "2J", "$'/x\\233" "2J'"},
        // Both ends of the C1 range, U+0080 and U+009F (APC), in both forms.
        {"/\xC2\x80" "x", "$'/\\302\\200" "x'"},
        {"/\x80" "x", "$'/\\200" "x'"},
        {"/\xC2\x9F" "x", "$'/\\302\\237" "x'"},
        {"/\x9F" "x", "$'/\\237" "x'"},
        // Other characters, and stray bytes above the C1 range, stay as they are,
        // in a plain path and inside a quoted one.
        {"/日本/café/\xC2\xA0/\xE6\xA5", "/日本/café/\xC2\xA0/\xE6\xA5"},
        {"/日本\n\xE9", "$'/日本\\n\xE9'"},
        // A cut-off sequence: its lead stays, its stray 97h is a C1 control.
        {"/\xE6\x97" "x", "$'/\xE6\\227" "x'"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(path_as_line(c.path), c.line) << c.path;
}

// Whether a path is quoted is the platform's: the PC writes every path exactly
// as stored, 7Fh and 80h-9Fh being letters of its code page there.
TEST(PathAsLine, QuotedOnlyWhereThePlatformAsks) {
    // With the flag clear the path comes back as stored, newline and all; with it set the path is
    // quoted like the one-argument form, 81h becoming \201 and the newline \n.
    Profile profile;
    const std::string path = "C:\\M\x81\x9A\x7FLL\n";
    profile.paths_quoted_as_lines = false;
    EXPECT_EQ(path_as_line(profile, path), path);
    profile.paths_quoted_as_lines = true;
    EXPECT_EQ(path_as_line(profile, path), path_as_line(path));
    EXPECT_EQ(path_as_line(profile, path), "$'C:\\\\M\\201\\232\\177LL\\n'");
}

}  // namespace
}  // namespace kav
