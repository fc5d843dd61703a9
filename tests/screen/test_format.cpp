/*
 * Tests for the printf-like formatter, its number converter and its console front end. Each format
 * case is checked twice: once through the function that returns a std::string, and once through
 * the one that writes a buffer and returns the count stored. Ints are 16 bits wide here, so %u of
 * -1 prints 65535, and the ',' flag groups thousands in decimal only.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "screen/console_format.h"
#include "screen/format.h"

namespace kav {
namespace {

struct FormatCase {
    const char* format;
    std::vector<FormatArg> args;
    std::string expected;
};

// The buffer is filled with 'Z' first, so that a missing terminator, or stray bytes past the text,
// would show up in the comparison.
void expect_all(const std::vector<FormatCase>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(format_text_args(c.format, c.args), c.expected) << "format \"" << c.format << '"';
        // The string front end stores the same text and counts it.
        char buffer[256];
        std::memset(buffer, 'Z', sizeof buffer);
        int stored = format_string_args(buffer, c.format, c.args);
        EXPECT_EQ(std::string(buffer), c.expected) << "format \"" << c.format << '"';
        EXPECT_EQ(stored, static_cast<int>(c.expected.size())) << "format \"" << c.format << '"';
    }
}

// Width counts the grouping commas, so 12345 overflows width 5 as "12,345". A negative '*' width
// gives no padding rather than left alignment. In hex and binary the ',' flag is ignored.
TEST(Format, GroupingAndWidth) {
    expect_all({
        {"[%,d]", {400}, "[400]"},
        {"[%,d]", {1000}, "[1,000]"},
        {"[%,d]", {-1000}, "[-1,000]"},
        {"%,5.5d", {12345}, "12,345"},
        {"%,8.8lu", {1234567L}, "1,234,567"},
        {"%,8.8lu", {12345L}, "  12,345"},
        {"%,8.8ld", {-1L}, "      -1"},
        {"%,ld", {-2147483647L - 1}, "-2,147,483,648"},
        {"%,lu", {4294967295UL}, "4,294,967,295"},
        {"%,lx", {123456L}, "1E240"},
        {"%,b", {8}, "1000"},
        {"%4.4d", {7}, "   7"},
        {"%02d", {7}, "07"},
        {"%02d", {123}, "123"},
        {"%,05d", {7}, "    7"},  // a zero after the comma is a width digit
        {"%*d|", {5, 42}, "   42|"},
        {"%*d|", {-3, 42}, "42|"},
        // The sign written before zero fill takes a column from the width; a
        // negative width must not wrap round into an enormous one.
        {"%0*d|", {-2147483647L - 1, -42}, "-42|"},
        {"%0*d|", {0, -42}, "-42|"},
    });
}

// With '-' and zero fill, the zeros go on the right ("-4200"). With zero fill alone, the sign
// comes before the zeros, and grouping applies to the filled digits ("-01,234").
TEST(Format, SignsAndFill) {
    expect_all({
        {"%-05d", {-42}, "-4200"},
        {"%5d", {-42}, "  -42"},
        {"%05d", {-42}, "-0042"},
        {"%05ld", {-42L}, "-0042"},
        {"%0,7d", {-1234}, "-01,234"},
        {"%-5d|", {42}, "42   |"},
        {"%05u", {42}, "00042"},
        {"%u", {-1}, "65535"},
        {"%d", {-32768}, "-32768"},
        {"%d", {65535}, "-1"},
    });
}

// The '|' flag centres the text and puts the odd extra space on the right: "abc" in 6 columns
// becomes 1 space, the text, then 2 spaces. A precision of 0 does not cut the string, and a null
// string prints nothing.
TEST(Format, CentringAndStrings) {
    const std::string seventy(70, 'a');
    expect_all({
        {"[%|7s]", {"abc"}, "[  abc  ]"},
        {"[%|6s]", {"abc"}, "[ abc  ]"},
        {"[%-|6s]", {"abc"}, "[ abc  ]"},
        {"[%|06d]", {42}, "[004200]"},
        {"%-60.60s", {seventy}, seventy.substr(0, 60)},
        {"%-60.60s", {"x"}, "x" + std::string(59, ' ')},
        {"%.0s", {"whole"}, "whole"},
        {"%.2s", {"whole"}, "wh"},
        {"%.*s", {3, "whole"}, "who"},
        {"%6.2s|", {"whole"}, "    wh|"},
        {"%s", {static_cast<const char*>(nullptr)}, ""},
    });
}

// The argument's own size decides the width: a long -1 prints eight F digits even without 'l'. Hex
// digits are upper case, and %p prints segment:offset without leading zeros.
TEST(Format, OtherBasesCharactersPointers) {
    expect_all({
        {"%x", {-1}, "FFFF"},
        {"%lx", {-1L}, "FFFFFFFF"},
        {"%x", {-1L}, "FFFFFFFF"},
        {"%x", {0xAB}, "AB"},
        {"%b", {5}, "101"},
        {"%lb", {-1L}, std::string(32, '1')},
        {"%o", {8}, "10"},
        {"%d", {0}, "0"},
        {"%c%c", {'O', 'K'}, "OK"},
        {"%3c|", {'x'}, "  x|"},
        {"%p", {FarPointer{0xB800, 0x0010}}, "B800:10"},
        {"%p", {FarPointer{0, 0}}, "0:0"},
    });
}

// An unknown conversion letter is printed as itself and takes no argument, so "%i%d" with 7 gives
// "i7". A '-' that comes after '0' or ',' is not read as a flag. A trailing, incomplete
// specification is dropped.
TEST(Format, PercentUnknownConversionsAndCutOffs) {
    expect_all({
        {"100%%", {}, "100%"},
        {"%5%", {}, "    %"},
        {"%i%d", {7}, "i7"},
        {"%0-5d", {9}, "-5d"},
        {"%-,d", {1000}, "1,000"},
        {"%,-d", {1000}, "-d"},
        {"%0,5d", {42}, "00042"},
        {"abc%", {}, "abc"},
        {"abc%-5", {}, "abc"},
        {"abc%5.", {}, "abc"},
        {"abc%l", {1L}, "abc"},
        {"", {}, ""},
    });
}

// Arguments that are not supplied read as zero.
TEST(Format, ArgumentsAreTakenInOrderAndMissingOnesAreZero) {
    EXPECT_EQ(format_text("%s=%d (%lu)", "count", 3, 70000L), "count=3 (70000)");
    EXPECT_EQ(format_text("%d %d", 1), "1 0");
    char buffer[8] = "xxxxxxx";
    EXPECT_EQ(format_string(buffer, ""), 0);
    EXPECT_STREQ(buffer, "");
}

// Base 10 is signed, while base 20 prints the value as an unsigned 32-bit decimal. The grouping
// flag affects only these decimal bases. The return value points at the terminator; for example,
// 35 in base 3 is 27+6+2, giving "1022".
TEST(NumberToText, DigitsGroupingAndEnd) {
    struct Case { int32_t value; int base; int grouping; const char* expected; };
    const std::vector<Case> cases = {
        {1234567, 10, 1, "1,234,567"},
        {-1234, 10, 1, "-1,234"},
        {0, 10, 1, "0"},
        {123, 10, 1, "123"},
        {-1, 20, 0, "4294967295"},
        {-1, 20, 1, "4,294,967,295"},
        {255, 16, 1, "FF"},
        {-1, 16, 0, "FFFFFFFF"},
        {35, 3, 0, "1022"},
        {100, 2, 0, "1100100"},
    };
    for (const auto& c : cases) {
        char buffer[40];
        char* end = number_to_text(c.value, buffer, c.base, c.grouping);
        EXPECT_STREQ(buffer, c.expected) << c.value << " base " << c.base;
        EXPECT_EQ(end, buffer + std::strlen(c.expected));
        EXPECT_EQ(*end, '\0');
    }
}

// Records every character written; the other members return fixed answers.
class RecordingConsole : public Console {
public:
    std::string sent;
    void write_char(char c) override { sent.push_back(c); }
    bool input_is_device() override { return true; }
    std::string read_line(std::size_t) override { return {}; }
    bool output_is_screen() override { return true; }
    void write_result_line(std::string_view, char) override {}
};

// Every '\n' becomes the platform profile's line end. The overload given a console and true turns
// '\n' into "\r\n".
TEST(ConsoleFormat, LineEndsFollowThePlatform) {
    struct Case { const char* line_end; const char* expected; };
    const std::vector<Case> cases = {
        {"\r\n", "\r\nNo directories found.\r\n"},
        {"\n", "\nNo directories found.\n"},
    };
    for (const auto& c : cases) {
        RecordingConsole console;
        Platform platform;
        platform.console = &console;
        platform.profile.line_end = c.line_end;
        console_format(platform, "\nNo directories found.\n");
        EXPECT_EQ(console.sent, c.expected);
    }
    RecordingConsole console;
    console_format(console, true, "Found %s\n", "CD");
    EXPECT_EQ(console.sent, "Found CD\r\n");
}

}  // namespace
}  // namespace kav
