// The search part of the program driver: start arguments, the search loop over
// start arguments and drives, and the results printed when the output is not a
// screen.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"
#include "search/record.h"

namespace kav {

struct Context;

// A start argument [drive:][dir\]name[.ext] taken apart. On the PC the parts
// are cut to DOS's widths (directory 65, name 8, extension 4 with its dot); on
// the host nothing is cut and names keep their case.
struct StartArgument {
    std::string drive;      // "C:" or empty
    std::string directory;  // as the search starts it: "\" or "\WORK\SRC" (no trailing separator)
    std::string name;       // before the last dot, as typed
    std::string mask;       // NAME.EXT as matched: empty name "*", missing extension ".*"
};

StartArgument split_start_argument(const Profile& profile, std::string_view argument);

// One walk of a start path with record_directory as the visitor: the platform's
// own tree walker when it has one, else the find-first/find-next walker.
// WALK_START_NOT_ENTERED when the start directory cannot be entered.
int search_path(Context& ctx, SearchRecorder& recorder, const std::string& start);

// The search loop over every argument of argument_table.
void run_search(Context& ctx, SearchRecorder& recorder);

// The found directories as the user sees paths, one per line, drive headers
// left out: those recorded since the last call, so that a search not on the
// screen can print each path as it is found. Returns the number of lines
// printed in all.
std::size_t print_results(Context& ctx);

// The message after a search that filled the list.
void report_list_full(Context& ctx);

}  // namespace kav
