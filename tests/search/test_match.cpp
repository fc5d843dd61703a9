#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/host_platform.h"
#include "search/match.h"
#include "search/phonetic.h"

namespace kav {
namespace {

MatchRules pc_rules() { return match_rules_for(Profile{}); }

MatchRules host_rules() { return match_rules_for(host_profile()); }

TEST(MatchWildcard, StarsWithoutBacktracking) {
    struct Case { const char* text; const char* pattern; int expected; };
    const std::vector<Case> cases = {
        {"AXB", "A*B", 1},   {"ABXB", "A*B", 0}, {"AXBY", "A*B", 0}, {"ABX", "*X", 1},
        {"ABC", "*X", 0},    {"", "*", 1},       {"", "", 1},         {"A", "", 0},
        {"", "A", 0},        {"ABC", "*", 1},    {"ABC", "A*", 1},    {"ABC", "???", 1},
        {"AB", "???", 0},    {"ABCD", "???", 0}, {"ABC", "A?C", 1},   {"ABC", "A*C*", 1},
        {"AB", "AB*", 1},    {"AB", "AB**", 0},  {"AB", "A**", 1},
        // A "?" right after a star takes the next character whatever it is.
        {"ABC", "*?C", 0},   {"XBC", "*?BC", 1}, {"AB", "*?", 0},     {"A", "*?", 1},
        {"", "*?", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(match_wildcard(c.text, c.pattern), c.expected) << c.text << " ~ " << c.pattern;
}

TEST(MatchWildcard, CaseIsIgnoredOnlyWhenAsked) {
    EXPECT_EQ(match_wildcard("work", "WO*K"), 0);
    EXPECT_EQ(match_wildcard("work", "WO*K", true), 1);
    EXPECT_EQ(match_wildcard("Work", "w?RK", true), 1);
}

TEST(MatchName, MasksOnThePc) {
    struct Case { const char* name; const char* mask; int expected; };
    const std::vector<Case> cases = {
        {"ANYTHING.X", "*.*", 1}, {"NODOT", "*.*", 1},
        {"WORK", "WORK.*", 1},    {"WORK.OLD", "WORK.*", 1}, {"WORKS", "WORK.*", 0}, {"NEWWORK", "WORK.*", 0},
        {"WORK", "*OR*.*", 1},    {"CORE.DIR", "*OR*.*", 1}, {"TOOLS.ORG", "*OR*.*", 1}, {"TEMP", "*OR*.*", 0},
        {"A?B", "*?*", 1},        {"AXB", "*?*", 0},
        // The substring form where the part ends the name or is the whole name.
        {"WORK", "*RK*.*", 1},    {"WORK", "*K*.*", 1},      {"WORK", "*WORK*.*", 1}, {"WORK", "*WORKS*.*", 0},
        {"WORK", "*ORKS*.*", 0},
        {"TEMP", "TEMP", 1},      {"TEMP.OLD", "TEMP", 0},   {"TEMP.OLD", "TEMP.*", 1},
        {"TEMP", "TEMP.", 1},     {"TEMP.X", "TEMP.?", 1},   {"TEMP.XY", "TEMP.?", 0},
        {"A.B.C", "A.*", 1},      {"A.B.C", "*.C", 0},       {"work", "WORK.*", 0},
        // Names are taken to 12 characters and masks to 15 on the PC.
        {"ABCDEFGH.IJKLMN", "ABCDEFGH.IJK", 1},
        {"ABCDEFGH.IJKLMNO", "ABCDEFGH.IJKLMNO", 0},
    };
    const SearchSpec spec;
    for (const auto& c : cases)
        EXPECT_EQ(match_name(c.name, c.mask, spec, pc_rules()), c.expected) << c.name << " ~ " << c.mask;
}

TEST(MatchName, HostNamesKeepCaseLengthAndTryEveryDot) {
    struct Case { const char* name; const char* mask; int expected; };
    const std::vector<Case> cases = {
        {"work", "WORK.*", 1},          {"Work.Old", "WORK.*", 1},    {"works", "WORK.*", 0},
        {"a.tar.gz", "*.GZ", 1},        {"work.old.2", "WORK.*", 1},  {"a.tar.gz", "A.TAR", 0},
        {"a.tar.gz", "A.TAR.GZ", 1},    {"a.tar.gz", "*.TAR", 0},     {"x.y.z", "X.Y", 0},
        {"Project", "*JEC*.*", 1},      {"a.b", "A.B", 1},            {"ab", "A.B", 0},
        {"Project", "*ECT*.*", 1},      {"Project", "*project*.*", 1}, {"Project", "*projects*.*", 0},
        {"a_very_long_directory_name", "A_VERY_LONG_DIRECTORY_NAME.*", 1},
        {"a_very_long_directory_name", "A_VERY_LONG_DIR.*", 0},
        {"ABCDEFGH.IJKLMNO", "ABCDEFGH.IJKLMNO", 1},
    };
    const SearchSpec spec;
    for (const auto& c : cases)
        EXPECT_EQ(match_name(c.name, c.mask, spec, host_rules()), c.expected) << c.name << " ~ " << c.mask;
}

TEST(MatchName, FuzzySearchesCompareTheBaseNamesCode) {
    SearchSpec spec;
    spec.fuzzy = true;
    ASSERT_EQ(phonetic_key("WERK", spec.fuzzy_key, PHONETIC_BUILD), 0);
    struct Case { const char* name; const char* mask; NameTest test; int expected; };
    const std::vector<Case> cases = {
        {"WORK", "WERK.*", NameTest::AsSearched, 1},
        {"WORK.OLD", "WERK.*", NameTest::AsSearched, 1},
        {"WORKS", "WERK.*", NameTest::AsSearched, 0},
        {"1992", "*.*", NameTest::AsSearched, 0},
        // The mask is not looked at in the phonetic test, "*.*" included.
        {"WORK", "NOTHING", NameTest::AsSearched, 1},
        {"TEMP", "*.*", NameTest::AsSearched, 0},
        // The exclusion test stays a wildcard test in fuzzy searches.
        {"WORK", "TEMP", NameTest::Wildcard, 0},
        {"TEMP", "TEMP", NameTest::Wildcard, 1},
        {"WORK", "*.*", NameTest::Wildcard, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(match_name(c.name, c.mask, spec, pc_rules(), c.test), c.expected) << c.name << " ~ " << c.mask;
    EXPECT_EQ(match_name("work.old", "*.*", spec, host_rules()), 1);
}

// Host names are UTF-8 text: characters, Unicode full case folding, NFC on
// both sides, accents significant, stray bytes one character equal only to
// themselves. Each row: name, mask, how it is tested, the answer.
TEST(MatchName, HostNamesAreText) {
    const std::string cafe = "caf\xc3\xa9", cafe_decomposed = "cafe\xcc\x81", greece = "\xce\x95\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1";
    enum Test { Mask, Exclusion, Fuzzy };
    struct Case { std::string name, mask; Test test; int expected; };
    const std::vector<Case> cases = {
        // Case folds away, in every script.
        {cafe, "CAF\xc3\x89.*", Mask, 1},
        {"\xc3\x84rger", "\xc3\xa4rger.*", Mask, 1},
        {greece, "\xce\x95\xce\x9b\xce\x9b\xce\x86\xce\x94\xce\x91.*", Mask, 1},
        {"\xcf\x83\xce\xbf\xcf\x86\xce\xbf\xcf\x82", "\xce\xa3\xce\x9f\xce\xa6\xce\x9f\xce\xa3.*", Mask, 1},  // σοφος, final ς
        {"stra\xc3\x9f" "e", "STRA\xe1\xba\x9e" "E.*", Mask, 1},  // ẞ = ß
        {"stra\xc3\x9f" "e", "STRASSE.*", Mask, 1},                   // full folding: ß is ss
        {"STRASSE", "stra\xc3\x9f" "e.*", Mask, 1},
        {"stra\xc3\x9f" "e", "STRA??E.*", Mask, 1},                   // "?" counts folded characters
        {"strase", "stra\xc3\x9f" "e.*", Mask, 0},
        {"\xe2\x84\xaa" "elvin", "kelvin.*", Mask, 1},                 // the Kelvin sign is K
        // Composed and decomposed spellings are equal, on either side.
        {cafe_decomposed, "CAF\xc3\x89.*", Mask, 1},
        {cafe, "CAFE\xcc\x81.*", Mask, 1},
        {cafe_decomposed, "caf?.*", Mask, 1},
        {cafe_decomposed, "caf??.*", Mask, 0},
        // Accents count.
        {greece, "\xce\xb5\xce\xbb\xce\xbb\xce\xb1\xce\xb4\xce\xb1.*", Mask, 0},
        {cafe, "CAFE.*", Mask, 0},
        {"cafe", "caf\xc3\xa9.*", Mask, 0},
        // "?" is one character, "*" any run of them.
        {cafe, "caf?.*", Mask, 1},
        {"emoji_\xf0\x9f\x98\x80", "emoji_?.*", Mask, 1},
        {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "???.*", Mask, 1},
        {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "??.*", Mask, 0},
        {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "\xe6\x97\xa5*.*", Mask, 1},
        {"\xc3\x84rger", "*GER.*", Mask, 1},
        {greece, "*\xce\x9b\xce\x86*.*", Mask, 1},  // the substring form
        {greece, "*\xce\x9b\xce\x91*.*", Mask, 0},
        {greece, "*\xce\x94\xce\x91*.*", Mask, 1},  // the part ends the name
        {greece, "*\xce\x95\xce\x9b\xce\x9b\xce\x86\xce\x94\xce\x91*.*", Mask, 1},  // the whole name
        // Extensions and the multi-dot rule.
        {"caf\xc3\xa9.\xc3\xa9t\xc3\xa9", "*.\xc3\x89T\xc3\x89", Mask, 1},
        {"caf\xc3\xa9.\xc3\xa9t\xc3\xa9", "CAF\xc3\x89.?T?", Mask, 1},
        {"caf\xc3\xa9.\xc3\xa9t\xc3\xa9", "CAF\xc3\x89", Mask, 0},
        {"r\xc3\xa9sum\xc3\xa9.tar.gz", "*.GZ", Mask, 1},
        {"r\xc3\xa9sum\xc3\xa9.tar.gz", "R\xc3\x89SUM\xc3\x89.TAR", Mask, 0},
        {"r\xc3\xa9sum\xc3\xa9.tar.gz", "R?SUM?.TAR.GZ", Mask, 1},
        // Exclusion masks follow the same rules.
        {cafe_decomposed, "CAF\xc3\x89", Exclusion, 1},
        {cafe, "CAF\xc3\x89.*", Exclusion, 1},
        {"caf\xc3\xa9.old", "CAF\xc3\x89", Exclusion, 0},
        {"cafe", "CAF\xc3\x89", Exclusion, 0},
        // A byte that is not UTF-8 is one character and matches only itself.
        {"bad\xffname", "bad?name.*", Mask, 1},
        {"bad\xffname", "BAD\xffNAME.*", Mask, 1},
        {"bad\xfename", "bad\xffname.*", Mask, 0},
        {"bad\xc3name", "bad?name.*", Mask, 1},   // a sequence cut short
        {"bad\xc3\xa9name", "bad\xc3?name.*", Mask, 0},
        {"\xc3\xa9\xff", "??.*", Mask, 1},
        // 80h (the euro sign in cp1252) alone, and the lead bytes C0h and C1h,
        // which begin only overlong forms: each a character of its own, the
        // rest of the name still read. 7Fh is ASCII.
        {"a\x80" "bc", "*BC*.*", Mask, 1},
        {"\x80 invoices", "*invoices*.*", Mask, 1},
        {"a\x80" "bc", "A?BC.*", Mask, 1},
        {"a\x80" "bc", "A\x80" "BC.*", Mask, 1},
        {"a\x80" "bc", "A\x81" "BC.*", Mask, 0},
        {"a\x7f" "bc", "*BC*.*", Mask, 1},
        {"a\x7f\xff" "bc", "A??BC.*", Mask, 1},
        {"a\xc0\xaf" "bc", "A??BC.*", Mask, 1},
        {"a\xc0\xaf" "bc", "A/BC.*", Mask, 0},
        {"a\xc1\x81" "bc", "A??BC.*", Mask, 1},
        {"a\xc1\x81" "bc", "*BC*.*", Mask, 1},
        // An ASCII name against a mask that is not ASCII.
        {"cafe", "caf*.*", Mask, 1},
        {"kelvin", "\xe2\x84\xaa" "ELVIN.*", Mask, 1},
        // The phonetic code reads accented Latin letters as their base letters.
        {"M\xc3\xbcller", "MULLER", Fuzzy, 1},
        {cafe, "kafe", Fuzzy, 1},
        {cafe_decomposed, "kafe", Fuzzy, 1},
        {"Stra\xc3\x9f" "e", "STRASSE", Fuzzy, 1},
        {"M\xc3\xbcller.alt", "MULLER", Fuzzy, 1},
        {"M\xc3\xb6rder", "MULLER", Fuzzy, 0},
        {"\xc3\x89t\xc3\xa9", "ETE", Fuzzy, 1},        // a first vowel counts
        {greece, "ELLADA", Fuzzy, 0},                 // no Latin letters, no code
        {"\xce\xb1x\xce\xb2", "X", Fuzzy, 1},        // other letters are left out: X reads as S
    };
    const MatchRules rules = host_rules();
    for (const auto& c : cases) {
        SearchSpec spec;
        int got = 0;
        if (c.test == Fuzzy) {
            spec.fuzzy = true;
            ASSERT_EQ(phonetic_key(c.mask, spec.fuzzy_key, PHONETIC_BUILD, true), 0) << c.mask;
            got = match_name(c.name, "*.*", spec, rules);
        } else {
            got = match_name(c.name, c.mask, spec, rules, c.test == Exclusion ? NameTest::Wildcard : NameTest::AsSearched);
        }
        EXPECT_EQ(got, c.expected) << c.name << " ~ " << c.mask;
    }
}

// The PC compares bytes: a byte of 80h or above is itself, whatever it
// would mean as UTF-8, and its case is not folded.
TEST(MatchName, PcNamesAreBytes) {
    struct Case { const char* name; const char* mask; int expected; };
    const std::vector<Case> cases = {
        {"CAF\x82", "CAF?", 1},       {"CAF\xc3\xa9", "CAF?", 0},   {"CAF\xc3\xa9", "CAF??", 1},
        {"\x8e" "RGER", "\x84RGER", 0}, {"CAFE\xcc\x81", "CAF\xc3\xa9", 0},
    };
    const SearchSpec spec;
    for (const auto& c : cases)
        EXPECT_EQ(match_name(c.name, c.mask, spec, pc_rules()), c.expected) << c.name << " ~ " << c.mask;
    SearchSpec fuzzy;
    fuzzy.fuzzy = true;
    ASSERT_EQ(phonetic_key("ETE", fuzzy.fuzzy_key, PHONETIC_BUILD), 0);
    EXPECT_EQ(match_name("\x90TE", "*.*", fuzzy, pc_rules()), 0);  // code T, not ET
    EXPECT_EQ(match_name("ETE", "*.*", fuzzy, pc_rules()), 1);
}

TEST(MatchWildcard, HostRulesCountCharacters) {
    const MatchRules rules = host_rules();
    EXPECT_EQ(match_wildcard("caf\xc3\xa9", "CAF?", rules), 1);
    EXPECT_EQ(match_wildcard("caf\xc3\xa9", "CAF??", rules), 0);
    EXPECT_EQ(match_wildcard("caf\xc3\xa9", "caf??", pc_rules()), 1);
    EXPECT_EQ(match_wildcard("Work", "w?RK", rules), 1);
}

TEST(WeekdayOfDate, UnpacksAndNamesTheDay) {
    struct Case { int year, month, day, expected; };
    const std::vector<Case> cases = {
        {1980, 1, 1, 2}, {2000, 2, 29, 2}, {1981, 2, 29, -1}, {2026, 12, 13, 0}, {2100, 1, 1, -1},
        {2107, 12, 31, -1}, {1994, 0, 1, -1}, {1994, 1, 0, -1},
    };
    for (const auto& c : cases) {
        auto packed = static_cast<uint16_t>(((c.year - 1980) << 9) | (c.month << 5) | c.day);
        EXPECT_EQ(weekday_of_date(packed), c.expected) << c.year << '-' << c.month << '-' << c.day;
    }
}

}  // namespace
}  // namespace kav
