/*
 * Sends formatter output to a Console one character at a time, passing the console and its
 * line-end choice to the formatter in a ConsoleSink; console_wants_cr derives that choice from the
 * platform profile.
 */
#include "screen/console_format.h"

namespace kav {

namespace {

struct ConsoleSink {
    Console* console;
    bool cr_before_lf;
};

void console_sink(int character, void* context) {
    auto* s = static_cast<ConsoleSink*>(context);
    if (character == '\n' && s->cr_before_lf) s->console->write_char('\r');
    s->console->write_char(static_cast<char>(character));
}

}  // namespace

void console_format_args(Console& console, bool cr_before_lf, const char* format,
                         std::span<const FormatArg> args) {
    ConsoleSink s{&console, cr_before_lf};
    format_to_sink(console_sink, &s, format, args);
}

bool console_wants_cr(const Platform& platform) {
    const char* end = platform.profile.line_end;
    // A null line end means LF alone.
    return end != nullptr && end[0] == '\r';
}

}  // namespace kav
