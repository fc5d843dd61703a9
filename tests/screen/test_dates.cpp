/*
 * Tests for the date and time text helpers, driven by a scripted clock so that each result depends
 * only on the values a case sets. A DateTexts holds a pointer to that clock, and the same
 * DateTexts is passed to every helper call. The dates tests check three things: the country order
 * is read once and kept, output is cut to a maximum length, and the stopwatch counts hundredths
 * across midnight.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "screen/dates.h"

namespace kav {
namespace {

// A clock whose readings the test sets. It counts country queries, and when the query fails it
// leaves the caller's code untouched.
class SetClock : public Clock {
public:
    int hours = 0, minutes = 0, seconds = 0, hundredths = 0;
    int country_code = 0;
    bool country_ok = true;
    int country_calls = 0;
    void time_of_day(int& h, int& m, int& s, int& c) override {
        h = hours; m = minutes; s = seconds; c = hundredths;
    }
    bool country_date_format(int& code) override {
        ++country_calls;
        if (country_ok) code = country_code;
        return country_ok;
    }
    int dos_version() override { return 0x0616; }
    void set(int h, int m, int s, int c) { hours = h; minutes = m; seconds = s; hundredths = c; }
};

// Packs a date in the DOS file layout, with years since 1980 from bit 9, the month from bit 5 and
// the day below it; 2005-03-15 packs to (25<<9)|(3<<5)|15 = 12911.
unsigned pack_date(int year, int month, int day) {
    return static_cast<unsigned>(((year - 1980) << 9) | (month << 5) | day);
}
// Seconds are stored halved, so pack_time(0, 0, 1) loses its odd second and prints as 00:00:00.
unsigned pack_time(int hours, int minutes, int seconds) {
    return static_cast<unsigned>((hours << 11) | (minutes << 5) | (seconds / 2));
}

// Order 0 puts the month first, order 1 the day and order 2 the year. The year 2107, the largest
// the seven year bits hold, still shows only its last two digits.
TEST(FileDate, FollowsTheCountryOrder) {
    struct Case { int year, month, day; const char* order0; const char* order1; const char* order2; };
    const std::vector<Case> cases = {
        {1980, 1, 1, "01/01/80", "01/01/80", "80/01/01"},
        {1999, 12, 31, "12/31/99", "31/12/99", "99/12/31"},
        {2005, 3, 15, "03/15/05", "15/03/05", "05/03/15"},
        {2107, 12, 31, "12/31/07", "31/12/07", "07/12/31"},
    };
    for (int order = 0; order < 3; ++order) {
        for (const auto& c : cases) {
            SetClock clock;
            clock.country_code = order;
            DateTexts d;
            d.clock = &clock;
            const char* expected = order == 0 ? c.order0 : order == 1 ? c.order1 : c.order2;
            EXPECT_STREQ(format_file_date(d, 8, pack_date(c.year, c.month, c.day)), expected)
                << "order " << order << " year " << c.year;
        }
    }
}

// Codes outside 0..2, and a failed query, fall back to month first. The order is then kept:
// setting the clock to day-first afterwards changes nothing, and the query count stays 1.
TEST(FileDate, UnknownOrFailedCountryGivesMonthFirstAndIsReadOnce) {
    struct Case { int code; bool ok; };
    const std::vector<Case> cases = {{3, true}, {7, true}, {-1, true}, {1, false}};
    for (const auto& c : cases) {
        SetClock clock;
        clock.country_code = c.code;
        clock.country_ok = c.ok;
        DateTexts d;
        d.clock = &clock;
        EXPECT_STREQ(format_file_date(d, 8, pack_date(2005, 3, 15)), "03/15/05") << c.code;
        clock.country_code = 1;
        clock.country_ok = true;
        EXPECT_STREQ(format_date(d, 8, 4, 20, 1994), "04/20/94") << "the order is kept for the run";
        EXPECT_EQ(clock.country_calls, 1);
    }
}

// Values are not checked: month 15 prints first under the default order, and month 123 pushes the
// text to "123/04/9", cut at eight characters; maxlen 0 gives an empty string.
TEST(FormatDate, CutsAndPrintsOddValuesAsTheyAre) {
    SetClock clock;
    DateTexts d;
    d.clock = &clock;
    struct Case { int maxlen, month, day, year; const char* expected; };
    const std::vector<Case> cases = {
        {8, 15, 3, 1994, "15/03/94"},
        {5, 12, 31, 1999, "12/31"},
        {20, 12, 31, 1999, "12/31/99"},
        {0, 12, 31, 1999, ""},
        {8, 123, 4, 1995, "123/04/9"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(format_date(d, c.maxlen, c.month, c.day, c.year), c.expected) << c.maxlen;
}

// A maxlen of 11 or more adds hundredths, which packed file times always hold as 00. Hour 100
// makes the text one column longer, so the last digit is cut.
TEST(FormatTime, CutsAfterMaxlen) {
    DateTexts d;
    struct Case { int maxlen; unsigned packed; const char* expected; };
    const std::vector<Case> cases = {
        {8, pack_time(23, 59, 58), "23:59:58"},
        {11, pack_time(23, 59, 58), "23:59:58:00"},
        {40, pack_time(23, 59, 58), "23:59:58:00"},
        {5, pack_time(7, 5, 0), "07:05"},
        {8, pack_time(0, 0, 1), "00:00:00"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(format_file_time(d, c.maxlen, c.packed), c.expected) << c.maxlen;
    EXPECT_STREQ(format_time(d, 11, 1, 2, 3, 4), "01:02:03:04");
    EXPECT_STREQ(format_time(d, 11, 100, 2, 3, 4), "100:02:03:0");
}

// Results count from Sunday as 0 (1 Jan 1980 gives 2). Dates outside 1980..2099, and impossible
// dates such as 29 Feb 1981 or 31 April, give -1.
TEST(DayOfWeek, GregorianWithinTheClockRange) {
    struct Case { int month, day, year, expected; };
    const std::vector<Case> cases = {
        {1, 1, 1980, 2},    {2, 29, 2000, 2},  {2, 29, 1981, -1}, {1, 1, 2100, -1},
        {12, 31, 1979, -1}, {12, 31, 2099, 4}, {13, 1, 1990, -1}, {0, 1, 1990, -1},
        {1, 0, 1990, -1},   {4, 31, 1990, -1}, {1, 32, 1990, -1}, {2, 29, 1996, 4},
        {12, 13, 2026, 0},  {7, 4, 1992, 6},   {3, 1, 2000, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(day_of_week(c.month, c.day, c.year), c.expected) << c.year << '-' << c.month << '-' << c.day;
}

// Calls 1 and 2 take readings and 3 returns the difference. From 23:59:59.50 to 00:00:00.25 is 50
// hundredths to midnight plus 25, giving 75. From 10:00:00.00 to 10:01:02.03 is 62 s and 3
// hundredths, giving 6203.
TEST(Stopwatch, MeasuresHundredthsAcrossMidnight) {
    struct Case { int start[4]; int stop[4]; int32_t expected; };
    const std::vector<Case> cases = {
        {{23, 59, 59, 50}, {0, 0, 0, 25}, 75},
        {{10, 0, 0, 0}, {10, 1, 2, 3}, 6203},
        {{12, 0, 0, 0}, {12, 0, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        SetClock clock;
        DateTexts d;
        d.clock = &clock;
        clock.set(c.start[0], c.start[1], c.start[2], c.start[3]);
        EXPECT_EQ(stopwatch(d, 1), 0);
        clock.set(c.stop[0], c.stop[1], c.stop[2], c.stop[3]);
        EXPECT_EQ(stopwatch(d, 2), 0);
        EXPECT_EQ(stopwatch(d, 3), c.expected);
        EXPECT_EQ(stopwatch(d, 4), 0);
    }
    // A DateTexts with no readings taken reports 0 elapsed.
    DateTexts fresh;
    EXPECT_EQ(stopwatch(fresh, 3), 0);
}

}  // namespace
}  // namespace kav
