// Video state and display modes, cell output, boxes, windows, shadows, scroll
// bar, screen save/restore, and the screen front end of the formatter.
// Rows and columns from 0; rectangles top, left, bottom, right, inclusive.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/cell_grid.h"
#include "screen/format.h"
#include "screen/video_state.h"

namespace kav {

// --- video state and display modes
void video_detect(Screen& s);
int video_get_mode(Screen& s);
void video_set_mode(Screen& s, int mode);
int video_set_lines(Screen& s, int lines);    // 0 done, 1 not possible
int video_bios_rows(Screen& s);
int video_set_blink(Screen& s, int on);       // 0 done, 1 no EGA/VGA
unsigned video_multitasker_buffer(Screen& s, unsigned segment);
int cursor_get(Screen& s, int* row, int* column);  // 1 when hidden
void cursor_set(Screen& s, int row, int column);
void cursor_shape(Screen& s, int kind);       // 9 block, else underline
void cursor_hide(Screen& s);
void screen_read_attr(Screen& s, int row, int column, int* attr);
// Makes what was drawn visible (before any wait for the user).
void screen_present(Screen& s);
// Takes a resized display's new size: true when it changed (the screen is then
// blank and the state is detected again by the caller). Never on the PC.
bool screen_fit_display(Screen& s);
// A line is typed on the cursor's row (true) or its typing ended (false).
void screen_line_input(Screen& s, bool typing);

// --- cell output
void screen_write(Screen& s, int row, int column, int attr, const char* text, int n);
void screen_put_string(Screen& s, int row, int column, int attr, const char* text);
void screen_put_string_n(Screen& s, int row, int column, int attr, const char* text, int n);
void screen_put_char(Screen& s, int row, int column, int attr, int ch);
void screen_repeat_char(Screen& s, int row, int column, int attr, int ch, int count);
void screen_put_field(Screen& s, int row, int column, int attr, const char* text, int start, int width);
void screen_set_attr(Screen& s, int row, int column, int attr);
void screen_set_attr_run(Screen& s, int row, int column, int attr, int count);
void screen_set_attr_column(Screen& s, int row, int column, int attr, int count);
void screen_clear(Screen& s, int attr);
void screen_clear_inside(Screen& s, int top, int left, int bottom, int right, int attr);
void screen_scroll_up(Screen& s, int top, int left, int bottom, int right, int attr, int lines);
void screen_scroll_down(Screen& s, int top, int left, int bottom, int right, int attr, int lines);
// The character and attribute of a cell (attribute << 8 | character).
uint16_t screen_read_cell(Screen& s, int row, int column);
// Columns of the text screen (80 on the PC).
int screen_width(const Screen& s);

// --- names: as characters where the display shows them, else byte by byte
// A field of `width` cells showing `text` from its display column `start`
// (from 1) on; blanks after its end.
void screen_put_text_field(Screen& s, int row, int column, int attr, std::string_view text, int start,
                           int width);
// The columns `text` takes on the screen.
int screen_text_width(Screen& s, std::string_view text);
// A path or name, or a message that may hold one, in a field of `width` cells
// from (row, column), blanks after its end. Text too wide loses its end, or with
// `TextCut::Start` its start to "..." (whole characters either way).
enum class TextCut { End, Start };
void screen_put_text(Screen& s, int row, int column, int attr, std::string_view text, int width,
                     TextCut cut = TextCut::End);

// Cell output and the cursor count columns from `column` while one lives: the
// dialogs, help and information window keep their 80-column layouts, centred
// over a wider list (on an 80-column screen nothing moves).
class ScreenOrigin {
public:
    ScreenOrigin(Screen& s, int column, int row = 0)
        : s_(s), saved_(s.state.origin_column), saved_row_(s.state.origin_row) {
        s.state.origin_column = column;
        s.state.origin_row = row;
    }
    ~ScreenOrigin() {
        s_.state.origin_column = saved_;
        s_.state.origin_row = saved_row_;
    }
    ScreenOrigin(const ScreenOrigin&) = delete;
    ScreenOrigin& operator=(const ScreenOrigin&) = delete;
    // The origin that centres an 80-column layout across the screen, and the
    // one that centres a 25-row layout down a taller display's screen.
    static int centred(const Screen& s);
    static int centred_row(const Screen& s);

private:
    Screen& s_;
    int saved_;
    int saved_row_;
};

// --- boxes, windows, save and restore
enum WindowStyle { WINDOW_PLAIN = 0, WINDOW_SHADOW = 1 };
void draw_box(Screen& s, int top, int left, int bottom, int right, int fill_attr, int frame_attr);
int draw_shadow(Screen& s, int top, int left, int bottom, int right);
void open_window(Screen& s, int top, int left, int bottom, int right, int fill_attr,
                 int frame_attr, int style, const char* title, const char* footer);
int draw_scroll_bar(Screen& s, int top, int unused, int bottom, int column, int attr,
                    long position, long total);
// Buffers hold two bytes per cell, row by row, character first.
void screen_save_rect(Screen& s, int top, int left, int bottom, int right, uint8_t* buffer);
void screen_restore_rect(Screen& s, int top, int left, int bottom, int right, const uint8_t* buffer);
// A saved rectangle: the PC's bytes (two a cell), or a display's cells with the
// characters of names in them, and the cells just left and right of each row
// (so that a wide character its edge cuts comes back whole).
struct SavedRect {
    int top = 0, left = 0, bottom = -1, right = -1;
    std::vector<uint8_t> bytes;
    std::vector<Cell> cells;
    std::vector<Cell> edges;
};
void screen_save(Screen& s, int top, int left, int bottom, int right, SavedRect& saved);
void screen_restore(Screen& s, const SavedRect& saved);

// --- the formatter's screen front end
void screen_format_args(Screen& s, int row, int column, int attr, const char* format,
                        std::span<const FormatArg> args);
template <class... A>
void screen_format(Screen& s, int row, int column, int attr, const char* format, const A&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg()};
    screen_format_args(s, row, column, attr, format, std::span<const FormatArg>(list, sizeof...(A)));
}

}  // namespace kav
