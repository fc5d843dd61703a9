#include "search/progress.h"

#include <cstdio>
#include <cstring>

#include "screen/screen.h"
#include "screen/strings.h"

namespace kav {

namespace {

void prepare(ProgressLine& line, std::size_t listed) {
    char* text = line.count_text;
    // The count is left-aligned in a field of eight, padded with blanks; a host
    // list may need more digits, which the 20-character buffer holds.
    std::snprintf(text, sizeof line.count_text, "%zu", listed);
    string_pad(text, 8);
}

void show(Screen& screen) {
    screen_present(screen);
}

}  // namespace

void progress_drive(Screen& screen, const ProgressLine& line, char drive_letter, std::size_t listed) {
    const int row = line.row;
    const int attr = line.attr;
    const char drive_text[3] = {drive_letter, ',', '\0'};
    const bool new_drive = line.last_drive.empty() || line.last_drive[0] != drive_letter;
    screen_put_string(screen, row, 16, attr, drive_text);
    if (listed == 0) {
        screen_put_string(screen, row, 19, attr, "DIRS  FOUND =");
        screen_put_string(screen, row, 0, attr, "SEARCHING DRIVE ");
    }
    if (new_drive) show(screen);
}

void progress_prepare_count(ProgressLine& line, std::size_t listed) { prepare(line, listed); }

void progress_draw_count(Screen& screen, ProgressLine& line, std::size_t listed) {
    prepare(line, listed);
    screen_put_string(screen, line.row, 32, line.attr, line.count_text);
    show(screen);
}

}  // namespace kav
