// The filter of the list: which paths answer a query, when a longer query may
// narrow what a shorter one left, and the list's keys on the narrowed list.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "browser/list_filter.h"
#include "browser_pc.h"
#include "platform/host/host_platform.h"
#include "screen/keyboard.h"

namespace kav::test {
namespace {

TEST(ListFilter, WhichPathsAnswerAQuery) {
    struct Case {
        const char* query;
        const char* shown;  // the path as the user sees it
        const char* name;   // its last step ("" for a drive header)
        bool passes;
    };
    const std::vector<Case> cases = {
        {"work", "/home/me/Work", "Work", true},                   // case not counted
        {"ME WORK", "/home/me/Work", "Work", true},                // every word, anywhere
        {"work me", "/home/me/Work", "Work", true},                // in any order
        {"me play", "/home/me/Work", "Work", false},               // one word missing
        {"home/me", "/home/me/Work", "Work", true},                // a word may span steps
        {"cafe", "/srv/Caf\xc3\xa9", "Caf\xc3\xa9", true},         // accents not counted
        {"CAF\xc3\x89", "/srv/cafe", "cafe", true},                // either way
        {"caf\xc3\xa9", "/srv/cafe\xcc\x81", "cafe\xcc\x81", true},  // decomposed spelling
        {"strasse", "/x/Stra\xc3\x9f" "e", "Stra\xc3\x9f" "e", true},  // full folding
        {"\xe6\x97\xa5\xe6\x9c\xac", "/x/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",
         true},
        {"*.gz", "/a/b.tar.gz", "b.tar.gz", true},                 // a mask on the name
        {"wo?k", "/x/Work", "Work", true},
        {"wo?k", "/x/works", "works", false},
        {"wo?k", "/work/other", "other", false},                   // the name, not the path
        {"w*", "/x/work.old", "work.old", true},                   // without an extension, any
        {"~werk", "/x/work", "work", true},                        // by sound
        {"~werk", "/x/works", "works", false},
        {"~werk", "/x/work.old", "work.old", true},                // the base name's sound
        {"~", "/x/anything", "anything", true},                    // no sound yet: asks nothing
        {"x ~werk *k", "/x/work", "work", true},                   // kinds together
        {"x ~werk *s", "/x/work", "work", false},
        {"c:", "C: /", "", true},                                  // a drive header by its text
        {"~c", "C: /", "", false},                                 // it has no name
        {"*", "C: /", "", false},
        {"", "/x", "x", true},                                     // no words: everything
        {"   ", "/x", "x", true},
    };
    const MatchRules rules = match_rules_for(host_profile());
    for (const Case& c : cases) {
        const std::vector<FilterWord> words = filter_words(c.query, rules);
        EXPECT_EQ(filter_passes(words, c.shown, c.name, rules), c.passes) << c.query << " on " << c.shown;
    }
}

TEST(ListFilter, ALongerQueryNarrowsOnlyWhenItAsksForMore) {
    struct Case {
        const char* before;
        const char* after;
        bool narrows;
    };
    const std::vector<Case> cases = {
        {"wor", "work", true},          // a plain word grown longer
        {"work", "work src", true},     // another word
        {"work ", "work *.d", true},    // another word of any kind
        {"work", "work", true},
        {"~", "~w", true},              // the word before asked nothing
        {"work", "wor", false},         // shorter
        {"wo", "wo*", false},           // a plain word become a mask
        {"a?", "a?c", false},           // a mask grown: it may match other names
        {"~wer", "~werk", false},       // a sound grown: another sound
        {"x", "y", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(filter_narrows(c.before, c.after), c.narrows) << c.before << " -> " << c.after;
}

// The list of the host's kind (filter on) on the simulated PC.
struct FilterPc : BrowserPc {
    FilterPc() {
        platform.profile.list_filter = true;
        start();
        add("C:", 0, 0, 0);
        add("C:\\WORK");
        add("C:\\PLAY");
        add("C:\\WORK\\SRC");
        add("C:\\TOOLS");
        add("C:\\TOOLS\\WORKBENCH");
    }
    void type(const std::string& text) {
        for (char c : text) keyboard.push_key(static_cast<unsigned char>(c));
    }
    std::vector<std::string> shown() {
        std::vector<std::string> out;
        for (int r = 1; r <= 23 && !path_on_row(r).empty(); ++r) out.push_back(path_on_row(r));
        return out;
    }
    std::string position_text() { return text(24, 1, 11); }
};

TEST(ListFilter, TypingNarrowsAtOnceAndTheCountFollows) {
    FilterPc pc;
    pc.keys({KEY_DOWN, KEY_DOWN});  // on C:\PLAY
    pc.type("/wor");
    pc.keys({KEY_ALT_X});
    pc.browse();
    EXPECT_EQ(pc.shown(), (std::vector<std::string>{"C:\\WORK", "C:\\WORK\\SRC", "C:\\TOOLS\\WORKBENCH"}));
    EXPECT_EQ(pc.position_text(), "[   2,   3]");  // PLAY is gone: the next entry shown
    EXPECT_NE(pc.row(24).find("[/wor"), std::string::npos) << pc.row(24);
}

TEST(ListFilter, TheHighlightStaysOnItsEntry) {
    FilterPc pc;
    pc.keys({KEY_DOWN, KEY_DOWN, KEY_DOWN});  // on C:\WORK\SRC, row 4
    pc.type("/src");
    pc.keys({KEY_ALT_X});
    pc.browse();
    EXPECT_EQ(pc.shown(), (std::vector<std::string>{"C:\\WORK\\SRC"}));
    EXPECT_EQ(pc.position_text(), "[   1,   1]");
    EXPECT_EQ(pc.bar_row(), 1);
}

TEST(ListFilter, EnterKeepsEscClearsSlashEdits) {
    struct Case {
        const char* name;
        std::vector<int> keys;
        std::vector<std::string> shown;
        const char* position;
    };
    const std::vector<std::string> all = {"C:", "C:\\WORK", "C:\\PLAY", "C:\\WORK\\SRC", "C:\\TOOLS",
                                          "C:\\TOOLS\\WORKBENCH"};
    const std::vector<Case> cases = {
        {"Enter keeps the filter", {'/', 't', 'o', KEY_ENTER}, {"C:\\TOOLS", "C:\\TOOLS\\WORKBENCH"}, "[   1,   2]"},
        {"Esc in the line clears it", {'/', 't', 'o', KEY_ESC}, all, "[   5,   6]"},
        {"Esc after Enter clears it", {'/', 't', 'o', KEY_ENTER, KEY_ESC}, all, "[   5,   6]"},
        {"Backspace widens", {'/', 'w', 'o', 'r', 'k', 'b', KEY_BACKSPACE}, {"C:\\WORK", "C:\\WORK\\SRC", "C:\\TOOLS\\WORKBENCH"},
         "[   3,   3]"},  // still on WORKBENCH
        {"/ edits it again", {'/', 't', 'o', KEY_ENTER, '/', 'o', 'l', 's', ' ', 'w'}, {"C:\\TOOLS\\WORKBENCH"},
         "[   1,   1]"},
        {"nothing answers", {'/', 'z', 'z'}, {}, "[   0,   0]"},
        {"keys move the narrowed list", {'/', 'w', 'o', 'r', KEY_ENTER, KEY_DOWN, KEY_DOWN},
         {"C:\\WORK", "C:\\WORK\\SRC", "C:\\TOOLS\\WORKBENCH"}, "[   3,   3]"},
    };
    for (const Case& c : cases) {
        FilterPc pc;
        pc.keys(c.keys);
        pc.keys({KEY_ALT_X});
        pc.browse();
        EXPECT_EQ(pc.shown(), c.shown) << c.name;
        EXPECT_EQ(pc.position_text(), c.position) << c.name;
    }
}

TEST(ListFilter, ListKeysActOnTheNarrowedList) {
    {
        // G goes to the highlighted entry of the narrowed list.
        FilterPc pc;
        pc.type("/tool");
        pc.keys({KEY_ENTER, KEY_DOWN, 'G'});
        EXPECT_EQ(pc.browse(), BrowserExit::WentThere);
        EXPECT_EQ(pc.ctx->browser.exit_directory, "C:\\TOOLS\\WORKBENCH");
    }
    {
        // G on an empty narrowed list does nothing.
        FilterPc pc;
        pc.type("/zz");
        pc.keys({KEY_ENTER, 'G', KEY_ALT_X});
        EXPECT_EQ(pc.browse(), BrowserExit::Left);
    }
    {
        // Alt+T writes what is shown.
        FilterPc pc;
        pc.type("/work");
        pc.keys({KEY_ENTER, KEY_ALT_T, KEY_ALT_X});
        pc.browse();
        EXPECT_EQ(pc.file("C:\\KAV.LST"), "C:\\WORK\r\nC:\\WORK\\SRC\r\nC:\\TOOLS\\WORKBENCH\r\n");
    }
    {
        // F9 sorts: the same entries shown, in the new order.
        FilterPc pc;
        pc.type("/work");
        pc.keys({KEY_ENTER, KEY_F9, 'P', KEY_ALT_X});
        pc.browse();
        EXPECT_EQ(pc.shown(), (std::vector<std::string>{"C:\\TOOLS\\WORKBENCH", "C:\\WORK", "C:\\WORK\\SRC"}));
    }
}

TEST(ListFilter, ThePcKeepsItsKeys) {
    // Without the profile's filter "/" and the letters after it do nothing.
    FilterPc pc;
    pc.platform.profile.list_filter = false;
    pc.keys({'/', 'W', 'O', 'R', KEY_ALT_X});
    pc.browse();
    EXPECT_EQ(pc.shown().size(), 6u);
    EXPECT_EQ(pc.position_text(), "[   1,   6]");
    EXPECT_EQ(pc.row(24).find("[/"), std::string::npos) << pc.row(24);
}

}  // namespace
}  // namespace kav::test
