/*
 * Tests the phonetic coding of names: phonetic_code's output for single names, phonetic_key in
 * build mode storing a name's code as the search key or refusing a name with no letters, and
 * compare mode telling whether a directory name's code equals a key already built. A key is built
 * first and then compared against, and compare mode leaves the key as it was.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/phonetic.h"

namespace kav {
namespace {

// The code keeps at most four letters, so STRIKERS and STRIKER both come out STRK, while W alone
// yields the empty code.
TEST(PhoneticCode, CodesOfKnownNames) {
    struct Case { const char* name; const char* code; };
    const std::vector<Case> cases = {
        // The examples of the design.
        {"WORK", "WRK"}, {"WORKS", "WRKS"}, {"SMITH", "SM0"}, {"KNIGHT", "NT"}, {"LAUGH", "LF"},
        {"BOX", "BKS"}, {"THUMB", "0M"}, {"SIGN", "SN"}, {"PHONE", "FN"}, {"WHITE", "WT"},
        // Case, digits and punctuation do not count; the code stops at four.
        {"work", "WRK"}, {"WO-R4K", "WRK"}, {"W0R-K", "RK"}, {"STRIKERS", "STRK"}, {"STRIKER", "STRK"},
        // Initial exceptions.
        {"AERO", "ER"}, {"GNOME", "NM"}, {"PNEU", "N"}, {"WRAP", "RP"}, {"XRAY", "SR"}, {"X", "S"},
        {"WHRR", "WR"},
        // Letter rules.
        {"ABBA", "AB"}, {"ACCA", "AKK"}, {"LAMB", "LM"}, {"LAMBS", "LMBS"},
        {"SCENE", "SN"}, {"CIAO", "X"}, {"CELL", "SL"}, {"CHROME", "KRM"}, {"CHIN", "XN"},
        {"SCHOOL", "SKL"}, {"CAT", "KT"},
        {"EDGE", "EJ"}, {"ADAM", "ATM"},
        {"GEM", "JM"}, {"AGGIE", "AK"}, {"GNU", "N"}, {"SIGNED", "SNT"}, {"HEDGE", "HJ"},
        {"GHOST", "KST"}, {"NIGHT", "NT"}, {"FLIGHT", "FLFT"}, {"BLIGHT", "BLT"}, {"HALIGHT", "HLT"}, {"FALIGHT", "FLFT"}, {"BOUGHT", "BT"},
        {"AHA", "AH"}, {"OH", "O"}, {"BACK", "BK"}, {"QUIZ", "KS"},
        {"SHIP", "XP"}, {"ASIA", "AX"}, {"NATION", "NXN"}, {"THIN", "0N"}, {"WATCH", "WX"},
        {"VIVA", "FF"}, {"YES", "YS"}, {"SAY", "S"}, {"AXE", "AKS"}, {"ZOO", "S"},
        {"W", ""}, {"AXXXX", "AKS"}, {"AXEX", "AKSK"},
    };
    for (const auto& c : cases) EXPECT_EQ(phonetic_code(c.name), c.code) << c.name;
}

TEST(PhoneticKey, BuildStoresTheCodeOrRefusesNamesWithoutLetters) {
    struct Case { const char* name; int result; const char* key_after; };
    const std::vector<Case> cases = {
        {"WERK", 0, "WRK"}, {"PHONE", 0, "FN"}, {"W", 0, ""}, {"1992", -1, "OLD"}, {"*", -1, "OLD"}, {"", -1, "OLD"},
    };
    for (const auto& c : cases) {
        // The key starts as OLD so that a refusal shows the key untouched: 1992, * and the empty
        // name return -1 and keep OLD, while W has letters, succeeds and overwrites OLD with its
        // empty code.
        std::string key = "OLD";
        EXPECT_EQ(phonetic_key(c.name, key, PHONETIC_BUILD), c.result) << c.name;
        EXPECT_EQ(key, c.key_after) << c.name;
    }
}

// Worked rows: X* builds the key S from the initial X; SAX codes to SKS and is refused with -1, SO
// codes to S and matches with 0. STRIKERS and STRIKER match because both codes stop at STRK.
TEST(PhoneticKey, CompareTellsEqualCodes) {
    struct Case { const char* mask_name; const char* directory; int result; };
    const std::vector<Case> cases = {
        {"WERK", "WORK", 0},     {"WORKS", "WORK", -1},    {"STRIKERS", "STRIKER", 0},
        {"X*", "SAX", -1},       {"X*", "SO", 0},          {"WORK", "1992", -1},
        {"WORK", "WORKS", -1},   {"WORK", "WOR", -1},      {"SMYTHE", "SMITH", 0},
    };
    for (const auto& c : cases) {
        std::string key;
        ASSERT_EQ(phonetic_key(c.mask_name, key, PHONETIC_BUILD), 0) << c.mask_name;
        const std::string before = key;
        // Compare mode answers 0 for equal codes and -1 otherwise; phonetic_compare must give the
        // same answer for the same key.
        EXPECT_EQ(phonetic_key(c.directory, key, PHONETIC_COMPARE), c.result) << c.mask_name << " / " << c.directory;
        EXPECT_EQ(key, before);
        EXPECT_EQ(phonetic_compare(c.directory, key), c.result);
    }
    // The empty key (nothing built) matches only names whose code is empty.
    std::string empty;
    // W has letters but codes to nothing, so it equals the empty key; 123 has no letters at all
    // and is refused with -1.
    EXPECT_EQ(phonetic_key("W", empty, PHONETIC_COMPARE), 0);
    EXPECT_EQ(phonetic_key("WORK", empty, PHONETIC_COMPARE), -1);
    EXPECT_EQ(phonetic_key("123", empty, PHONETIC_COMPARE), -1);
}

}  // namespace
}  // namespace kav
