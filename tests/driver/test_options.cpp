/*
 * Tests of command-line parsing: date options packed into 16-bit dates, drive arguments, the
 * option scan into a SearchSpec and the settings record, splitting a typed line into words, and
 * reading that line from the console. The scan and split helpers put a program name at index 0,
 * which the functions under test leave alone. LineConsole stands in for the console: it returns a
 * fixed line and records what was written and how long a line was asked for. A last group checks
 * that on the host a slash-started argument holding a second slash is a path, not an option.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/companion_config.h"
#include "driver/context.h"
#include "driver/options.h"

namespace kav {
namespace {

// Years since 1980 above bit 9, month at bit 5, day in the low five bits: 1990-01-01 gives
// (10<<9)|(1<<5)|1 = 0x1421.
uint16_t packed(int year, int month, int day) {
    return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

TEST(ParseDateOption, ReadsMonthDayYear) {
    struct Case { const char* argument; uint16_t expected; };
    // Year fields under 80 become 20xx, the rest 1900 plus the value ("79" gives 2079, "80" gives
    // 1980); three digits follow that rule on their value, so "199" gives 1900+199 = 2099. Missing
    // fields or another separator give 0, the option letter's case doesn't matter, and a non-digit
    // field reads as 0 (" 1-x-90" gives day 0).
    const std::vector<Case> cases = {
        {"/G01-01-90", packed(1990, 1, 1)},
        {"/g01-01-90", packed(1990, 1, 1)},
        {"/G1-1-05", packed(2005, 1, 1)},
        {"/L12-31-79", packed(2079, 12, 31)},
        {"/=02-29-80", packed(1980, 2, 29)},
        {"/G01-01-1990", packed(1990, 1, 1)},   // a four-digit year is that year
        {"/G03-15-2005", packed(2005, 3, 15)},
        {"/G01-01-199", packed(2099, 1, 1)},     // three digits keep the two-digit rule
        {"/G01-01", 0},
        {"/G01/01/90", 0},
        {"/G", 0},
        {"/G01-01-90-", packed(1990, 1, 1)},     // a trailing "-" adds no field
        {"/G01-01-90-5", 0},
        {"/G 1-x-90", packed(1990, 1, 0)},
        {"/G0105-01-90", packed(1990, 10, 1)},   // fields are read from three characters
    };
    for (const auto& c : cases) EXPECT_EQ(parse_date_option(c.argument), c.expected) << c.argument;
}

TEST(ParseDriveArgument, LettersBeforeAColon) {
    struct Case { const char* argument; bool is_drive; const char* letters; };
    // Letters before the colon are uppercased, anything from the first non-letter is dropped
    // ("C1:" gives C), and a bare ":" means the drive passed in; "1:", no colon, or a path such as
    // C:\WORK return false and leave the list as it was.
    const std::vector<Case> cases = {
        {"CDE:", true, "CDE"}, {"c:", true, "C"},   {"C1:", true, "C"}, {":", true, "D"},
        {":X", true, "D"},     {"1:", false, "untouched"}, {"C", false, "untouched"},
        {"C:\\WORK", false, "untouched"}, {"", false, "untouched"}, {"WORK", false, "untouched"},
    };
    for (const auto& c : cases) {
        std::string list = "untouched";
        EXPECT_EQ(parse_drive_argument(c.argument, 'd', list), c.is_drive) << c.argument;
        EXPECT_EQ(list, c.letters) << c.argument;
    }
    // A run of 100 letters keeps only its first 79.
    std::string long_argument(100, 'Q');
    long_argument += ':';
    std::string list;
    ASSERT_TRUE(parse_drive_argument(long_argument, 'C', list));
    EXPECT_EQ(list, std::string(79, 'Q'));
}

struct ScanResult {
    SearchSpec spec;
    CompanionConfig config;
};

// Puts "KAV" first because scan_options skips index 0; the spec and config start from their
// defaults.
ScanResult scan(std::vector<std::string> words) {
    words.insert(words.begin(), "KAV");
    ScanResult r;
    scan_options(words, r.spec, r.config);
    return r;
}

TEST(ScanOptions, DatesAndNetworkOption) {
    struct Case { std::vector<std::string> words; uint16_t from, to, on; bool network; };
    // /LN and /ln set network_option in either order with a date, but mixed case or another letter
    // does not; a later /G replaces an earlier one, and words without a slash or unknown options
    // change nothing.
    const std::vector<Case> cases = {
        {{"/L01-01-90", "/LN"}, 0, packed(1990, 1, 1), 0, true},
        {{"/LN", "/L01-01-90"}, 0, packed(1990, 1, 1), 0, true},
        {{"/ln"}, 0, 0, 0, true},
        {{"/Lx"}, 0, 0, 0, false},
        {{"/Ln"}, 0, 0, 0, false},
        {{"/lN"}, 0, 0, 0, false},
        {{"/G01-01-90", "WORK", "/G02-02-92"}, packed(1992, 2, 2), 0, 0, false},
        {{"/=06-15-94", "/G01-01-90"}, packed(1990, 1, 1), 0, packed(1994, 6, 15), false},
        {{"G01-01-90", "/Q", "/", "/@"}, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        const ScanResult r = scan(c.words);
        EXPECT_EQ(r.spec.date_from, c.from) << c.words[0];
        EXPECT_EQ(r.spec.date_to, c.to) << c.words[0];
        EXPECT_EQ(r.spec.date_on, c.on) << c.words[0];
        EXPECT_EQ(r.spec.network_option, c.network) << c.words[0];
    }
}

TEST(ScanOptions, AttributesWeekdaysFuzzyAndLines) {
    struct Case {
        std::vector<std::string> words;
        uint16_t attributes;
        bool attribute_filter;
        const char* weekdays;  // the digits whose flag is set
        bool fuzzy;
        int lines;
    };
    // /Z replaces the default attribute set 0x27 with the listed letters (R 01h, H 02h, S 04h, A
    // 20h) and turns the filter on, and a later /Z wins; /W flags each digit and ignores the rest
    // ("/W9x" flags 9); a leading 2, 4 or 5 picks 25, 43 or 50 screen lines, the last one winning,
    // so "/5" then "/2" ends at 25.
    const std::vector<Case> cases = {
        {{"/ZHS"}, 0x06, true, "", false, 0},
        {{"/zra"}, 0x21, true, "", false, 0},
        {{"/Z"}, 0x00, true, "", false, 0},
        {{"/ZRHSA", "/ZH"}, 0x02, true, "", false, 0},
        {{"WORK"}, 0x27, false, "", false, 0},
        {{"/W06"}, 0x27, false, "06", false, 0},
        {{"/W1", "/w3"}, 0x27, false, "13", false, 0},
        {{"/W9x"}, 0x27, false, "9", false, 0},
        {{"/~", "/25"}, 0x27, false, "", true, 25},
        {{"/43"}, 0x27, false, "", false, 43},
        {{"/5", "/2"}, 0x27, false, "", false, 25},
        {{"/4", "/50"}, 0x27, false, "", false, 50},
    };
    for (const auto& c : cases) {
        const ScanResult r = scan(c.words);
        EXPECT_EQ(r.spec.attribute_set, c.attributes) << c.words[0];
        EXPECT_EQ(r.spec.attribute_filter, c.attribute_filter) << c.words[0];
        const std::string set_digits(c.weekdays);
        for (int d = 0; d < 10; ++d)
            EXPECT_EQ(r.spec.weekdays[d], set_digits.find(static_cast<char>('0' + d)) != std::string::npos)
                << c.words[0] << " digit " << d;
        EXPECT_EQ(r.spec.weekday_filter, !set_digits.empty()) << c.words[0];
        EXPECT_EQ(r.spec.fuzzy, c.fuzzy) << c.words[0];
        EXPECT_EQ(r.config.screen_lines(), c.lines) << c.words[0];
    }
}

TEST(ScanOptions, ExclusionMask) {
    const std::string long78 = "/!" + std::string(78, 'a');
    const std::string long79 = "/!" + std::string(79, 'a');
    struct Case { std::vector<std::string> words; bool active; std::string mask; };
    // /! sets an uppercased mask, a later one replacing it; "/!" alone is active with an empty
    // mask, 78 characters is the longest kept, and a 79-character mask turns exclusion off while
    // leaving the earlier mask text.
    const std::vector<Case> cases = {
        {{"/!temp"}, true, "TEMP"},
        {{"/!temp", "/!Old.*"}, true, "OLD.*"},
        {{"/!temp", long79}, false, "TEMP"},
        {{long78}, true, std::string(78, 'A')},
        {{"/!"}, true, ""},
    };
    for (const auto& c : cases) {
        const ScanResult r = scan(c.words);
        EXPECT_EQ(r.spec.exclude_active, c.active) << c.words.back().size();
        EXPECT_EQ(r.spec.exclude_mask, c.mask) << c.words.back().size();
    }
}

// The table starts with stale entries so the test shows split_line replacing everything after the
// name, which must stay at index 0.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> table = {"KAV", "OLD1", "OLD2"};
    split_line(line, table);
    EXPECT_EQ(table[0], "KAV");
    return {table.begin() + 1, table.end()};
}

TEST(SplitLine, WordsAndQuotedWords) {
    using W = std::vector<std::string>;
    struct Case { const char* line; W words; };
    // Spaces, tabs, CR and LF separate words; a quote opens a word that runs to the next quote or
    // the line's end, even mid-word ("x\"y z\"" gives x and y z); a lone quote at the end adds
    // nothing, while an empty pair gives an empty word.
    const std::vector<Case> cases = {
        {"", {}},
        {"   \t ", {}},
        {"A: TOOLS /G01-01-90", {"A:", "TOOLS", "/G01-01-90"}},
        {"  one\ttwo\r\n", {"one", "two"}},
        {"\"a b\" c", {"a b", "c"}},
        {"\"a b\"c d\"", {"a b", "c d"}},
        {"x\"y z\"", {"x", "y z"}},
        {"\" lead\"", {" lead"}},
        {"\"open to the end", {"open to the end"}},
        {"word \"", {"word"}},
        {"\"\" x", {"", "x"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split(c.line), c.words) << c.line;
}

TEST(SplitLine, KeepsAtMost24Words) {
    std::string line;
    for (int i = 1; i <= 30; ++i) line += "w" + std::to_string(i) + " ";
    const auto words = split(line);
    ASSERT_EQ(words.size(), max_line_words);
    EXPECT_EQ(words.front(), "w1");
    EXPECT_EQ(words.back(), "w24");
}

// Returns input as typed, line end included, so read_prompted_line's own handling of CR and LF is
// what gets tested; asked records the limit it passed.
class LineConsole : public Console {
public:
    std::string input;
    std::string sent;
    std::size_t asked = 0;
    void write_char(char c) override { sent.push_back(c); }
    bool input_is_device() override { return true; }
    std::string read_line(std::size_t max) override {
        asked = max;
        return input;
    }
    bool output_is_screen() override { return true; }
    void write_result_line(std::string_view, char) override {}
};

TEST(PromptedLine, ReplacesTheArgumentsAndKeepsRealCharacters) {
    struct Case { bool device; const char* typed; std::vector<std::string> arguments; };
    // The typed line replaces everything after the name; the prompt is written only when stdin is
    // a device, and a trailing LF or CR LF is dropped.
    const std::vector<Case> cases = {
        {true, "A: TOOLS /G01-01-90\n", {"KAV", "A:", "TOOLS", "/G01-01-90"}},
        {false, "WORK /~\r\n", {"KAV", "WORK", "/~"}},
        {false, "WORK", {"KAV", "WORK"}},   // no line end: the K stays
        {true, "", {"KAV"}},
    };
    for (const auto& c : cases) {
        LineConsole console;
        console.input = c.typed;
        Platform platform;
        platform.console = &console;
        Context ctx(platform);
        ctx.driver.stdin_is_device = c.device;
        ctx.driver.argument_table = {"KAV", "/@", "IGNORED"};
        read_prompted_line(ctx);
        EXPECT_EQ(ctx.driver.argument_table, c.arguments) << c.typed;
        EXPECT_EQ(console.asked, prompted_line_max);
        EXPECT_EQ(console.sent, c.device ? "ENTER YOUR COMMAND PARAMETERS ON THE LINE BELOW\r\n" : "") << c.typed;
    }
}

TEST(PromptedLine, OptionsOfTheTypedLineAreScanned) {
    LineConsole console;
    console.input = "A: TOOLS /G01-01-90\n";
    Platform platform;
    platform.console = &console;
    Context ctx(platform);
    // The /LN in the old table is gone once the typed line replaces it, so only the typed /G takes
    // effect.
    ctx.driver.argument_table = {"KAV", "/@", "/LN"};
    read_prompted_line(ctx);
    scan_options(ctx);
    EXPECT_EQ(ctx.spec.date_from, packed(1990, 1, 1));
    EXPECT_FALSE(ctx.spec.network_option);
}

}  // namespace
}  // namespace kav

namespace kav {
namespace {

// On the host "/" also begins an absolute path: an argument holding a second
// "/" is a start argument, never an option.
TEST(OptionArgument, SlashBeginsAnOptionUnlessAHostPathHasMore) {
    struct Case {
        const char* argument;
        bool host;
        bool option;
    };
    // A slash-started argument with a second slash is a path only on the host; "C:/home" and
    // "work" never start with a slash, and "" is no option.
    const std::vector<Case> cases{{"/G01-01-90", false, true}, {"/G01-01-90", true, true},
                                  {"/home/me/src/*test*", true, false}, {"/home/me/src/*test*", false, true},
                                  {"/LN", true, true}, {"/!temp", true, true}, {"work", true, false},
                                  {"C:/home", true, false}, {"", true, false}};
    for (const Case& c : cases) EXPECT_EQ(is_option_argument(c.argument, c.host), c.option) << c.argument;

    // The path is not read as the /Z option it would otherwise be.
    SearchSpec spec;
    CompanionConfig config;
    // The last argument true asks for the host's reading of slashes.
    scan_options({"kav", "C:", "/zoo/lib"}, spec, config, true);
    EXPECT_EQ(spec.attribute_set, 0x27);
    EXPECT_EQ(spec.attribute_filter, false);
    EXPECT_EQ(spec.date_to, 0);
}

}  // namespace
}  // namespace kav
