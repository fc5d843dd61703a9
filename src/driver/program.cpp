#include "driver/program.h"

#include <cctype>
#include <memory>
#include <optional>

#include "browser/browser.h"
#include "browser/exit.h"
#include "browser/help.h"
#include "config/config_loader.h"
#include "driver/command_words.h"
#include "driver/context.h"
#include "driver/driver.h"
#include "driver/drives.h"
#include "driver/options.h"
#include "platform/program_end.h"
#include "screen/console_format.h"
#include "screen/keyboard.h"
#include "screen/saved_screen.h"
#include "screen/scope_exit.h"
#include "screen/screen.h"
#include "screen/strings.h"

namespace kav {

const char* const usage_text =
    "Format is KAV [options] [[drives:] [dirspec]] [options]\n\nWhere options are: /2 /4 or /5 "
    "Indicating 25, 43, or 50 line display mode.\n /G  Greater or Equal to mm-dd-yy I.E. "
    "/G01-01-90\n /L  Less or Equal to mm-dd-yy    I.E. /L01-01-90\n /=  Equal to mm-dd-yy      "
    "      I.E. /=01-01-90\n /Wx Created-Modified on weekday x, where x is 0=Sun, 1=Mon, etc.\n "
    "/Z[RHSA] only show files with specified attr.\n /@  Prompt for options. (No other options "
    "allowed)\n /LN Look on Network drives\n /![mask] exclude dirs matching mask.\n /~  Perform "
    "fuzzy search";

namespace {

void wait_for_key(Platform& p) {
    present_screen(p);
    if (p.keyboard) p.keyboard->read_key();
}

// The drive and directory current at start-up: "C:\WORK" (or "C:\" at a root).
std::string current_drive_and_directory(Platform& p) {
    const int drive = p.disk->current_drive();
    std::string directory;
    p.disk->get_current_dir(0, directory);
    std::string text;
    text += static_cast<char>('A' + drive);
    text += ':';
    text += p.profile.separator;
    text += directory;
    if (p.profile.dos_name_limits && text.size() > 78) text.resize(78);
    return text;
}

// The screen as the search and the list need it: adapter, mode, rows, cursor.
void prepare_screen(Context& ctx, ProgressLine& progress) {
    Screen& s = ctx.screen;
    const int mode = video_get_mode(s);
    video_detect(s);
    const unsigned shadow = video_multitasker_buffer(s, s.state.video_segment);
    if (shadow != 0) s.state.video_segment = static_cast<uint16_t>(shadow);

    // The progress line goes where the cursor stands, in the colour under it.
    save_screen(s, ctx.start_screen);
    progress.row = ctx.start_screen.cursor_row;
    int attr = 0x07;
    screen_read_attr(s, ctx.start_screen.cursor_row, ctx.start_screen.cursor_column, &attr);
    progress.attr = attr;

    if (s.state.colour_adapter && mode != 3) video_set_mode(s, 3);
    if (s.state.mono_adapter && mode != 7) video_set_mode(s, 7);

    const char* no_color = ctx.platform.environment->get("NO_COLOR");
    const bool asked_mono = ctx.platform.environment->get("MONO") != nullptr ||
                            (ctx.platform.profile.no_color_is_mono && no_color != nullptr && *no_color != '\0');
    if (s.state.mono_adapter || asked_mono) {
        CompanionConfig& c = ctx.config;
        c.set_word(CompanionConfig::LIST_COLOUR, dialog_colour);
        c.set_word(CompanionConfig::HELP_COLOUR, dialog_colour);
        c.set_word(CompanionConfig::STATUS_COLOUR, input_colour);
        c.set_word(CompanionConfig::OTHER_COLOUR_1, input_colour);
    }
}

void run_browser(Context& ctx) {
    Screen& s = ctx.screen;
    const CompanionConfig& c = ctx.config;
    int lines = c.screen_lines();
    if (lines == 0) lines = s.state.screen_rows;
    if (lines != s.state.screen_rows) video_set_lines(s, lines);
    cursor_hide(s);
    const int16_t colours[] = {c.list_colour(), c.other_colour_1(), c.help_colour(), c.bar_colour(),
                               c.status_colour(), c.other_colour_2(), c.other_colour_3()};
    bool bright = false;
    for (int16_t colour : colours)
        if (colour > 127) bright = true;
    if (bright) {
        video_set_blink(s, 0);
        ctx.bright_background = true;
    }
    const std::string key_line = list_key_line(ctx, browser_key_line);
    browse_list(ctx, browser_column_header, key_line.c_str(), c.list_colour(), c.bar_colour());
    cursor_shape(s, 0);
}

// The host's own words come off the command line first; a --word kav does not
// know is refused (false, said) before anything is looked at.
bool read_command_words(Context& ctx, std::vector<std::string>& arguments, CommandWords& words, bool screen_form) {
    Platform& p = ctx.platform;
    words.arguments_only_from = arguments.size();
    if (p.profile.host_command_words) {
        const std::string error = take_command_words(arguments, words);
        if (!error.empty()) {
            p.console->write_warning(error);
            return false;
        }
        ctx.driver.verbose = words.verbose;
        ctx.driver.print0 = words.print0;
        ctx.pick.on = words.pick && screen_form;
        ctx.pick.allow_delete = words.allow_delete;
        ctx.pick.end = words.print0 ? '\0' : '\n';
    }
    return true;
}

// The settings file, and how a launched program may swap KAV out.
void load_settings(Context& ctx, bool screen_form) {
    Platform& p = ctx.platform;
    std::vector<std::string> extra_directories;
    if (p.profile.settings_in_user_folder) {
        const char* xdg = p.environment->get("XDG_CONFIG_HOME");
        const char* home = p.environment->get("HOME");
        if (xdg && *xdg)
            extra_directories.push_back(std::string(xdg) + "/kav");
        else if (home && *home)
            extra_directories.push_back(std::string(home) + "/.config/kav");
    }
    ctx.driver.config_path = find_config_file(p, extra_directories);
    if (!ctx.driver.config_path.empty()) {
        load_companion_config(p, ctx.config, ctx.driver.config_path);
    } else {
        console_format(p, "Molquest Config file was not found.\n");
        console_format(p, "Using internal defaults.\n");
        // A key is waited for only when someone is there to type it, and asked
        // for only when it is waited for.
        const bool wait = screen_form && (!p.profile.key_waits_need_input_device || p.console->input_is_device());
        if (wait) {
            console_format(p, "Press any key to continue...\n");
            wait_for_key(p);
        }
    }
    ctx.swap_method_flags = swap_method_flags_of(ctx.config);
}

// DOS before 3.1 lacks services the search relies on.
bool dos_version_usable(Platform& p) {
    const int version = p.clock->dos_version();
    const int major = (version >> 8) & 0xFF, minor = version & 0xFF;
    return major > 3 || (major == 3 && minor >= 1);
}

// The arguments, or the line typed after /@ (true then), and the warnings for
// words that look like options but are read as start arguments.
bool read_arguments(Context& ctx, const std::vector<std::string>& arguments, const CommandWords& words,
                    std::vector<std::string>& path_warnings) {
    Platform& p = ctx.platform;
    ctx.driver.stdin_is_device = p.console->input_is_device();
    for (std::size_t i = 0; i < arguments.size() && i < 25; ++i)
        ctx.driver.argument_table.push_back(arguments[i]);
    const bool prompted =
        ctx.driver.argument_table.size() > 1 && ctx.driver.argument_table[1].compare(0, 2, "/@") == 0;
    if (prompted) read_prompted_line(ctx);
    // Which of the words that look like options are start arguments.
    path_warnings = read_paths_among_options(ctx, prompted ? ctx.driver.argument_table.size() : words.arguments_only_from);
    return prompted;
}

// The prompt of a command processor started from the list, where the search
// starts from, and the drives MQ names.
void note_start_state(Context& ctx) {
    Platform& p = ctx.platform;
    if (p.profile.processor_prompt) p.environment->set("PROMPT", p.profile.processor_prompt);
    ctx.driver.drive_list.clear();
    ctx.driver.start_directory = current_drive_and_directory(p);
    if (const char* mq = p.environment->get("MQ")) {
        ctx.driver.drive_list = mq;
        if (ctx.driver.drive_list.size() > 79) ctx.driver.drive_list.resize(79);
    }
}

// Options. On the host a value that cannot be read is said, before the search;
// the search then runs as the options stand.
void read_options(Context& ctx, const std::vector<std::string>& path_warnings) {
    Platform& p = ctx.platform;
    scan_options(ctx);
    if (p.profile.warns_about_option_values) {
        for (const std::string& warning : path_warnings) p.console->write_warning(warning);
        for (const std::string& warning : option_warnings(option_table(ctx), p.profile.slash_starts_paths))
            p.console->write_warning(warning);
    }
}

// Drives: those named on the command line, else the chosen kinds.
void choose_search_drives(Context& ctx) {
    Platform& p = ctx.platform;
    std::string drive_arguments;
    {
        const char start_drive = ctx.driver.start_directory[0];
        for (std::size_t i = 1; i < ctx.driver.argument_table.size(); ++i) {
            std::string letters;
            std::string argument = ctx.driver.argument_table[i];
            if (parse_drive_argument(argument, start_drive, letters)) add_drive_letters(drive_arguments, letters);
        }
    }
    // On the host a drive argument without a drive is said too: the search
    // would otherwise find nothing there without a word.
    if (p.profile.warns_about_option_values) {
        const std::string warning = unknown_drives_warning(*p.disk, drive_arguments);
        if (!warning.empty()) p.console->write_warning(warning);
    }
    choose_drives(ctx, drive_arguments);
}

// The search, timed; excluded drives leave the list of drives first, and the
// directory the user started in is put back afterwards.
void search_timed(Context& ctx, SearchRecorder& recorder, bool screen_form) {
    Platform& p = ctx.platform;
    stopwatch(ctx.dates, 1);
    remove_excluded_drives(ctx);
    {
        // Keys typed during the search are not keys of the list it leads to.
        Keyboard* keyboard = screen_form ? p.keyboard : nullptr;
        if (keyboard) keyboard->busy(true);
        ScopeExit idle([keyboard] {
            if (keyboard) keyboard->busy(false);
        });
        run_search(ctx, recorder);
    }
    stopwatch(ctx.dates, 2);
    ctx.search_time = stopwatch(ctx.dates, 3);
    {
        std::string start = ctx.driver.start_directory;
        change_dir_and_drive(p, start.data());
    }
}

// Paths on standard output, messages on standard error, no key waits. Only
// directories count here: drive headers are not printed. The exit code.
int end_with_printed_paths(Context& ctx, const SearchRecorder& recorder) {
    if (print_results(ctx) == 0) {
        console_format(ctx.platform, "No directories found.\n");
        return 1;
    }
    if (recorder.list_full) report_list_full(ctx);
    return 0;
}

// Whether the search found something to list. Where drive headers do not count
// as found (the host), a list of headers alone is nothing found.
bool found_something(Context& ctx) {
    bool found = ctx.list.count() != 0;
    if (found && ctx.platform.profile.nothing_found_without_directories) {
        found = false;
        for (std::size_t i = 0; i < ctx.list.count() && !found; ++i) found = ctx.list[i].path_length > 2;
    }
    return found;
}

}  // namespace

int run_program(Platform& platform, const std::vector<std::string>& command_line) {
    auto owned = std::make_unique<Context>(platform);
    Context& ctx = *owned;
    Platform& p = platform;
    const bool screen_form = p.console->output_is_screen();

    std::vector<std::string> arguments = command_line;
    CommandWords words;
    if (!read_command_words(ctx, arguments, words, screen_form)) return 2;
    load_settings(ctx, screen_form);

    // No arguments: the usage text.
    if (arguments.size() < 2) {
        console_format(p, "%s", usage_text);
        return 0;
    }
    if (!dos_version_usable(p)) {
        console_format(p, "Dos version must be 3.1 or greater");
        return 0;
    }
    std::vector<std::string> path_warnings;
    const bool prompted = read_arguments(ctx, arguments, words, path_warnings);
    note_start_state(ctx);
    read_options(ctx, path_warnings);
    choose_search_drives(ctx);

    SearchRecorder recorder(ctx.spec, p.profile, ctx.list, ctx.screen);
    recorder.show_progress = screen_form;
    // Every end from here on puts the user's screen back; the handler reaches
    // ctx, so it is disarmed should this run be left without ending.
    std::optional<ScopedExitHandler> restore_screen;
    if (screen_form) {
        prepare_screen(ctx, recorder.progress);
        restore_screen.emplace(*p.lifetime, [&ctx] { exit_handler(ctx); });
    }
    search_timed(ctx, recorder, screen_form);

    if (!screen_form) return end_with_printed_paths(ctx, recorder);

    // Nothing typed at the prompt or meanwhile is a key of the list.
    if (prompted && p.keyboard) p.keyboard->discard_input();
    // Nothing found ends the program with code 1.
    if (!found_something(ctx)) {
        ctx.nothing_found = true;
        p.lifetime->end_program(1);
    }
    if (recorder.list_full) {
        // Said before the list covers the console, and waited for so it is read.
        report_list_full(ctx);
        console_format(p, "Press any key to continue...\n");
        wait_for_key(p);
    }
    // The list, until the user leaves it. A picker left without a pick tells
    // its caller so.
    run_browser(ctx);
    p.lifetime->end_program(ctx.pick.on && ctx.browser.exit != BrowserExit::WentThere ? 1 : 0);
    return 0;  // not reached: the end above runs the exit handler and throws ProgramEnded
}

}  // namespace kav
