/*
 * Builds the version line: the program name, the version (KAV_VERSION, "0" unless the build
 * defines it) and the compiler's build date turned into year-month-day.
 */
#include "driver/front_door.h"

#include <cstring>

#ifndef KAV_VERSION
#define KAV_VERSION "0"
#endif

namespace kav {

namespace {

// The compiler's build date ("Dec 13 2026") as 2026-12-13.
std::string build_date() {
    static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const char* text = __DATE__;
    const char* found = std::strstr(months, std::string(text, 3).c_str());
    // Each month takes three characters, so the match offset divided by three gives the month:
    // "Dec" at 33 gives 12; no match gives 0.
    const int month = found ? static_cast<int>(found - months) / 3 + 1 : 0;
    // __DATE__ pads a one-digit day with a blank ("Dec  3 2026"), read as 0*10+3.
    const int day = (text[4] == ' ' ? 0 : text[4] - '0') * 10 + (text[5] - '0');
    std::string date(text + 7, 4);
    date += month < 10 ? "-0" : "-";
    date += std::to_string(month);
    date += day < 10 ? "-0" : "-";
    date += std::to_string(day);
    return date;
}

}  // namespace

std::string version_line(const char* program) {
    return std::string(program) + " " KAV_VERSION " (built " + build_date() + ")\n";
}

}  // namespace kav
