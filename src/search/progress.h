// The search progress line: which drive is being searched and how many entries
// the directory list holds, written straight into the cells of the row the cursor
// stood on after the start-up messages (the cursor does not move, nothing scrolls).
#pragma once

#include <cstddef>

namespace kav {

struct Context;

// At every visited directory: the drive letter at column 16, and on the very
// first visit of the search (empty list) the two labels.
void progress_drive(Context& ctx, char drive_letter);
// After a drive header entry: the count text is prepared, not drawn.
void progress_prepare_count(Context& ctx);
// After a matched directory: the count text is prepared and drawn.
void progress_draw_count(Context& ctx);

}  // namespace kav
