/*
 * Turns the start arguments of the command line into tree walks and prints the directories found
 * when the output is not a screen. run_search goes through argument_table and skips options. It
 * gathers drive arguments into drive_list and hands each start argument to search_start_argument.
 * That function splits the argument with split_start_argument, sets the mask, then walks either
 * one explicit start path or the same directory on each listed drive. search_path records every
 * directory visited and, when the recorder shows no progress, calls print_results. That function
 * keeps a cursor in the context, so each call prints only the new entries. A full list stops every
 * loop, and report_list_full then says so once.
 */
#include "driver/driver.h"

#include <cctype>

#include "driver/context.h"
#include "driver/drives.h"
#include "driver/options.h"
#include "platform/path_text.h"
#include "screen/strings.h"
#include "screen/console_format.h"
#include "screen/keyboard.h"
#include "search/phonetic.h"
#include "search/walker.h"

namespace kav {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

void upper_case(std::string& text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// Cuts only where the profile keeps DOS widths; on the host every part passes whole.
std::string cut(std::string text, std::size_t width, bool limits) {
    if (limits && text.size() > width) text.resize(width);
    return text;
}

}  // namespace

// Example with DOS widths, separator "\" and upper-case names: "c:work\src\foo.txt" gives drive
// "c:", directory "\work\src", name "foo" and mask "FOO.TXT". The drive's case is left as typed;
// search_start_argument upper-cases it.
StartArgument split_start_argument(const Profile& profile, std::string_view argument) {
    const bool limits = profile.dos_name_limits;
    const char sep = profile.separator;
    std::size_t begin = 0;
    while (begin < argument.size() && argument[begin] == ' ') ++begin;
    std::string text(argument.substr(begin));
    // Leading blanks are skipped first, so the 80 characters count from the first non-blank one.
    if (limits && text.size() > 80) text.resize(80);

    StartArgument result;
    std::size_t pos = 0;
    if (text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':') {
        result.drive = text.substr(0, 2);
        pos = 2;
    }
    std::string rest = text.substr(pos);
    std::string directory;
    // Both separators end the directory whatever the profile uses; they are turned into the
    // profile's separator only below.
    const std::size_t last_sep = rest.find_last_of("\\/");
    if (last_sep != std::string::npos) {
        directory = rest.substr(0, last_sep + 1);
        rest = rest.substr(last_sep + 1);
    }
    // "." and ".." are directory steps, not names.
    if (rest == "." || rest == "..") {
        directory += rest;
        rest.clear();
    }
    for (char& c : directory)
        if (is_separator(c)) c = sep;
    // The cut comes after a trailing "." or ".." was moved into the directory, so those steps
    // count toward the 65 characters.
    directory = cut(directory, 65, limits);

    std::string name = rest, extension;
    // The last dot divides the name: "a.b.c" gives name "a.b" and extension ".c". ".profile" gives
    // an empty name, so the mask becomes "*.profile" while result.name stays empty.
    const std::size_t dot = rest.rfind('.');
    if (dot != std::string::npos) {
        name = rest.substr(0, dot);
        extension = rest.substr(dot);
    }
    name = cut(name, 8, limits);
    // The width of 4 includes the dot, so ".html" is cut to ".htm".
    extension = cut(extension, 4, limits);
    result.name = name;

    if (name.empty()) name = "*";
    // A name without an extension matches any extension: "foo" gives the mask "foo.*".
    if (extension.empty() || extension[0] != '.') extension = ".*";
    result.mask = name + extension;
    if (profile.upper_case_names) upper_case(result.mask);

    // Relative directories count from the root; only a trailing separator goes.
    if (!directory.empty() && directory[0] != sep) directory.insert(directory.begin(), sep);
    if (directory.empty()) directory.assign(1, sep);
    if (directory.size() > 1 && directory.back() == sep) directory.pop_back();
    result.directory = directory;
    return result;
}

// Both branches stop once the list is full. The platform walker's visitor returns nothing, so it
// has to check list_full itself, while the plain walker stops on record_directory's false result.
int search_path(Context& ctx, SearchRecorder& recorder, const std::string& start) {
    Platform& p = ctx.platform;
    if (p.tree_walker) {
        // The platform's walker tests names itself (on several threads) so that
        // only candidates cost a look at their dates and attributes; the visitor
        // then applies every test in the same pre-order as the plain walk.
        const SearchSpec spec = ctx.spec;
        const Profile profile = p.profile;
        // spec and profile are captured by value because the platform walker calls this test on
        // several threads.
        auto wanted = [spec, profile](std::string_view name) { return name_wanted(spec, profile, name); };
        auto visit = [&](const FindData& found, const std::string& path) {
            if (recorder.list_full) return;  // nothing more fits
            // record_directory takes a mutable record, and `found` is const here, so a copy is
            // handed over.
            FindData record = found;
            record_directory(recorder, record, path);
            // Printing after every record lets piped output show each path as soon as it is found.
            if (!recorder.show_progress) print_results(ctx);
        };
        return p.tree_walker->walk(start, p.profile.max_depth, wanted, visit);
    }
    DirVisitor visitor = [&](FindData& record, const std::string& path) {
        const bool more = record_directory(recorder, record, path);
        if (!recorder.show_progress) print_results(ctx);
        return more;
    };
    return walk_tree(p, start, visitor);
}

namespace {

// On the host a start directory whose first step is "." or ".." (./build, ..,
// ../*test*) counts from the current directory instead of the drive's root.
bool counts_from_here(const Profile& profile, std::string_view argument) {
    // Only the first step counts: "./build" and ".." qualify, while "src/./x" does not.
    if (!profile.relative_start_arguments) return false;
    while (!argument.empty() && argument.front() == ' ') argument.remove_prefix(1);
    const std::string_view first = argument.substr(0, argument.find_first_of("\\/"));
    return first == "." || first == "..";
}

// The start path of such an argument: the current drive and directory with the
// argument's directory steps applied, "." and ".." resolved so that the paths
// found show none of them.
std::string start_from_here(const std::string& current, char sep, const std::string& directory) {
    // Example with separator "/": current "C:/home/user" and directory "/../src"
    // (split_start_argument adds the leading separator) give the steps home and user, then ".."
    // drops user and src is added, so the result is "C:/home/src". A ".." at the root is ignored,
    // and no steps at all give "C:/".
    std::vector<std::string> steps;
    auto add_steps = [&](const std::string& text) {
        std::size_t i = 0;
        // Using "<=" lets the last step, which has no separator after it, be read; setting i to
        // end + 1 past the text ends the loop.
        while (i <= text.size()) {
            std::size_t end = text.find(sep, i);
            if (end == std::string::npos) end = text.size();
            const std::string step = text.substr(i, end - i);
            if (step == "..") {
                if (!steps.empty()) steps.pop_back();
            } else if (!step.empty() && step != ".") {
                steps.push_back(step);
            }
            i = end + 1;
        }
    };
    add_steps(current.size() > 2 ? current.substr(2) : std::string());
    add_steps(directory);
    std::string start = current.substr(0, 2);
    for (const std::string& step : steps) start += sep + step;
    if (steps.empty()) start += sep;
    return start;
}

void search_start_argument(Context& ctx, SearchRecorder& recorder, const std::string& argument,
                           bool screen_form) {
    Platform& p = ctx.platform;
    // The mask and the phonetic key are stored in ctx.spec before any walk, because the walk's
    // tests read them from there.
    const StartArgument a = split_start_argument(p.profile, argument);
    ctx.spec.mask = a.mask;
    if (ctx.spec.fuzzy) phonetic_key(a.name, ctx.spec.fuzzy_key, PHONETIC_BUILD, p.profile.text_names);

    const bool from_here = a.drive.empty() && counts_from_here(p.profile, argument) &&
                           ctx.driver.start_directory.size() >= 2;
    if (!a.drive.empty() || from_here) {
        std::string start = from_here ? start_from_here(ctx.driver.start_directory, p.profile.separator, a.directory)
                                      : a.drive + a.directory;
        // A typed drive such as "c:" keeps its case through split_start_argument, so it is
        // upper-cased here.
        start[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(start[0])));
        // Only an explicit start path reports a directory that cannot be entered; the drive loop
        // below skips such starts silently.
        if (search_path(ctx, recorder, start) == WALK_START_NOT_ENTERED) {
            const std::string shown = path_as_line(p.profile, p.disk->display_path(start));
            console_format(p, "\nInvalid starting directory [%s]\n", shown.c_str());
            // Printing, nothing waits for a key, so none is asked for.
            if (screen_form) {
                console_format(p, "Press any key to resume execution\n");
                present_screen(p);
                if (p.keyboard) p.keyboard->read_key();
            }
        }
        return;
    }
    const std::string drives = ctx.driver.drive_list;
    for (char letter : drives) {
        std::string saved;
        // get_current_dir numbers drives from 1 for A. The current directory of the drive is read
        // before the walk and put back afterwards; when it could not be read, nothing is restored.
        const bool have_saved = p.disk->get_current_dir(letter - 'A' + 1, saved) == 0;
        std::string start(1, letter);
        start += ':';
        start += a.directory;
        search_path(ctx, recorder, start);  // a start that cannot be entered is skipped
        if (have_saved) {
            std::string root(1, letter);
            root += ':';
            root += p.profile.separator;
            // `saved` is joined after the root separator, forming for example "D:" + "\" + saved.
            root += saved;
            p.disk->change_dir(root.c_str());
        }
        if (recorder.list_full) return;
    }
}

}  // namespace

// Example: "C: D: foo E: bar" searches foo on C and D, then bar on E only. The first drive
// argument also replaces the list that choose_drives made, because `adding` starts false.
void run_search(Context& ctx, SearchRecorder& recorder) {
    const bool screen_form = recorder.show_progress;
    auto& table = ctx.driver.argument_table;
    const char start_drive = ctx.driver.start_directory.empty() ? 'C' : ctx.driver.start_directory[0];
    // Drive arguments with no start argument between them add up; one after a
    // start argument begins a new list.
    bool adding = false;
    for (std::size_t i = 1; i < table.size(); ++i) {
        std::string argument = table[i];
        // is_option_at honours read_as_name, so a path such as "/home" that was marked as a name
        // gets here as a start argument.
        if (is_option_at(ctx, i)) continue;
        std::string letters;
        if (parse_drive_argument(argument, start_drive, letters)) {
            if (!adding) ctx.driver.drive_list.clear();
            add_drive_letters(ctx.driver.drive_list, letters);
            adding = true;
            continue;
        }
        adding = false;
        search_start_argument(ctx, recorder, argument, screen_form);
        if (recorder.list_full) return;
    }
}

// The loop variable is a reference to results_looked_at, so the position survives between calls
// and each call goes on where the last one stopped. The returned count is the total over all
// calls.
std::size_t print_results(Context& ctx) {
    Platform& p = ctx.platform;
    std::size_t& printed = ctx.driver.results_printed;
    for (std::size_t& i = ctx.driver.results_looked_at; i < ctx.list.count(); ++i) {
        const auto path = ctx.list.path_view(ctx.list[i]);
        // An entry of two characters or fewer is a drive header such as "C:".
        if (path.size() <= 2) continue;  // a drive header
        const std::string shown = p.disk->display_path(std::string(path));
        // NUL ends a path that may hold any other byte: it goes out as it is.
        if (ctx.driver.print0)
            p.console->write_result_line(shown, '\0');
        else
            p.console->write_result_line(path_as_line(p.profile, shown));
        ++printed;
    }
    return printed;
}

// Reports once per run, whatever the number of calls. It counts entries whose path is longer than
// two characters, so drive headers are left out of the number.
void report_list_full(Context& ctx) {
    if (ctx.driver.list_full_reported) return;
    ctx.driver.list_full_reported = true;
    std::size_t directories = 0;
    for (std::size_t i = 0; i < ctx.list.count(); ++i)
        if (ctx.list[i].path_length > 2) ++directories;
    console_format(ctx.platform, "\nList full: showing the first %lu directories found.\n",
                   static_cast<unsigned long>(directories));
}

}  // namespace kav
