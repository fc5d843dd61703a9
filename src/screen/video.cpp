// Video state and display modes: adapter detection (on a display of cells, its
// size), line count, blink, the multitasker's buffer, the cursor, and showing
// what was drawn.
#include <algorithm>
#include <cstring>

#include "screen/screen.h"
#include "screen/screen_paths.h"

namespace kav {

namespace {

constexpr uint16_t kMonoSegment = 0xB000;
constexpr uint16_t kColourSegment = 0xB800;

bool env_defined(Screen& s, const char* name) {
    Environment* env = s.platform->environment;
    return env != nullptr && env->get(name) != nullptr;
}

// A display of cells has no adapter to detect: it is a colour screen of its
// own size. The PC's output paths (BIOS, retrace) have no meaning on it.
void display_detect(Screen& s, Display& d) {
    VideoState& v = s.state;
    v = VideoState{.origin_column = v.origin_column, .origin_row = v.origin_row};
    v.colour_adapter = 1;
    if (env_defined(s, "MONO")) v.mono_cursor = 1;
    v.screen_columns = d.columns();
    v.max_rows = d.max_rows();
    v.screen_rows = d.rows();
}

}  // namespace

void video_detect(Screen& s) {
    if (Display* d = s.display()) {
        display_detect(s, *d);
        return;
    }
    VideoState& v = s.state;
    Video& video = s.video();
    v.ega_present = 0;
    v.snow_check = 0;
    v.mono_adapter = 0;
    v.colour_adapter = 0;

    if ((video.equipment_list() & 0x30) == 0x30) {
        v.mono_adapter = 1;
        v.video_segment = kMonoSegment;
    } else {
        v.colour_adapter = 1;
        v.video_segment = kColourSegment;
    }
    // An EGA or better changes BL; a VGA answers this call too.
    if (video.ega_information() != 0x10) v.ega_present = 1;
    // A colour adapter that is no EGA is a plain CGA: its memory shows snow.
    if (v.colour_adapter && !v.ega_present) v.snow_check = 1;

    uint8_t display = 0;
    if (video.display_combination(display) == 0x1A && (display == 0x07 || display == 0x08))
        v.vga_present = 1;

    // Only the presence of these variables counts, not their values.
    if (env_defined(s, "MONO")) v.mono_cursor = 1;
    if (env_defined(s, "CGA")) v.snow_check = 1;
    if (env_defined(s, "BIOS")) v.use_bios_output = 1;

    v.screen_columns = layout_columns;
    v.max_rows = 50;
    if (v.mono_adapter || v.snow_check)
        v.screen_rows = 25;
    else
        v.screen_rows = video.bios_data_byte(0x84) + 1;

    if (!v.mono_adapter && video.bios_data_byte(0x62) != 0) video.select_page(0);
}

// A display of cells has one mode: colour text, the PC's mode 3.
int video_get_mode(Screen& s) { return s.display() ? 3 : s.video().get_mode() & 0x7F; }

void video_set_mode(Screen& s, int mode) {
    if (!s.display()) s.video().set_mode(mode);
}

int video_set_lines(Screen& s, int lines) {
    VideoState& v = s.state;
    if (Display* d = s.display()) {
        // The rows a VGA gives for the count (43, 50, else 25), as many of them
        // as the display has; like a mode set, the screen is blank afterwards
        // with the cursor shown at its top left.
        d->set_rows(lines == 50 || lines == 43 ? lines : 25);
        d->set_cursor_shape(CursorShape::Underline);
        v.screen_rows = d->rows();
        return 0;
    }
    Video& video = s.video();
    if (v.mono_adapter || v.snow_check) return 1;
    if (!v.vga_present && !v.ega_present) return 1;

    int font = 0;
    int cursor_start = 6, cursor_end = 7;
    if (v.vga_present) {
        // The scan-line count takes effect with the mode set that follows.
        if (lines == 50) {
            video.select_scan_lines(0x02);
            font = 0x12;
        } else if (lines == 43) {
            video.select_scan_lines(0x01);
            font = 0x12;
        } else {
            video.select_scan_lines(0x02);
            font = 0x14;
        }
    } else if (lines == 43) {
        font = 0x12;
        cursor_start = 5;
        cursor_end = 7;
    } else {
        font = 0x11;
        cursor_start = 11;
        cursor_end = 13;
    }
    video.set_mode(3);
    video.load_rom_font(font);  // the BIOS recomputes the rows

    if (v.vga_present) {
        video.set_cursor_shape(cursor_start, cursor_end);
    } else {
        // The EGA BIOS leaves the cursor lines of the old font: program the
        // CRT controller's cursor start and end registers directly.
        const uint16_t port = video.bios_data_word(0x63);
        video.crtc_write(port, 0x0A, static_cast<uint8_t>(cursor_start));
        video.crtc_write(port, 0x0B, static_cast<uint8_t>(cursor_end));
    }
    video.alternate_print_screen();  // Print Screen then handles more than 25 lines
    v.screen_rows = video.bios_data_byte(0x84) + 1;
    return 0;
}

int video_bios_rows(Screen& s) {
    if (Display* d = s.display()) return d->rows();
    return s.video().bios_data_byte(0x84) + 1;
}

int video_set_blink(Screen& s, int on) {
    if (Display* d = s.display()) {
        d->set_blink(on != 0);
        return 0;
    }
    if (!s.state.ega_present && !s.state.vga_present) return 1;
    s.video().set_blink(on);
    return 0;
}

unsigned video_multitasker_buffer(Screen& s, unsigned segment) {
    if (s.display()) return 0;  // no multitasker draws over a display
    if (s.video().multitasker_check() == 0xFF) return 0;
    s.state.multitasker_present = 1;
    return s.video().multitasker_shadow(static_cast<uint16_t>(segment));
}

int cursor_get(Screen& s, int* row, int* column) {
    if (Display* d = s.display()) {
        const DisplayCursor c = d->cursor();
        if (row) *row = c.row - s.state.origin_row;
        if (column) *column = c.column - s.state.origin_column;
        return c.shape == CursorShape::Hidden ? 1 : 0;
    }
    const CursorInfo c = s.video().get_cursor();
    if (row) *row = c.row - s.state.origin_row;
    if (column) *column = c.column - s.state.origin_column;
    return (c.start_line & 0x20) ? 1 : 0;
}

void cursor_set(Screen& s, int row, int column) {
    row += s.state.origin_row;
    if (Display* d = s.display()) d->set_cursor(row, column + s.state.origin_column);
    else s.video().set_cursor(row, column + s.state.origin_column);
}

int ScreenOrigin::centred(const Screen& s) { return std::max(0, (screen_columns(s) - layout_columns) / 2); }

int ScreenOrigin::centred_row(const Screen& s) {
    // The PC's windows keep their rows on its taller screens too.
    if (s.display() == nullptr) return 0;
    return std::max(0, (s.state.screen_rows - layout_rows) / 2);
}

void cursor_shape(Screen& s, int kind) {
    if (Display* d = s.display()) {
        d->set_cursor_shape(kind == 9 ? CursorShape::Block : CursorShape::Underline);
        return;
    }
    const bool mono = s.state.mono_cursor || s.state.mono_adapter;
    int start = mono ? 11 : 6;
    const int end = mono ? 12 : 7;
    if (kind == 9) start = 0;  // a block from the top line down
    s.video().set_cursor_shape(start, end);
}

void cursor_hide(Screen& s) {
    if (Display* d = s.display()) d->set_cursor_shape(CursorShape::Hidden);
    else s.video().set_cursor_shape(0x26, 0x07);
}

void screen_read_attr(Screen& s, int row, int column, int* attr) {
    int value = 0;
    column += s.state.origin_column;
    row += s.state.origin_row;
    if (Display* d = s.display()) {
        Cell cell;
        if (d->read_cells(row, column, &cell, 1) == 1) value = cell.attr;
    } else if (s.state.use_bios_output) {
        s.video().set_cursor(row, column);  // the cursor stays on the cell
        value = s.video().bios_read_cell() >> 8;
    } else if (row >= 0 && row < screen_path_rows(s) && column >= 0 && column < screen_columns(s)) {
        // The adapter's own memory, not a multitasker's shadow buffer.
        uint8_t* memory = s.video().screen_memory(s.state.mono_adapter ? kMonoSegment : kColourSegment);
        if (memory != nullptr) {
            if (s.state.snow_check) screen_wait_retrace(s);
            value = memory[(row * screen_columns(s) + column) * 2 + 1];
        }
    }
    if (attr) *attr = value;
}

void screen_present(Screen& s) {
    if (s.platform != nullptr) present_screen(*s.platform);
}

bool screen_fit_display(Screen& s) {
    Display* d = s.display();
    return d != nullptr && d->fit_display();
}

void screen_line_input(Screen& s, bool typing) {
    if (Display* d = s.display()) d->line_input(typing);
}

}  // namespace kav
