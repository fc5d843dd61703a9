// What running another program needs of the program's state: the platform, the
// screen it hands over and takes back, the settings, and the swap's own record.
// The browser's state builds on it, and the whole program's on that, so each
// layer reaches only what lies below it.
#pragma once

#include <cstdint>

#include "config/companion_config.h"
#include "launch/launch_state.h"
#include "platform/platform.h"
#include "screen/screen.h"

namespace kav {

struct LaunchContext {
    explicit LaunchContext(Platform& p) : platform(p) { screen.platform = &p; }
    LaunchContext(const LaunchContext&) = delete;
    LaunchContext& operator=(const LaunchContext&) = delete;

    Platform& platform;
    Screen screen;
    CompanionConfig config;
    uint16_t swap_method_flags = 0;
    LaunchState launch;
};

}  // namespace kav
