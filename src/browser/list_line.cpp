#include "browser/list_line.h"

#include <algorithm>

#include "browser/browser_context.h"
#include "screen/dates.h"
#include "screen/format.h"
#include "screen/screen.h"

namespace kav {

void attribute_letters(uint8_t attributes, char out[5]) {
    out[0] = (attributes & ATTR_READ_ONLY) ? 'R' : '-';
    out[1] = (attributes & ATTR_HIDDEN) ? 'H' : '-';
    out[2] = (attributes & ATTR_SYSTEM) ? 'S' : '-';
    out[3] = (attributes & ATTR_ARCHIVE) ? 'A' : '-';
    out[4] = '\0';
}

std::string entry_display_path(BrowserContext& ctx, std::size_t index) {
    const DirEntry& e = ctx.list[index];
    std::string path(ctx.list.path_view(e));
    if (ctx.platform.disk == nullptr) return path;
    return ctx.platform.disk->display_path(path);
}

int list_path_width(BrowserContext& ctx) {
    std::size_t longest = list_path_width_min;
    const std::size_t n = ctx.list.count();
    if (!ctx.platform.profile.paths_in_host_form) {
        // Paths are shown as stored; only an unusually long one widens the field.
        for (std::size_t i = 0; i < n; ++i)
            longest = std::max<std::size_t>(longest, ctx.list[i].path_length);
    } else {
        // Paths take their display width: wide characters two columns, marks none.
        for (std::size_t i = 0; i < n; ++i)
            longest = std::max(longest, static_cast<std::size_t>(
                                            screen_text_width(ctx.screen, entry_display_path(ctx, i))));
    }
    return static_cast<int>(longest);
}

ListColumns list_columns(int visible) {
    ListColumns c;
    if (visible - c.prefix >= list_path_room) return c;
    c.attributes = false;
    c.prefix -= 6;  // "RHSA" and two blanks
    if (visible - c.prefix >= list_path_room) return c;
    c.time = false;
    c.prefix -= 10;  // the time and two blanks
    return c;
}

namespace {

// The line's positions before the path: date, time and attribute letters as
// `columns` keeps them, or the deleted marker, in columns.prefix positions.
std::string line_prefix(BrowserContext& ctx, const DirEntry& e, const ListColumns& columns) {
    std::string line;
    if (e.flags & ENTRY_DELETED) {
        if (columns.prefix == list_line_prefix) return format_text("<--DELETED-->   %10.10s", " ");
        line = columns.prefix > 13 ? "<--DELETED-->" : "<DELETED>";
    } else {
        char attrs[5];
        attribute_letters(e.attributes, attrs);
        std::string date = format_file_date(ctx.dates, 8, e.date);
        std::string time = format_file_time(ctx.dates, 8, e.time);
        if (columns.time && columns.attributes)
            return format_text("%-8.8s  %-8.8s  %-4.4s  ", date.c_str(), time.c_str(), attrs);
        line = format_text("%-8.8s  ", date.c_str());
        if (columns.time) line += format_text("%-8.8s  ", time.c_str());
    }
    line.resize(static_cast<std::size_t>(columns.prefix), ' ');
    return line;
}

}  // namespace

std::string build_list_line(BrowserContext& ctx, std::size_t index, int path_width, const ListColumns& columns) {
    const DirEntry& e = ctx.list[index];
    std::string line = line_prefix(ctx, e, columns);
    line.reserve(static_cast<std::size_t>(columns.prefix + path_width));
    std::string path = entry_display_path(ctx, index);
    const int width = screen_text_width(ctx.screen, path);
    if (width == static_cast<int>(path.size()) && width > path_width) path.resize(path_width);
    line += path;
    // Blanks to the field's end, counted in columns (a longer path is cut by
    // the field it is drawn in).
    const int shown = columns.prefix + std::min(width, path_width);
    line.append(static_cast<std::size_t>(columns.prefix + path_width - shown), ' ');
    return line;
}

void draw_list_line(BrowserContext& ctx, int row, int colour, std::size_t index, int path_width,
                    const ListColumns& columns) {
    Screen& s = ctx.screen;
    const int visible = screen_width(s) - 2;
    const int view = ctx.browser.view_column;
    if (!ctx.platform.profile.list_paths_keep_their_end || view > columns.prefix + 1) {
        std::string line = build_list_line(ctx, index, path_width, columns);
        screen_put_text_field(s, row, 1, colour, line, view, visible);
        return;
    }
    // The path's start is on the row: what is left of the row is its field.
    const std::string prefix = line_prefix(ctx, ctx.list[index], columns);
    const int prefix_shown = columns.prefix - view + 1;
    screen_put_text_field(s, row, 1, colour, prefix, view, prefix_shown);
    screen_put_text(s, row, 1 + prefix_shown, colour, entry_display_path(ctx, index), visible - prefix_shown,
                    TextCut::Start);
}

}  // namespace kav
