// What the screen layer knows about the screen: on the PC the adapter and its
// screen memory, on a display of cells (the host) only its size; rows, columns.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace kav {

struct VideoState {
    int screen_rows = 0;
    int screen_columns = layout_columns;  // the PC's; a terminal's own width
    int max_rows = 50;        // the most rows the display has
    int origin_column = 0;    // where column 0 of the cell output lies (see ScreenOrigin)
    int origin_row = 0;       // where row 0 of the cell output lies (see ScreenOrigin)
    uint16_t video_segment = 0;
    int mono_adapter = 0;
    int colour_adapter = 0;
    int ega_present = 0;
    int vga_present = 0;
    int snow_check = 0;
    int use_bios_output = 0;
    int mono_cursor = 0;
    uint8_t multitasker_present = 0;
};

// The screen layer's handle: the platform's video or display and keyboard plus
// the state.
struct Screen {
    Platform* platform = nullptr;
    VideoState state;

    Video& video() const { return *platform->video; }
    // The display of cells the screen goes to, or null where it goes to the
    // PC's video adapter.
    Display* display() const { return platform != nullptr ? platform->display : nullptr; }
    Keyboard& keyboard() const { return *platform->keyboard; }
};

}  // namespace kav
