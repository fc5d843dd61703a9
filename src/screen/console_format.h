// Messages on the console through the program's own formatter.
//
// The DOS console wants a carriage return before every line feed; a host
// terminal or a redirected standard output wants lines ending in the line feed
// alone. The choice is the platform's: its text line end (Profile::line_end)
// starting with a carriage return means the console gets one before each LF.
#pragma once

#include <span>

#include "platform/platform.h"
#include "screen/format.h"

namespace kav {

// Every character of the formatted text goes to console.write_char; with
// cr_before_lf each LF is preceded by a CR.
void console_format_args(Console& console, bool cr_before_lf, const char* format,
                         std::span<const FormatArg> args);

// Whether the platform's console wants CR LF line ends.
bool console_wants_cr(const Platform& platform);

template <class... A>
void console_format(Platform& platform, const char* format, const A&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg()};
    console_format_args(*platform.console, console_wants_cr(platform), format,
                        std::span<const FormatArg>(list, sizeof...(A)));
}

// The same with the line-end rule given by the caller.
template <class... A>
void console_format(Console& console, bool cr_before_lf, const char* format, const A&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg()};
    console_format_args(console, cr_before_lf, format, std::span<const FormatArg>(list, sizeof...(A)));
}

}  // namespace kav
