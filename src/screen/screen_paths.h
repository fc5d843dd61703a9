// Helpers shared by the screen layer's units: the output path in use, the rows
// cells may be written to, and the wait for a horizontal retrace.
#pragma once

#include <algorithm>

#include "screen/video_state.h"

namespace kav {

enum class OutputPath { Bios, Retrace, Memory };

inline OutputPath screen_output_path(const Screen& s) {
    if (s.state.use_bios_output) return OutputPath::Bios;
    if (s.state.snow_check) return OutputPath::Retrace;
    return OutputPath::Memory;
}

// Rows that cell output may touch: the detected count (25 before detection), so
// that nothing lands beyond the screen's last row.
inline int screen_path_rows(const Screen& s) {
    const int rows = s.state.screen_rows;
    if (rows <= 0) return 25;
    return rows > s.state.max_rows ? s.state.max_rows : rows;
}

// Columns of the text screen (the PC's 80, a terminal's own width), and the
// distance between rows in screen memory.
inline int screen_columns(const Screen& s) {
    return s.state.screen_columns > 0 ? s.state.screen_columns : layout_columns;
}

// Waits for the start of a horizontal retrace on the CGA status port: bit 0
// goes to 0 (display), then to 1 (retrace). The waits are bounded so that a
// port that never toggles cannot hang the program.
void screen_wait_retrace(Screen& s);

}  // namespace kav
