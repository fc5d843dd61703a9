// The program's state for one run, and the platform it runs on. Every operation of
// the core reaches the outside and the program-wide values through this object;
// the list and the launcher see only their own layers of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "browser/browser_context.h"

namespace kav {

struct DriverState {
    std::vector<std::string> argument_table;  // entry 0 is the program name
    std::string drive_list;                   // upper-case letters to search
    std::string start_directory;              // drive, colon, separator, path
    std::string config_path;                  // MOL.CFG as found, or empty
    bool list_full_reported = false;
    std::size_t results_looked_at = 0;        // list entries print_results has seen
    std::size_t results_printed = 0;          // directories it printed
    bool stdin_is_device = true;
    // Arguments that look like options but are start arguments (after "--",
    // or a path on the host); shorter than the table where none follow.
    std::vector<bool> read_as_name;
    bool verbose = false;  // the drive messages are said even where they are progress
    bool print0 = false;   // printed paths end in NUL and keep their bytes
};

struct Context : BrowserContext {
    explicit Context(Platform& p) : BrowserContext(p) {}

    DriverState driver;
};

}  // namespace kav
