// The host's own words on the command line, beside the program's "/" options:
// -v/--verbose, -0/--print0, -p/--pick, --allow-delete and "--", after which
// every word is an argument;
// and the one-step "/" arguments that are paths rather than options.
#pragma once

#include <string>
#include <vector>

namespace kav {

struct Context;

struct CommandWords {
    bool verbose = false;  // -v, --verbose: the drive messages too
    bool print0 = false;   // -0, --print0: each path ends in NUL, bytes as they are
    // -p, --pick: the list is drawn on the terminal whatever standard output is,
    // and G or Enter prints the highlighted directory there for the caller.
    bool pick = false;
    bool allow_delete = false;  // --allow-delete: Del deletes in the picker too
    // Index into the remaining table from which no word is an option ("--"
    // stood before it); the table's size when there was none.
    std::size_t arguments_only_from = 0;
};

// Takes the host's words out of `table` (entry 0 is the program's name). Returns
// "" or, for a --word that is none of them, the error that names it. --help,
// -h and --version answer only alone (before this is reached); beside other
// words they stay names, as they always were.
std::string take_command_words(std::vector<std::string>& table, CommandWords& words);

// Marks in ctx.driver.read_as_name the arguments that look like options but
// are start arguments: every word after "--", and on the host an argument of
// one step after "/" (/home, '/t*') whose letter begins no option of the
// program, or that names a directory on one of the drives (/lib). Returns a
// warning for each such directory that also reads as a well-formed option,
// naming both readings.
std::vector<std::string> read_paths_among_options(Context& ctx, std::size_t arguments_only_from);

}  // namespace kav
