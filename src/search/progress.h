// The search progress line: which drive is being searched and how many entries
// the directory list holds, written straight into the cells of the row the cursor
// stood on after the start-up messages (the cursor does not move, nothing scrolls).
#pragma once

#include <cstddef>
#include <string>

namespace kav {

struct Screen;

// The line's place and colour (the cursor's row and the attribute under it at
// start-up), and what the search last wrote into it.
struct ProgressLine {
    int row = 0;
    int attr = 0x07;
    std::string last_drive;                   // "C:" of the previous recorded visit
    char count_text[21] = "                    ";
};

// At every visited directory: the drive letter at column 16, and on the very
// first visit of the search (an empty list, `listed` == 0) the two labels.
void progress_drive(Screen& screen, const ProgressLine& line, char drive_letter, std::size_t listed);
// After a drive header entry: the count text is prepared, not drawn.
void progress_prepare_count(ProgressLine& line, std::size_t listed);
// After a matched directory: the count text is prepared and drawn.
void progress_draw_count(Screen& screen, ProgressLine& line, std::size_t listed);

}  // namespace kav
