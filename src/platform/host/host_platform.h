// The host platform: every host service, wired into one Platform.
#pragma once

#include <memory>
#include <string>

#include "platform/host/disk/drive_map.h"
#include "platform/host/disk/host_disk.h"
#include "platform/host/host_services.h"
#include "platform/host/walk/host_walker.h"
#include "platform/platform.h"

namespace kav {

class HostTerminal;
class HostTreeRemover;
class HostProcessRunner;
class HostProcessRunner;

// The host's limits and conventions.
Profile host_profile();

// The drive letters of this machine: KAV_DRIVES when it gives any, else the
// mount table, else C alone as "/". False with `error` (a message for the user)
// when KAV_DRIVES holds an item that is malformed or whose root is not a
// directory: such a map is refused, never widened.
bool host_drive_map(DriveMap& map, std::string& error);

class HostPlatform {
public:
    // Maps the drives and, when standard output
    // is a terminal, opens the terminal for the full-screen list. A terminal
    // that cannot be used (too small, unknown type) is reported on standard
    // error before anything is drawn, and terminal_unusable() tells the caller
    // to end; with output redirected the results are printed as lines.
    // A picker (`pick`, kav --pick) opens the terminal whatever standard output
    // is: the list is drawn and its messages said on the terminal, and standard
    // output carries only the directory picked.
    explicit HostPlatform(bool pick = false);
    ~HostPlatform();
    HostPlatform(const HostPlatform&) = delete;
    HostPlatform& operator=(const HostPlatform&) = delete;

    Platform& platform() { return platform_; }
    HostDisk& disk() { return *disk_; }
    HostConsole& console() { return console_; }
    HostLifetime& lifetime() { return *lifetime_; }
    bool terminal_unusable() const { return terminal_unusable_; }
    // KAV_DRIVES was refused (the reason is on standard error): nothing may run.
    bool drives_refused() const { return drives_refused_; }

private:
    HostConsole console_;
    HostEnvironment environment_;
    HostClock clock_;
    std::unique_ptr<HostDisk> disk_;
    std::unique_ptr<HostLifetime> lifetime_;
    std::unique_ptr<HostTreeWalker> walker_;
    std::unique_ptr<HostTreeRemover> remover_;
    std::unique_ptr<HostTerminal> terminal_;
    std::unique_ptr<HostProcessRunner> process_;  // launched programs
    Platform platform_;
    bool terminal_unusable_ = false;
    bool drives_refused_ = false;
    int message_tty_ = -1;  // a picker's messages go to the terminal
};

}  // namespace kav
