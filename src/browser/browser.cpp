#include "browser/browser.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "browser/delete_tree.h"
#include "browser/exit.h"
#include "browser/help.h"
#include "browser/list_file.h"
#include "browser/list_filter.h"
#include "browser/list_line.h"
#include "browser/notice.h"
#include "browser/sort.h"
#include "browser/browser_context.h"
#include "launch/launch.h"
#include "screen/keyboard.h"
#include "screen/screen.h"
#include "screen/strings.h"
#include "search/name_text.h"

namespace kav {

const char* const browser_column_header =
    "[  DATE-    TIME--  ATTR  DIRECTORY                                          ]";
const char* const browser_key_line = "[ESC=Exit F1=HELP F9=SORT DEL=Del-Dir ENTER=MQ2                  ]";

namespace {

struct Browser {
    BrowserContext& ctx;
    Screen& s;
    const char* key_line;
    int list_colour;
    int bar_colour;
    int status_colour;
    long count;
    int page_rows;
    int status_row;
    long top = 1;
    int row = 1;
    int last_row = 1;
    int key = 0;
    char32_t character = 0;  // the character typed with `key`, 0 for none
    MouseReport mouse{};     // what the mouse did, with KEY_MOUSE
    bool line_open = false;  // the filter line is being typed
    int previous_key = 0;
    int pending_key = 0;
    int keep_row = 0;
    int path_width = list_path_width_min;
    ListColumns columns{};          // the columns before the path the screen has room for
    int view_limit = layout_columns;
    int width = layout_columns;   // the screen's columns: the list spans them all
    std::string position_format{};  // "[%4.4d,%4.4d]", wider for lists of 10,000 or more
    std::string key_text{};         // the key line, shortened by what the position text gained
    int key_column = 12;

    long highlighted() const { return count == 0 ? 0 : top + row - 1; }
    // The list entry highlighted (the filter may show only some of them).
    std::size_t index() const { return ctx.browser.filter.entry(static_cast<std::size_t>(top + row - 2)); }
    // Nothing to act on: the highlighted entry is marked deleted, or the
    // filter shows no entry at all.
    bool deleted() const { return count == 0 || (ctx.list[index()].flags & ENTRY_DELETED) != 0; }

    // Draws the entry shown at position `i` (from 0) on row `r`.
    void draw_line(int r, std::size_t i) {
        draw_list_line(ctx, r, list_colour, ctx.browser.filter.entry(i), path_width, columns);
    }
    void unpaint() { screen_set_attr_run(s, row, 1, list_colour, width - 2); }

    void redraw() {
        last_row = 1;  // also when nothing is shown
        for (int r = 1; r <= page_rows; ++r) {
            if (top + r - 1 <= count) {
                draw_line(r, static_cast<std::size_t>(top + r - 2));
                last_row = r;
            } else {
                screen_repeat_char(s, r, 1, list_colour, ' ', width - 2);
            }
        }
        row = keep_row != 0 ? keep_row : 1;
        keep_row = 0;
    }

    void redraw_keeping_row() {
        keep_row = row;
        redraw();
    }

    void set_view(int column) {
        ctx.browser.view_column = std::clamp(column, 1, view_limit);
        redraw_keeping_row();
    }

    void down() {
        if (row == page_rows) {
            if (top + page_rows - 1 >= count) return;
            ++top;
            unpaint();
            screen_scroll_up(s, 1, 1, page_rows, width - 2, list_colour, 1);
            draw_line(page_rows, static_cast<std::size_t>(top + page_rows - 2));
            return;
        }
        if (row != last_row) unpaint();
        ++row;
        if (row > last_row) --row;
    }

    void up() {
        if (row == 1) {
            if (top == 1) return;
            --top;
            unpaint();
            screen_scroll_down(s, 1, 1, page_rows, width - 2, list_colour, 1);
            draw_line(1, static_cast<std::size_t>(top - 1));
            last_row = std::min(last_row + 1, page_rows);
            return;
        }
        unpaint();
        --row;
    }

    // Launches with the browser's screen saved and given back afterwards.
    template <class Run>
    void with_child(Run run) {
        save_whole_screen(ctx);
        prepare_for_child(ctx, 1);
        run();
        restore_after_child(ctx);
        restore_whole_screen(ctx);
    }

    void open(const char* column_header);
    void layout(const char* column_header);
    bool room_for_dialog();
    void run_finder(bool with_subdirectories);
    void run_shell();
    void wait_step();
    std::optional<BrowserExit> act();
    bool filter_key();
    void narrow(std::string query);
    void highlight_entry(std::size_t entry, int old_row);
    void draw_filter_line();
    bool mouse_key();
    void wheel(int lines);
};

// The finder's command line (the finder program, the path with "*.* /+", and
// " /SD" for this directory alone or a drive header) is built by the launcher,
// which on the host hands the path over as one word.
void Browser::run_finder(bool with_subdirectories) {
    const std::string path(ctx.list.path_view(ctx.list[index()]));
    with_child([&] { launch_finder(ctx, path, !with_subdirectories); });
}

void Browser::run_shell() {
    const std::string path(ctx.list.path_view(ctx.list[index()]));
    with_child([&] { launch_shell(ctx, path); });
}

std::string digits_format(int width) {
    const std::string w = std::to_string(width);
    return "[%" + w + "." + w + "d,%" + w + "." + w + "d]";
}

void Browser::wait_step() {
    previous_key = key;
    screen_format(s, status_row, 1, status_colour, position_format.c_str(), highlighted(), count);
    draw_scroll_bar(s, 0, 0, status_row, width - 1, list_colour, highlighted(), count);
    if (count > 0) screen_set_attr_run(s, row, 1, bar_colour, width - 2);
    character = 0;
    mouse = MouseReport{};
    if (pending_key != 0) {
        key = pending_key;
        pending_key = 0;
        return;
    }
    // A filter stands where the key line does, typed into or kept.
    const bool filtering = line_open || ctx.browser.filter.active();
    if (filtering) draw_filter_line();
    // While no key waits the key line is written and the time slice given up:
    // over and over where the platform's key wait polls (the PC under a
    // multitasker), once before a key read that blocks (a terminal).
    const bool polls = ctx.platform.profile.key_wait_polls;
    while (!key_waiting(s)) {
        multitasker_idle(s);
        if (!filtering) screen_put_string(s, status_row, key_column, status_colour, key_text.c_str());
        if (!polls) break;
        screen_present(s);
    }
    screen_present(s);
    key = key_read_input(s, character, mouse);
    if (key >= 65 && key <= 122) key = key >= 'a' && key <= 'z' ? key - 32 : key;
}

// The filter line over the key line: "[/", the query (its end when it is too
// long), what Enter and Esc do, "]"; the cursor after the query while typed.
void Browser::draw_filter_line() {
    const std::string hint = line_open ? " Enter=Keep Esc=Clear" : " /=Edit Esc=Clear";
    const int total = static_cast<int>(key_text.size());
    const int field = total - 3 - static_cast<int>(hint.size());
    if (field < 1) return;
    const std::string& query = ctx.browser.filter.query();
    screen_put_string(s, status_row, key_column, status_colour, "[/");
    screen_put_text(s, status_row, key_column + 2, status_colour, query, field, TextCut::Start);
    screen_put_string(s, status_row, key_column + 2 + field, status_colour, (hint + "]").c_str());
    if (!line_open) return;
    const int typed = std::min(screen_text_width(s, query), field - 1);
    cursor_set(s, status_row, key_column + 2 + typed);
    cursor_shape(s, 1);
}

// The list shows what `query` leaves of it; the highlight stays on its entry
// (on the same row where it can) when the entry is still shown, else goes to
// the next one shown.
void Browser::narrow(std::string query) {
    ListFilter& filter = ctx.browser.filter;
    const bool had_entry = count > 0;
    const std::size_t entry = had_entry ? index() : 0;
    const int old_row = row;
    filter.narrow(ctx, std::move(query));
    count = static_cast<long>(filter.size(ctx.list));
    if (count == 0) {
        top = 1;
        redraw();
        return;
    }
    highlight_entry(had_entry ? entry : 0, old_row);
}

// Redraws the list with list entry `entry` highlighted, on `old_row` where it
// can be; when the filter does not show it, the next entry shown.
void Browser::highlight_entry(std::size_t entry, int old_row) {
    std::size_t position = ctx.browser.filter.position_of(ctx.list, entry);
    if (position >= static_cast<std::size_t>(count)) position = static_cast<std::size_t>(count) - 1;
    const long wanted = static_cast<long>(position) + 1;  // entry number
    const long max_top = std::max(1L, count - page_rows + 1);
    top = std::clamp(wanted - old_row + 1, 1L, max_top);
    if (wanted < top) top = wanted;
    if (wanted - top >= page_rows) top = wanted - page_rows + 1;
    keep_row = static_cast<int>(wanted - top + 1);
    redraw();
}

// The filter line's keys: "/" opens it; typed characters and Backspace change
// the query and narrow the list at once; Enter closes the line and keeps the
// filter, Esc clears it (also when the line is closed). True when the key was
// the filter's; every other key acts on the list as shown.
bool Browser::filter_key() {
    if (!ctx.platform.profile.list_filter) return false;
    ListFilter& filter = ctx.browser.filter;
    if (!line_open) {
        if (key == '/') {
            line_open = true;
            return true;
        }
        if (key == KEY_ESC && filter.active()) {
            narrow(std::string());
            filter.clear();
            return true;
        }
        return false;
    }
    if (key == KEY_ENTER || key == KEY_ESC) {
        if (key == KEY_ESC || !filter.active()) {
            narrow(std::string());
            filter.clear();
        }
        line_open = false;
        cursor_hide(s);
        // The key line comes back in full.
        screen_put_string(s, status_row, key_column, status_colour, key_text.c_str());
        return true;
    }
    if (key == KEY_BACKSPACE) {
        std::string query = filter.query();
        // The last character, with its continuation bytes.
        while (!query.empty() && (static_cast<unsigned char>(query.back()) & 0xC0) == 0x80) query.pop_back();
        if (!query.empty()) query.pop_back();
        narrow(std::move(query));
        return true;
    }
    if (character >= 0x20 && character != 0x7F && key != KEY_MOUSE) {
        std::string query = filter.query();
        append_character(query, character);
        narrow(std::move(query));
        return true;
    }
    return false;
}

// The mouse, where the platform reports it: the wheel scrolls the list three
// lines, a press on a list row highlights its entry, a double press goes there
// as G does. True when the key was the mouse's (it acts then or not at all).
bool Browser::mouse_key() {
    if (key != KEY_MOUSE) return false;
    if (!ctx.platform.profile.mouse) return true;
    switch (mouse.kind) {
        case MouseReport::Kind::WheelUp:
            wheel(-3);
            return true;
        case MouseReport::Kind::WheelDown:
            wheel(3);
            return true;
        case MouseReport::Kind::Press:
        case MouseReport::Kind::DoublePress:
            break;
        default:
            return true;
    }
    // Only a row that shows an entry, inside the frame.
    if (mouse.row < 1 || mouse.row > last_row || mouse.column < 1 || mouse.column > width - 2 || count == 0 ||
        top + mouse.row - 1 > count)
        return true;
    unpaint();
    row = mouse.row;
    if (mouse.kind == MouseReport::Kind::DoublePress) pending_key = 'G';
    return true;
}

// Scrolls the list by `lines` (down when positive), the highlight kept on its
// row; at either end of the list the highlight moves instead.
void Browser::wheel(int lines) {
    const long max_top = std::max(1L, count - page_rows + 1);
    const long new_top = std::clamp(top + lines, 1L, max_top);
    if (new_top != top) {
        top = new_top;
        redraw_keeping_row();
        return;
    }
    for (int i = 0; i < (lines < 0 ? -lines : lines); ++i) lines < 0 ? up() : down();
}

// A text with `extra` blanks more in its inner gap (the last run of two), so
// that its closing bracket stays at the right edge of a wider screen.
std::string widened(const std::string& text, int extra) {
    std::string out = text;
    const std::size_t gap = out.rfind("  ");
    if (extra > 0 && gap != std::string::npos) out.insert(gap, static_cast<std::size_t>(extra), ' ');
    return out;
}

// A text made `length` characters long: blanks added to or taken from its
// inner gap, and, where that is not enough, its end given up before the
// closing bracket.
std::string fitted(const std::string& text, int length) {
    const int size = static_cast<int>(text.size());
    if (length >= size) return widened(text, length - size);
    std::string out = text;
    for (std::size_t gap = out.rfind("  "); static_cast<int>(out.size()) > length && gap != std::string::npos;
         gap = out.rfind("  "))
        out.erase(gap, 1);
    if (static_cast<int>(out.size()) > length && length > 0)
        out = out.substr(0, static_cast<std::size_t>(length - 1)) + out.back();
    return out;
}

// The column header without the titles of the columns a narrow screen leaves out.
std::string header_for(const char* column_header, const ListColumns& columns) {
    std::string header = column_header;
    auto drop = [&](const char* title) {
        const std::size_t at = header.find(title);
        if (at != std::string::npos) header.erase(at, std::strlen(title));
    };
    if (!columns.attributes) drop("ATTR  ");
    if (!columns.time) drop("  TIME--  ");
    return header;
}

// The dialogs, the help and the information window keep their 80 x 24
// layouts: on a smaller screen the key that opens one is told so instead.
bool Browser::room_for_dialog() {
    if (width >= layout_columns && s.state.screen_rows >= dialog_screen_rows) return true;
    show_screen_too_small(ctx);
    return false;
}

// The list's frame, header, lines and key line at the screen's size; the rest
// of the screen's state (the highlighted entry, the view column) is kept.
void Browser::layout(const char* column_header) {
    const int rows = s.state.screen_rows;
    width = screen_width(s);
    const int extra = width - layout_columns;  // columns beyond the PC's, all the path field's
    page_rows = rows - 2;
    status_row = rows - 1;
    columns = list_columns(width - 2);
    path_width = std::max(list_path_width(ctx), list_path_width_min + extra);
    view_limit = std::max(1, view_column_limit(path_width) - extra - (list_line_prefix - columns.prefix));
    ctx.browser.view_column = std::clamp(ctx.browser.view_column, 1, view_limit);

    // Sized by the whole list, so that narrowing it moves nothing.
    int digits = static_cast<int>(std::to_string(ctx.list.count()).size());
    digits = std::max(digits, 4);
    position_format = digits_format(digits);
    const int gained = 2 * (digits - 4);
    key_text = key_line;
    key_column = 12 + gained;
    // The key line gives up blanks from its inner gap for a wider position text.
    for (int i = 0; i < gained; ++i) {
        const std::size_t gap = key_text.rfind("  ");
        if (gap == std::string::npos) break;
        key_text.erase(gap, 1);
    }
    key_text = fitted(key_text, static_cast<int>(key_text.size()) + extra);

    open_window(s, 0, 0, status_row, width - 1, list_colour, list_colour, WINDOW_PLAIN, nullptr, nullptr);
    const std::string header = header_for(column_header, columns);
    screen_put_string(s, 0, 1, status_colour, fitted(header, static_cast<int>(std::strlen(column_header)) + extra).c_str());
    // The highlighted entry stays on the page.
    const long highlighted_entry = highlighted();
    if (highlighted_entry - top >= page_rows) top = highlighted_entry - page_rows + 1;
    keep_row = static_cast<int>(highlighted_entry - top + 1);
    redraw();
}

// The list's first screen: the highlight on the first directory where the
// platform opens there, the layout drawn, and keys typed before it showed
// (during the search) forgotten.
void Browser::open(const char* column_header) {
    // The host opens on the first directory: the drive header above it stays
    // drawn and one Up away.
    if (ctx.platform.profile.list_starts_on_first_directory) {
        long first = 0;
        while (first < count && first < page_rows && ctx.list[static_cast<std::size_t>(first)].path_length <= 2) ++first;
        if (first < count && first < page_rows) row = static_cast<int>(first) + 1;
    }
    layout(column_header);
    screen_present(s);
    s.keyboard().discard_input();
}

// What the key read by the wait step does to the list (or the list as the
// filter shows it): one table, a case a key; a value when the user leaves.
std::optional<BrowserExit> Browser::act() {
    switch (key) {
        case KEY_CTRL_ENTER:
            if (!deleted() && !ctx.pick.on) run_finder(false);
            break;
        case KEY_ENTER:
            if (!ctx.pick.on) {
                if (!deleted()) run_finder(true);
                break;
            }
            [[fallthrough]];  // a picker takes the highlighted directory, as G does
        case 'G':
            if (deleted()) break;
            ctx.browser.exit_directory = std::string(ctx.list.path_view(ctx.list[index()]));
            ctx.browser.exit = BrowserExit::WentThere;
            return BrowserExit::WentThere;
        case KEY_ESC:
        case KEY_ALT_Q:
        case KEY_ALT_X:
            return BrowserExit::Left;
        case KEY_ALT_S:
            if (!deleted() && !ctx.pick.on) run_shell();
            break;
        case KEY_ALT_T:
            if (room_for_dialog()) write_list_file(ctx);
            break;
        case KEY_ALT_I:
            if (room_for_dialog()) show_information(ctx);
            break;
        case KEY_F1:
            if (room_for_dialog()) show_help(ctx, list_help_text(ctx).c_str(), ctx.config.help_colour());
            break;
        case KEY_F9: {
            if (!room_for_dialog()) break;
            // Where the highlight stays on its directory, the path's place in
            // the list's store names it across the sort.
            const bool follow = count > 0 && ctx.platform.profile.sort_keeps_highlighted_entry;
            const uint32_t highlighted_path = follow ? ctx.list[index()].path_offset : 0;
            const int old_row = row;
            if (!sort_dialog(ctx)) {
                if (follow) redraw_keeping_row();
                else redraw();
                break;
            }
            // The filter shows the same entries in their new order.
            ctx.browser.filter.refresh(ctx);
            top = 1;
            if (!follow) {
                redraw();
                break;
            }
            std::size_t entry = 0;
            while (entry < ctx.list.count() && ctx.list[entry].path_offset != highlighted_path) ++entry;
            highlight_entry(entry, old_row);
            break;
        }
        case KEY_HOME:
            unpaint();
            row = 1;
            if (previous_key == KEY_HOME) pending_key = KEY_CTRL_HOME;
            break;
        case KEY_END:
            unpaint();
            row = last_row;
            if (previous_key == KEY_END) pending_key = KEY_CTRL_END;
            break;
        case KEY_UP:
            up();
            break;
        case KEY_DOWN:
            down();
            break;
        case KEY_PGUP:
            if (count <= page_rows) break;
            top = std::max(top - page_rows, 1L);
            redraw();
            break;
        case KEY_PGDN:
            if (count <= page_rows) break;
            if (top + page_rows <= count) top += page_rows;
            redraw();
            break;
        case KEY_LEFT:
            set_view(ctx.browser.view_column - 1);
            break;
        case KEY_RIGHT:
            set_view(ctx.browser.view_column + 1);
            break;
        case KEY_CTRL_LEFT:
            set_view(ctx.browser.view_column - 8);
            break;
        case KEY_CTRL_RIGHT:
            set_view(ctx.browser.view_column + 8);
            break;
        case KEY_DEL:
            if (deleted() || !room_for_dialog()) break;
            if (ctx.pick.on && !ctx.pick.allow_delete) {
                save_whole_screen(ctx);
                show_notice(ctx, "DELETING IS OFF", "Deleting is off while kav picks a directory;",
                            "kav --pick --allow-delete turns it on.");
                restore_whole_screen(ctx);
                break;
            }
            if (delete_action(ctx, index())) redraw_keeping_row();
            break;
        case KEY_CTRL_END:
            top = count > page_rows ? count - page_rows + 1 : 1;
            ctx.browser.view_column = 1;
            pending_key = KEY_END;
            redraw();
            break;
        case KEY_CTRL_HOME:
            top = 1;
            ctx.browser.view_column = 1;
            redraw();
            break;
        default:
            break;
    }
    return std::nullopt;
}

}  // namespace

BrowserExit browse_list(BrowserContext& ctx, const char* column_header, const char* key_line, int list_colour,
                        int bar_colour) {
    ctx.browser.exit = BrowserExit::Left;
    ctx.browser.filter.clear();  // every list opens whole
    const long count = static_cast<long>(ctx.list.count());
    if (count <= 0) return BrowserExit::Left;

    Screen& s = ctx.screen;
    const int rows = s.state.screen_rows;
    // The monochrome rule can make the list and the bar the same colour; the bar
    // then shows in reverse so the highlight stays visible.
    if (bar_colour == list_colour) bar_colour = list_colour == 0x70 ? 0x0F : 0x70;
    Browser b{.ctx = ctx,
              .s = s,
              .key_line = key_line,
              .list_colour = list_colour,
              .bar_colour = bar_colour,
              .status_colour = ctx.config.status_colour(),
              .count = count,
              .page_rows = rows - 2,
              .status_row = rows - 1};
    b.open(column_header);
    for (;;) {
        // A resized display is drawn afresh at its new size.
        if (screen_fit_display(s)) {
            video_detect(s);
            b.layout(column_header);
        }
        b.wait_step();
        if (b.mouse_key() || b.filter_key()) continue;
        if (const std::optional<BrowserExit> left = b.act()) return *left;
    }
}

}  // namespace kav
