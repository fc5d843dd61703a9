// One row of the browser: date, time, attribute letters and path of a found
// directory (or the deleted marker and the path), wider than the screen; the
// browser's view column chooses the 78 characters that show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kav {

struct BrowserContext;

// Positions before the path field: date 8, 2 blanks, time 8, 2 blanks, attribute
// letters 4, 2 blanks. The path begins at position 27, under "DIRECTORY".
inline constexpr int list_line_prefix = 26;
// The path field is at least this wide; on the host it grows to the longest path.
inline constexpr int list_path_width_min = 100;
// Characters of the list line shown on a row (screen columns 1 to 78).
inline constexpr int list_visible_width = 78;

// "RHSA" with "-" for each clear bit (read-only, hidden, system, archive).
void attribute_letters(uint8_t attributes, char out[5]);

// The path of an entry as the user sees it (host form on the host).
std::string entry_display_path(BrowserContext& ctx, std::size_t index);

// The width of the path field for the list: the longest shown path, at least 100.
int list_path_width(BrowserContext& ctx);

// The columns before the path on a row of `visible` list columns: all of them
// where the path keeps at least list_path_room columns beside them. On
// narrower screens the attribute letters go first, then the time: the date and
// the path say the most about a directory found.
inline constexpr int list_path_room = 26;
struct ListColumns {
    bool time = true;
    bool attributes = true;
    int prefix = list_line_prefix;  // positions before the path
};
ListColumns list_columns(int visible);

// The highest view column with which the end of the longest line still shows:
// 80 for the 100-character path field.
inline int view_column_limit(int path_width) { return list_line_prefix + path_width - 46; }

// The whole list line of entry `index` with a path field of `path_width`.
std::string build_list_line(BrowserContext& ctx, std::size_t index, int path_width,
                            const ListColumns& columns = {});

// Draws entry `index` at screen row `row`, columns 1 to 78 (to the frame on a
// wider or narrower screen), in `colour`, starting at line position
// ctx.browser.view_column. Where the platform keeps paths' ends in view, a path
// longer than the columns its row has left for it gives up its start to "..."
// instead of its end; once the view is scrolled past the path's start, the row
// shows the path from there on, as the line holds it.
void draw_list_line(BrowserContext& ctx, int row, int colour, std::size_t index, int path_width,
                    const ListColumns& columns = {});

}  // namespace kav
