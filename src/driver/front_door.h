// The words a user of any command-line tool tries first. On the host they are
// answered at once, before the settings file or a drive is looked at.
#pragma once

#include <string>
#include <vector>

namespace kav {

// "PROGRAM VERSION (built YYYY-MM-DD)" with a line end.
std::string version_line(const char* program);

// `--help`, `-h` or `--version` as the only argument (entry 0 is the program
// name): true, with the text to print on standard output; false for every other
// command line, which is then the search's.
bool front_door_answer(const std::vector<std::string>& arguments, std::string& answer);

}  // namespace kav
