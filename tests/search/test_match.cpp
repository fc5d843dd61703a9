#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/match.h"
#include "search/phonetic.h"

namespace kav {
namespace {

MatchRules pc_rules() { return match_rules_for(Profile{}); }

MatchRules host_rules() {
    Profile host;
    host.separator = '/';
    host.upper_case_names = false;
    host.dos_name_limits = false;
    host.name_max = 255;
    return match_rules_for(host);
}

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
