/*
 * Builds fixed-width time and date texts, unpacking DOS packed file times and dates first, and
 * also computes weekdays and times intervals with a stopwatch. Each text is written into a buffer
 * inside DateTexts, so the next call of the same kind overwrites the text a caller holds. The date
 * order comes from the clock's country setting, read once and cached in date_order. The stopwatch
 * needs a start (op 1) and a stop (op 2) before a read (op 3) means anything.
 */
#include "screen/dates.h"

#include <cstring>

#include "screen/format.h"

namespace kav {

namespace {

// Copies at most min(maxlen, limit) characters of text into out (NUL added).
const char* cut_into(char* out, const char* text, int maxlen, int limit) {
    // The limit is 11 for times and 8 for dates, one less than time_text and date_text hold,
    // leaving room for the NUL.
    int keep = maxlen < limit ? maxlen : limit;
    if (keep < 0) keep = 0;
    int length = static_cast<int>(std::strlen(text));
    if (length < keep) keep = length;
    std::memcpy(out, text, static_cast<std::size_t>(keep));
    out[keep] = '\0';
    return out;
}

int date_order(DateTexts& d) {
    if (d.date_order < 0) {
        int code = 0;
        // A missing clock, a failed query or a code outside 0..2 falls back to order 0,
        // month/day/year.
        if (d.clock == nullptr || !d.clock->country_date_format(code) || code < 0 || code > 2) code = 0;
        d.date_order = code;
    }
    return d.date_order;
}

int32_t clock_now(DateTexts& d) {
    int hours = 0, minutes = 0, seconds = 0, hundredths = 0;
    if (d.clock != nullptr) d.clock->time_of_day(hours, minutes, seconds, hundredths);
    // Hundredths since midnight: 12:00:00.00 gives 12 * 360000 = 4320000.
    return hours * 360000 + minutes * 6000 + seconds * 100 + hundredths;
}

bool leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

const char* format_time(DateTexts& d, int maxlen, int hours, int minutes, int seconds, int hundredths) {
    // Out-of-range values print as they are and may run past the full length,
    // so the text is built in a roomier buffer before it is cut.
    char full[64];
    format_string(full, "%02d:%02d:%02d:%02d", hours, minutes, seconds, hundredths);
    return cut_into(d.time_text, full, maxlen, 11);
}

const char* format_file_time(DateTexts& d, int maxlen, unsigned packed_time) {
    // DOS packs hours in bits 11-15, minutes in bits 5-10 and seconds halved in bits 0-4; 0x6C45
    // gives 13:34:10:00.
    return format_time(d, maxlen, static_cast<int>((packed_time >> 11) & 0x1F),
                       static_cast<int>((packed_time >> 5) & 0x3F),
                       static_cast<int>(packed_time & 0x1F) * 2, 0);
}

const char* format_date(DateTexts& d, int maxlen, int month, int day, int year) {
    int yy = year % 100;
    char full[64];
    switch (date_order(d)) {
    case 1: format_string(full, "%02d/%02d/%02d", day, month, yy); break;
    case 2: format_string(full, "%02d/%02d/%02d", yy, month, day); break;
    default: format_string(full, "%02d/%02d/%02d", month, day, yy); break;
    }
    return cut_into(d.date_text, full, maxlen, 8);
}

const char* format_file_date(DateTexts& d, int maxlen, unsigned packed_date) {
    // DOS packs the day in bits 0-4, the month in bits 5-8 and the years since 1980 in bits 9-15.
    return format_date(d, maxlen, static_cast<int>((packed_date >> 5) & 0x0F),
                       static_cast<int>(packed_date & 0x1F),
                       1980 + static_cast<int>((packed_date >> 9) & 0x7F));
}

int day_of_week(int month, int day, int year) {
    if (month > 12 || day > 31 || year > 2099 || year < 1980) return -1;
    if (month < 1 || day < 1) return -1;
    static const int month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int length = month_days[month - 1] + (month == 2 && leap_year(year) ? 1 : 0);
    if (day > length) return -1;
    // Sakamoto's method for the Gregorian calendar.
    static const int offsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count as months of the year before, so a leap day falls at the end of
    // the counted year.
    int y = month < 3 ? year - 1 : year;
    return (y + y / 4 - y / 100 + y / 400 + offsets[month - 1] + day) % 7;
}

int32_t stopwatch(DateTexts& d, int op) {
    switch (op) {
    case 1: d.stopwatch_start = clock_now(d); return 0;
    case 2: d.stopwatch_stop = clock_now(d); return 0;
    case 3: {
        int32_t elapsed = d.stopwatch_stop - d.stopwatch_start;
        // A search that ran over midnight.
        if (d.stopwatch_stop < d.stopwatch_start) elapsed += 8640000;
        return elapsed;
    }
    default: return 0;
    }
}

}  // namespace kav
