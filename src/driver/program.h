// The program's entry: runs kav on a platform with the given arguments (entry 0
// is the program name) and returns the exit code.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace kav {

// The usage text shown for a command line without arguments.
extern const char* const usage_text;

int run_program(Platform& platform, const std::vector<std::string>& arguments);

}  // namespace kav
