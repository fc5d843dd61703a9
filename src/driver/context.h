// The program's state for one run, and the platform it runs on. Every operation of
// the core reaches the outside and the program-wide values through this object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "browser/browser_exit.h"
#include "config/companion_config.h"
#include "launch/launch_state.h"
#include "platform/platform.h"
#include "screen/dates.h"
#include "screen/saved_screen.h"
#include "screen/screen.h"
#include "screen/video_state.h"
#include "search/dir_list.h"
#include "search/search_spec.h"

namespace kav {

// Fixed colour words of the dialogs.
inline constexpr int dialog_colour = 0x0F;
inline constexpr int input_colour = 0x70;

struct DriverState {
    std::vector<std::string> argument_table;  // entry 0 is the program name
    std::string drive_list;                   // upper-case letters to search
    std::string start_directory;              // drive, colon, separator, path
    std::string config_path;                  // MOL.CFG as found, or empty
    int32_t search_time = 0;                  // hundredths of a second
    bool nothing_found = false;
    bool bright_background = false;
    bool list_full_reported = false;
    std::size_t results_looked_at = 0;        // list entries print_results has seen
    std::size_t results_printed = 0;          // directories it printed
    bool stdin_is_device = true;
};

struct BrowserState {
    BrowserExit exit = BrowserExit::Left;     // how the user left the list
    std::string exit_directory;
    int view_column = 1;                      // 1..80 (grows on the host)
    int sort_key = 0;
    int sort_tick = 0;
    int spin_index = 0;
    SavedRect save_area;                      // the whole screen under a dialog
};

struct Context {
    explicit Context(Platform& p) : platform(p), list(p.profile.list_capacity) {
        screen.platform = &p;
        dates.clock = p.clock;
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    Platform& platform;
    Screen screen;
    DateTexts dates;
    CompanionConfig config;
    uint16_t swap_method_flags = 0;
    SearchSpec spec;
    DirList list;
    SavedScreen start_screen;  // the user's screen before the search
    DriverState driver;
    BrowserState browser;
    LaunchState launch;
};

}  // namespace kav
