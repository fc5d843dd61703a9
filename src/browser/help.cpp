/*
 * Builds and shows the list's help pages and its information window. help_text is the base text.
 * list_help_text copies it and, for a host profile, swaps whole lines for host wording;
 * add_pick_keys then swaps some of those new lines again for picker wording, so it has to run
 * after the host replacements. list_key_line builds the bottom key line the same way, padded to
 * the given line's width. show_help pages any such text inside a window, and show_information
 * shows the counts, free room and search time.
 */
#include "browser/help.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "browser/notice.h"
#include "browser/browser_context.h"
#include "config/companion_config.h"
#include "screen/keyboard.h"
#include "screen/screen.h"

namespace kav {

// A line starting with a form feed is a page break for show_help. The lines here are the exact
// targets list_help_text replaces, and a replacement whose target no longer matches does nothing.
const char* const help_text =
    "All dirs that were found are displayed on the screen. The\n"
    "highlight bar can be moved by using the up and down cursor keys.\n"
    "In addition you can page thru the display by pressing the Pgup\n"
    "and Pgdn keys. The HOME key will position the highlight bar at\n"
    "the top of the screen. The END key will position the highlight\n"
    "bar at the bottom of the screen. The CTL-HOME key will take you\n"
    "to the top of the list, the CTL-END key will take you to the\n"
    "bottom of the list.\n"
    "Pressing the 'G' key will cause the program to end and it\n"
    "will change the default drive and directory to the one that was\n"
    "highlighted on the screen.\n"
    "\f\n"
    "KEYBOARD COMMAND KEYS:\n"
    "\n"
    "HOME     TOP of Screen\n"
    "END      Bottom of Screen\n"
    "Pg-UP    Up one Screen\n"
    "Pg_Down  Down one Screen\n"
    "Cur-UP   Up one line\n"
    "Cur-Down Down one line\n"
    "Cur-LFT  Scroll screen left 1 char\n"
    "Cur-RGT  Scroll screen right 1 char\n"
    "CTL-LFT  Scroll screen left 8 chars\n"
    "CTL-RGT  Scroll screen right 8 chars\n"
    "CTL-HOME Go to TOP of list\n"
    "CTL-END  Go to END of list\n"
    "\n"
    "\f\n"
    "F1     = Display help screen\n"
    "F9     = Sort the displayed list\n"
    "ALT-X, ALT-Q\xC4\xC4\xC4\xC4\xBF\n"
    "                \x19\n"
    "ESC    = immediate exit\n"
    "G      = exit into highlighted disk and directory\n"
    "ENTER  = Run MOL against highlighted directory\n"
    "         and Subs and return to KAV.\n"
    "^ENTER = (CTRL-ENTER) Run MOL only against\n"
    "         highlighted directory and return to KAV.\n"
    "ALT-I  = Display KAV information\n"
    "ALT-T  = Write directory list to KAV.LST\n"
    "ALT-S  = Shell to DOS\n"
    "DEL    = Delete hilighted directory and all\n"
    "         files and directories under it.\n"
    "         (PLEASE USE WITH CAUTION!!!!!";

namespace {

// Replaces only the first occurrence of line, and does nothing when line is absent.
void replace_line(std::string& text, const std::string& line, const std::string& by) {
    const std::size_t at = text.find(line);
    if (at != std::string::npos) text.replace(at, line.size(), by);
}

// The keys as a picker has them, each line in place of the list's own, so
// that the pages keep their lengths.
void add_pick_keys(std::string& text, const PickMode& pick, const std::string& name) {
    // These targets are the host wording that list_help_text put in. name must be the same
    // shortened name used there, or the ENTER lines are not found.
    replace_line(text,
                 "Pressing the 'G' key ends the program and goes to the\n"
                 "highlighted directory: the shell function installed with kav\n"
                 "changes your shell's directory to it.\n",
                 "Pressing the 'G' key or ENTER ends the program and prints the\n"
                 "highlighted directory on standard output, for the command\n"
                 "that ran kav --pick.\n");
    replace_line(text, "G      = exit and go to the highlighted directory\n",
                 "G      = print the highlighted directory and exit\n");
    replace_line(text,
                 "ENTER  = Run " + name + " against highlighted directory\n         and Subs and return to KAV.\n",
                 "ENTER  = the same as G while kav picks; it runs\n         no program, so no output mixes in.\n");
    replace_line(text,
                 "^ENTER = (CTRL-ENTER) Run " + name +
                     " only against\n         highlighted directory and return to KAV.\n",
                 "^ENTER = (CTRL-ENTER) off while kav picks\n         a directory.\n");
    replace_line(text, "ALT-S  = Open a shell in highlighted directory\n", "ALT-S  = off while kav picks a directory\n");
    // The Del lines keep their list wording only when the picker allows deleting.
    if (!pick.allow_delete)
        replace_line(text,
                     "DEL    = Delete hilighted directory and all\n"
                     "         files and directories under it.\n"
                     "         (PLEASE USE WITH CAUTION!!!!!",
                     "DEL    = off while kav picks a directory;\n"
                     "         kav --pick --allow-delete turns it\n"
                     "         on. (PLEASE USE WITH CAUTION!!!!!");
}

}  // namespace

// Takes the first blank-separated word of the setting and drops any directory before the last '/':
// "  /usr/bin/mc -x" gives "mc". An empty or all-blank setting gives "a shell", and a word ending
// in '/' is kept whole.
std::string enter_program_name(const CompanionConfig& config) {
    const std::string setting = config.finder_program();
    const std::size_t begin = setting.find_first_not_of(' ');
    if (begin == std::string::npos) return "a shell";
    std::string program = setting.substr(begin, setting.find(' ', begin) - begin);
    const std::size_t slash = program.find_last_of('/');
    if (slash != std::string::npos && slash + 1 < program.size()) program.erase(0, slash + 1);
    return program;
}

std::string list_key_line(const BrowserContext& ctx, const char* key_line) {
    // Without host texts the given line is used as it is. Otherwise its length sets the width, and
    // the built line is padded to that width with ']' in its last column.
    if (!ctx.platform.profile.host_key_texts) return key_line;
    const std::size_t width = std::string(key_line).size();
    if (ctx.pick.on) {
        std::string text = "[ESC=Cancel F1=Help G,ENTER=Pick F9=Sort";
        if (ctx.pick.allow_delete) text += " DEL=Del";
        text.append(width - 1 - text.size(), ' ');
        return text + "]";
    }
    std::string text = "[ESC=Exit F1=Help G=Go there F9=Sort DEL=Del ENTER=";
    // The closing bracket stays where the PC's key line has it, after a gap
    // of at least four blanks that a wider position text may take from.
    const std::size_t room = width > text.size() + 5 ? width - text.size() - 5 : 0;
    std::string name = enter_program_name(ctx.config);
    if (name.size() > room) name = name.substr(0, room);
    text += name;
    text.append(width - 1 - text.size(), ' ');
    return text + "]";
}

std::string list_help_text(const BrowserContext& ctx) {
    std::string text = help_text;
    if (!ctx.platform.profile.host_key_texts) return text;
    std::string name = enter_program_name(ctx.config);
    // "ENTER  = Run " plus 24 characters plus " against highlighted directory" is 67 characters,
    // inside the 69 that show_help prints per line.
    if (name.size() > 24) name = name.substr(0, 24);
    replace_line(text,
                 "Pressing the 'G' key will cause the program to end and it\n"
                 "will change the default drive and directory to the one that was\n"
                 "highlighted on the screen.\n",
                 "Pressing the 'G' key ends the program and goes to the\n"
                 "highlighted directory: the shell function installed with kav\n"
                 "changes your shell's directory to it.\n");
    replace_line(text, "G      = exit into highlighted disk and directory\n",
                 "G      = exit and go to the highlighted directory\n");
    replace_line(text, "ENTER  = Run MOL against highlighted directory\n",
                 "ENTER  = Run " + name + " against highlighted directory\n");
    replace_line(text, "^ENTER = (CTRL-ENTER) Run MOL only against\n",
                 "^ENTER = (CTRL-ENTER) Run " + name + " only against\n");
    replace_line(text, "ALT-S  = Shell to DOS\n", "ALT-S  = Open a shell in highlighted directory\n");
    // The filter and mouse lines are added after an existing line, so the page holding them grows
    // by those lines.
    if (ctx.platform.profile.list_filter)
        replace_line(text, "F9     = Sort the displayed list\n",
                     "F9     = Sort the displayed list\n"
                     "/      = Filter: words, masks (*.d), sounds (~werk);\n"
                     "         Enter keeps it, Esc clears it\n");
    if (ctx.platform.profile.mouse)
        replace_line(text, "ALT-I  = Display KAV information\n",
                     "MOUSE  = wheel scrolls, click highlights,\n"
                     "         double click goes there\n"
                     "ALT-I  = Display KAV information\n");
    // Comes last, because its targets are the texts replaced above.
    if (ctx.pick.on) add_pick_keys(text, ctx.pick, name);
    return text;
}

namespace {

// A key through the BIOS keyboard read; its character.
int read_ascii(BrowserContext& ctx) {
    // Presents the screen first so the page just drawn is visible while waiting. The character is
    // returned unsigned, so values above 127 stay positive and only Esc equals 27.
    char ascii = 0, scan = 0;
    screen_present(ctx.screen);
    key_read_raw(ctx.screen, &ascii, &scan);
    return static_cast<unsigned char>(ascii);
}

}  // namespace

void show_help(BrowserContext& ctx, const char* text, int colour) {
    Screen& s = ctx.screen;
    // With no screen rows there is nothing to draw on, so the help is skipped.
    if (s.state.screen_rows == 0) return;
    ScreenOrigin centred(s, ScreenOrigin::centred(s), ScreenOrigin::centred_row(s));
    SavedRect saved;
    // Saves only the window's rectangle, restored at the end however the paging stops.
    screen_save(s, 1, 4, 23, 74, saved);
    open_window(s, 1, 4, 23, 74, colour, colour, WINDOW_PLAIN, nullptr, nullptr);

    // line_row runs from 2 to 21; going past 21 ends a page.
    int line_row = 2;
    bool escaped = false;
    const char* p = text;
    for (;;) {
        const char* end = std::strchr(p, '\n');
        const bool last = end == nullptr;
        if (last) end = p + std::strlen(p);
        // Lines longer than 81 are cut, and at most 69 characters are printed, starting at column
        // 5.
        const int length = static_cast<int>(std::min<std::ptrdiff_t>(end - p, 81));
        // A form-feed line prints nothing and sets the row to 22, which forces the page prompt at
        // once.
        if (length > 0 && p[0] == '\f') {
            line_row = 22;
        } else {
            std::string line(p, static_cast<std::size_t>(length));
            screen_put_string_n(s, line_row, 5, colour, line.c_str(), 69);
            ++line_row;
        }
        if (line_row > 21) {
            screen_put_string(s, 22, 20, colour, "--PRESS ANY KEY FOR MORE--ESC to EXIT");
            // Esc skips all remaining pages; any other key clears the window and starts the next
            // page at row 2.
            if (read_ascii(ctx) == 27) {
                escaped = true;
                break;
            }
            screen_clear_inside(s, 1, 4, 23, 74, colour);
            line_row = 2;
        }
        if (last) break;
        p = end + 1;
    }
    // After Esc the final prompt is skipped, so one Esc closes the help.
    if (!escaped) {
        screen_put_string(s, 22, 20, colour, "--PRESS ANY KEY TO CONTINUE--");
        read_ascii(ctx);
    }
    screen_restore(s, saved);
}

std::string info_title() {
    // __DATE__ is "Mmm dd yyyy" with a blank before a one-digit day.
    std::string date = __DATE__;
    // A blank at index 4, the day's tens place, becomes '0', so the day always shows two digits.
    if (date.size() > 4 && date[4] == ' ') date[4] = '0';
    return "KAV4.8 " + date + " INFO.";
}

uint32_t free_memory_figure(BrowserContext& ctx) {
    // Free room is the list's unused capacity, in entries, times the size of one entry. A list at
    // or over capacity gives 0, and the figure is capped at 999999.
    const uint64_t room = ctx.list.capacity() > ctx.list.count() ? ctx.list.capacity() - ctx.list.count() : 0;
    const uint64_t bytes = room * sizeof(DirEntry);
    return static_cast<uint32_t>(std::min<uint64_t>(bytes, 999999));
}

void show_information(BrowserContext& ctx) {
    Screen& s = ctx.screen;
    save_whole_screen(ctx);
    ScreenOrigin centred(s, ScreenOrigin::centred(s), ScreenOrigin::centred_row(s));
    const std::string title = info_title();
    open_window(s, 15, 2, 22, 38, input_colour, input_colour, WINDOW_SHADOW, title.c_str(),
                "..PRESS ANY KEY TO CONTINUE..");
    const uint32_t memory = free_memory_figure(ctx);
    // The search time is shown whole. Its field holds 7 digits with their
    // commas; a time of 10,000 seconds or more (the stopwatch tells up to a day,
    // 8,640,000) takes one of the two blanks before the field, so the line
    // still ends inside the frame. Only a figure no stopwatch gives (beyond
    // 27 hours, or below -999,999) is held at the widest that fits.
    // (A count of any size fits: its line is short.)
    const long found = static_cast<long>(ctx.list.count());
    const long hundredths = std::clamp(static_cast<long>(ctx.search_time), -999999L, 9999999L);
    screen_format(s, 17, 3, input_colour, " Found: %,5.5d directories", found);
    // Under a filter, also how many of them it shows.
    if (ctx.browser.filter.active())
        screen_format(s, 18, 3, input_colour, " Shown: %,5.5d of them",
                      static_cast<long>(ctx.browser.filter.size(ctx.list)));
    // The memory line appears only without host key texts; host profiles leave row 20 empty.
    if (!ctx.platform.profile.host_key_texts)
        screen_format(s, 20, 3, input_colour, "Memory Available     %,8.8lu bytes", static_cast<unsigned long>(memory));
    // The wider field is picked from 1,000,000 hundredths up: 999,999 uses the 8-digit field,
    // 1,000,000 the 9-digit one.
    screen_format(s, 21, 3, input_colour,
                  hundredths < 1000000 ? "Search time  %,8.8ld hunds of secs" : "Search time %,9.9ld hunds of secs",
                  hundredths);
    screen_present(s);
    // Any key closes the window; the whole screen saved on entry is then put back.
    key_read(s);
    restore_whole_screen(ctx);
}

}  // namespace kav
