// Alt+T: the list file, with its overwrite-or-append question.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "browser/list_file.h"
#include "browser_pc.h"
#include "screen/keyboard.h"

namespace kav::test {
namespace {

const char* const kList = "C:\\KAV.LST";
const std::string kLines = "D:\r\nD:\\WORK\r\nC:\\OLD\r\n";

void fill(BrowserPc& pc) {
    pc.add("D:", 0, 0, 0);
    pc.add("D:\\WORK", dos_date(1994, 1, 1));
    pc.add("C:\\OLD", dos_date(1993, 1, 1));
    pc.ctx->list[2].flags = ENTRY_DELETED;  // written like the others
}

TEST(ListFile, NewOverwriteAppendCancel) {
    struct Case {
        const char* name;
        const char* existing;  // nullptr: no file
        std::vector<int> answer;
        std::string content;
    };
    const std::vector<Case> cases = {
        {"no file: written at once", nullptr, {}, kLines},
        {"o and Enter overwrite", "old\r\n", {'o', KEY_ENTER}, kLines},
        {"A and Enter append", "old\r\n", {'A', KEY_ENTER}, "old\r\n" + kLines},
        {"other letters repeat the question", "old\r\n", {'x', KEY_ENTER, 'a', KEY_ENTER}, "old\r\n" + kLines},
        {"Esc cancels", "old\r\n", {KEY_ESC}, "old\r\n"},
        {"Esc cancels even after a letter", "old\r\n", {'o', KEY_ESC}, "old\r\n"},
    };
    for (const Case& c : cases) {
        BrowserPc pc;
        fill(pc);
        if (c.existing) pc.write_file(kList, c.existing);
        pc.keys({KEY_ALT_T});
        for (int k : c.answer) pc.keyboard.push_key(k);
        pc.keys({KEY_DOWN, KEY_ESC});
        pc.browse();
        EXPECT_EQ(pc.file(kList), c.content) << c.name;
        // Every key was taken by the question, the last Down by the list.
        EXPECT_EQ(pc.position(), 2) << c.name;
        EXPECT_EQ(pc.keyboard.pending(), 0u) << c.name;
    }
}

TEST(ListFile, ScreenComesBackUnchanged) {
    BrowserPc plain;
    fill(plain);
    plain.keys({KEY_ESC});
    plain.browse();

    BrowserPc pc;
    fill(pc);
    pc.write_file(kList, "x\r\n");
    pc.keys({KEY_ALT_T, 'a', KEY_ENTER, KEY_ESC});
    pc.browse();
    EXPECT_EQ(pc.cells(), plain.cells());
}

TEST(ListFile, FailureIsReported) {
    struct Case {
        const char* name;
        bool existing;
        std::vector<int> answer;
    };
    const std::vector<Case> cases = {
        {"cannot create", false, {}},
        {"cannot open to append", true, {'a', KEY_ENTER}},
        {"cannot overwrite", true, {'o', KEY_ENTER}},
    };
    for (const Case& c : cases) {
        BrowserPc pc;
        fill(pc);
        if (c.existing) pc.write_file(kList, "keep\r\n");
        pc.disk.fail_open(kList, 5);
        pc.keys({KEY_ALT_T});
        for (int k : c.answer) pc.keyboard.push_key(k);
        EXPECT_THROW(pc.browse(), KeyboardExhausted) << c.name;  // the message waits for a key
        EXPECT_TRUE(pc.shows("KAV.LST cannot be opened for writing.")) << c.name;
        EXPECT_TRUE(pc.shows("Press any key to continue")) << c.name;
        pc.disk.fail_open(kList, 0);
        EXPECT_EQ(pc.file(kList), c.existing ? "keep\r\n" : "") << c.name;
    }
}

// Each path as one line: on the PC exactly as stored (7Fh and 80h-9Fh are
// letters of its code page: \x81 u, \x9A U with diaeresis); where the platform
// quotes what a terminal would act on, a C1 control is quoted up to the end of
// its range, U+009F, in UTF-8 and as a stray byte.
TEST(ListFile, PathsAreWrittenAsThePlatformWritesLines) {
    struct Case {
        bool quoted;
        std::string path;
        std::string line;
    };
    const std::vector<Case> cases = {
        {false, "C:\\M\x81\x9A\x7FLL", "C:\\M\x81\x9A\x7FLL\r\n"},
        {false, "C:\\\x80\x9F", "C:\\\x80\x9F\r\n"},
        {true, "C:\\A\xC2\x9F" "B", "$'C:\\\\A\\302\\237B'\r\n"},
        {true, "C:\\A\x9F" "B", "$'C:\\\\A\\237B'\r\n"},
        {true, "C:\\A\xC2\xA0" "B", "C:\\A\xC2\xA0" "B\r\n"},
    };
    for (const Case& c : cases) {
        BrowserPc pc;
        pc.platform.profile.paths_quoted_as_lines = c.quoted;
        pc.add(c.path);
        pc.keys({KEY_ALT_T, KEY_ESC});
        pc.browse();
        EXPECT_EQ(pc.file(kList), c.line) << c.path;
    }
}

TEST(ListFile, TextFileTranslatesLineEnds) {
    BrowserPc pc;
    TextFile f;
    ASSERT_EQ(text_file_open(f, pc.disk, "C:\\T.TXT", false, "\n"), 0);
    file_format(f, "%s\n%s\n", "a", "b");
    EXPECT_EQ(text_file_close(f), 0);
    EXPECT_EQ(pc.file("C:\\T.TXT"), "a\nb\n");
    ASSERT_EQ(text_file_open(f, pc.disk, "C:\\T.TXT", true, "\r\n"), 0);
    file_format(f, "%s\n", "c");
    EXPECT_EQ(text_file_close(f), 0);
    EXPECT_EQ(pc.file("C:\\T.TXT"), "a\nb\nc\r\n");
}

}  // namespace
}  // namespace kav::test
