/*
 * Handles command-line words before the option parser reads them. take_command_words takes the
 * long and single flags it knows into CommandWords, rejects unknown long options and records where
 * "--" ended the options. read_paths_among_options is only for a profile with host_command_words.
 * It marks which words are read as names rather than options and warns where a word is both a
 * valid option and a directory.
 */
#include "driver/command_words.h"

#include <string_view>

#include "driver/context.h"
#include "driver/drives.h"
#include "driver/options.h"
#include "platform/path_text.h"

namespace kav {

std::string take_command_words(std::vector<std::string>& table, CommandWords& words) {
    std::vector<std::string> kept;
    kept.reserve(table.size());
    bool arguments_only = false;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const std::string& word = table[i];
        // Word 0 is always kept. After "--" every word is kept as it stands, even one that looks
        // like a flag.
        if (i == 0 || arguments_only) {
            kept.push_back(word);
            continue;
        }
        if (word == "--") {
            arguments_only = true;
            // The index is into kept, after removals. For "kav -v -- -x", kept is [kav, -x] and
            // the boundary is 1.
            words.arguments_only_from = kept.size();
            continue;
        }
        if (word == "-v" || word == "--verbose") {
            words.verbose = true;
            continue;
        }
        if (word == "-0" || word == "--print0") {
            words.print0 = true;
            continue;
        }
        if (word == "-p" || word == "--pick") {
            words.pick = true;
            continue;
        }
        if (word == "--allow-delete") {
            words.allow_delete = true;
            continue;
        }
        // Any other word starting with "--" and longer than two is rejected, except --help and
        // --version, which pass on. Words with a single dash pass through untouched.
        if (word.size() > 2 && word.compare(0, 2, "--") == 0 && word != "--help" && word != "--version")
            return "kav: unknown option " + path_as_line(word) + " (kav --help lists the options; -- ends them)";
        kept.push_back(word);
    }
    // Without "--" the boundary lies past the end, so every kept word may still be read as an
    // option.
    if (!arguments_only) words.arguments_only_from = kept.size();
    table = std::move(kept);
    return {};
}

namespace {

bool is_option_letter(char c) {
    return std::string_view("245GgLlZz=Ww@!~").find(c) != std::string_view::npos;
}

bool has_wildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

// The drive-form path of a directory that `argument` names on one of `drives`,
// or "".
std::string directory_named(Disk& disk, const std::string& drives, const std::string& argument) {
    // A word with * or ? is never taken as a directory.
    if (has_wildcard(argument)) return {};
    for (char letter : drives) {
        std::string path(1, letter);
        path += ':';
        path += argument;
        int attributes = 0;
        // The first drive, in the listed order, on which letter:argument exists as a directory
        // decides the path.
        if (disk.get_attributes(path.c_str(), attributes) == 0 && (attributes & ATTR_DIRECTORY) != 0) return path;
    }
    return {};
}

}  // namespace

std::vector<std::string> read_paths_among_options(Context& ctx, std::size_t arguments_only_from) {
    Platform& p = ctx.platform;
    const std::vector<std::string>& table = ctx.driver.argument_table;
    std::vector<bool>& names = ctx.driver.read_as_name;
    // Resized to match the table and reset on each call. Every word at or past the boundary is
    // then read as a name.
    names.assign(table.size(), false);
    for (std::size_t i = arguments_only_from; i < table.size(); ++i) names[i] = true;
    std::vector<std::string> warnings;
    if (!p.profile.host_command_words) return warnings;

    std::string drives;
    bool drives_listed = false;
    for (std::size_t i = 1; i < table.size() && i < arguments_only_from; ++i) {
        const std::string& a = table[i];
        // Words too short or not in option form are left as they are.
        if (a.size() < 2 || !is_option_argument(a, p.profile.slash_starts_paths)) continue;
        // An option-form word whose letter is neither a known option nor '?' cannot be an option,
        // so it is read as a name.
        if (!is_option_letter(a[1]) && a[1] != '?') {
            names[i] = true;
            continue;
        }
        // The drive list is built once and only when some word needs it.
        if (!drives_listed) {
            list_selectable_drives(*p.disk, 'A', drives);
            drives_listed = true;
        }
        const std::string directory = directory_named(*p.disk, drives, a);
        if (directory.empty()) continue;
        names[i] = true;
        // A genuine collision: the option reading is well formed too.
        if (a[1] != '@' && option_warnings({table[0], a}, p.profile.slash_starts_paths).empty())
            warnings.push_back("kav: warning: " + path_as_line(a) + " names the directory " +
                               path_as_line(p.disk->display_path(directory)) +
                               " and is searched as it, not read as the option " + path_as_line(a));
    }
    return warnings;
}

}  // namespace kav
