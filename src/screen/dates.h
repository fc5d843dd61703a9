// Date and time texts of packed DOS dates and times, weekdays, and the stopwatch.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace kav {

struct DateTexts {
    Clock* clock = nullptr;
    int date_order = -1;        // read from the country settings at first use
    char time_text[12] = {};
    char date_text[9] = {};
    int32_t stopwatch_start = 0;
    int32_t stopwatch_stop = 0;
};

const char* format_time(DateTexts& d, int maxlen, int hours, int minutes, int seconds, int hundredths);
const char* format_file_time(DateTexts& d, int maxlen, unsigned packed_time);
const char* format_date(DateTexts& d, int maxlen, int month, int day, int year);
const char* format_file_date(DateTexts& d, int maxlen, unsigned packed_date);
// 0 Sunday .. 6 Saturday; -1 outside 1980..2099 or not in the calendar.
int day_of_week(int month, int day, int year);
// op 1 start, 2 stop, 3 read (hundredths from start to stop).
int32_t stopwatch(DateTexts& d, int op);

}  // namespace kav
