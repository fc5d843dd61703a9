// What the launcher keeps for the whole run.
#pragma once

#include <string>

namespace kav {

struct LaunchState {
    std::string command_processor;   // resolved once, empty until needed
    std::string processor_switches;  // from COMSPEC, followed by one blank
};

}  // namespace kav
