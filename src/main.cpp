// kav on the host: wires the Linux platform to the program.
#include <string>
#include <vector>

#include "driver/program.h"
#include "platform/host/host_platform.h"

int main(int argc, char** argv) {
    kav::HostPlatform host;
    // A terminal too small or unknown for the list, or a drive map refused: the
    // reason is already on standard error.
    if (host.terminal_unusable() || host.drives_refused()) return 2;
    std::vector<std::string> arguments(argv, argv + argc);
    const int code = kav::run_program(host.platform(), arguments);
    // A normal return ends like every other end: the exit handlers run first.
    host.lifetime().end_program(code);
}
