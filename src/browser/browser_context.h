// What the list of found directories needs of the program's state: the search's
// results and criteria, the user's screen from before the search, and the list's
// own state, on top of what running a program needs.
#pragma once

#include <cstdint>
#include <string>

#include "browser/browser_exit.h"
#include "browser/list_filter.h"
#include "launch/launch_context.h"
#include "screen/dates.h"
#include "screen/saved_screen.h"
#include "screen/video_state.h"
#include "search/dir_list.h"
#include "search/search_spec.h"

namespace kav {

// Fixed colour words of the dialogs.
inline constexpr int dialog_colour = 0x0F;
inline constexpr int input_colour = 0x70;

// The list as a picker for another program (the host's kav --pick): G and
// Enter hand the highlighted directory over, no program is run from the list
// (its output would go to the caller), and Del deletes only when asked for.
struct PickMode {
    bool on = false;
    bool allow_delete = false;
    char end = '\n';  // after the path printed: a line feed, or NUL
};

struct BrowserState {
    BrowserExit exit = BrowserExit::Left;     // how the user left the list
    std::string exit_directory;
    int view_column = 1;                      // 1..80 (grows on the host)
    int sort_key = 0;
    int sort_tick = 0;
    int spin_index = 0;
    SavedRect save_area;                      // the whole screen under a dialog
    ListFilter filter;                        // the entries shown (the host's filter line)
};

struct BrowserContext : LaunchContext {
    explicit BrowserContext(Platform& p) : LaunchContext(p), list(p.profile.list_capacity) {
        dates.clock = p.clock;
    }

    DateTexts dates;
    SearchSpec spec;
    DirList list;
    bool nothing_found = false;     // the search found nothing: the end says so
    int32_t search_time = 0;        // hundredths of a second, for the information window
    SavedScreen start_screen;       // the user's screen before the search
    bool bright_background = false; // blinking was traded for bright backgrounds: undone at the end
    PickMode pick;
    BrowserState browser;
};

}  // namespace kav
