// The formatter's screen front end.
#include <cstring>

#include "screen/screen.h"

namespace kav {

namespace {

// The screen's formatted texts are short: one row at most, well below this.
constexpr int kScreenFormatBuffer = 160;

struct BufferSink {
    char* text;
    int used;
};

void buffer_sink(int character, void* context) {
    auto* b = static_cast<BufferSink*>(context);
    // Stop short of the buffer's end instead of writing past it.
    if (b->used < kScreenFormatBuffer - 1) b->text[b->used++] = static_cast<char>(character);
}

}  // namespace

void screen_format_args(Screen& s, int row, int column, int attr, const char* format,
                        std::span<const FormatArg> args) {
    static char text[kScreenFormatBuffer];
    BufferSink sink{text, 0};
    format_to_sink(buffer_sink, &sink, format, args);
    text[sink.used] = '\0';
    screen_put_string(s, row, column, attr, text);
}

}  // namespace kav
