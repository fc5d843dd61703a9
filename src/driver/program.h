// The program's entry: runs kav on a platform with the given arguments (entry 0
// is the program name) and returns the exit code.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace kav {

int run_program(Platform& platform, const std::vector<std::string>& arguments);

}  // namespace kav
