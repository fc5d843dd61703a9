#include "platform/host/host_platform.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/host/host_process.h"
#include "platform/host/host_process.h"
#include "platform/host/terminal.h"
#include "platform/host/tree_remover.h"

namespace kav {

namespace {

std::string current_directory() {
    char buf[PATH_MAX];
    if (::getcwd(buf, sizeof buf)) return buf;
    return "/";
}

}  // namespace

Profile host_profile() {
    Profile p;
    p.separator = '/';
    p.upper_case_names = false;
    p.dos_name_limits = false;
    p.text_names = true;
    p.host_paths = true;
    p.name_max = 255;
    p.path_max = 4095;
    p.list_capacity = 4000000;
    p.max_depth = 255;
    p.list_file_name = "KAV.LST";
    p.line_end = "\n";
    return p;
}

DriveMap host_drive_map() {
    if (const char* setting = std::getenv("KAV_DRIVES")) {
        std::vector<HostDrive> drives = parse_drive_setting(setting, current_directory());
        if (!drives.empty()) return DriveMap(std::move(drives));
    }
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    if (in) text << in.rdbuf();
    return DriveMap(drives_from_mounts(parse_mountinfo(text.str())));
}

HostPlatform::HostPlatform() {
    HostLifetime::clear_exit_directory_file();
    disk_ = std::make_unique<HostDisk>(host_drive_map(), current_directory());
    lifetime_ = std::make_unique<HostLifetime>(&console_, disk_.get());
    walker_ = std::make_unique<HostTreeWalker>(*disk_);
    HostDisk* disk = disk_.get();
    remover_ = std::make_unique<HostTreeRemover>([disk](const std::string& drive_form) {
        HostPathInfo info;
        return disk->resolve(drive_form.c_str(), info) ? info.host : std::string();
    });

    platform_.profile = host_profile();
    platform_.disk = disk_.get();
    platform_.console = &console_;
    platform_.environment = &environment_;
    platform_.clock = &clock_;
    platform_.lifetime = lifetime_.get();
    platform_.tree_walker = walker_.get();
    platform_.tree_remover = remover_.get();

    if (console_.output_is_screen()) {
        std::string error;
        terminal_ = HostTerminal::open(error);
        if (terminal_) {
            platform_.video = terminal_.get();
            platform_.keyboard = terminal_.get();
        } else {
            // No usable terminal: say why and end before anything is drawn,
            // rather than show a broken list.
            if (!error.empty()) {
                error += "\nkav: redirect the output (kav ... | cat) to get the paths as lines.\n";
                (void)!::write(2, error.data(), error.size());
            }
            console_.set_screen(false);
            terminal_unusable_ = true;
        }
    }
    // Launched programs get the terminal while they run.
    process_ = std::make_unique<HostProcessRunner>(terminal_.get());
    platform_.host_process = process_.get();
}

HostPlatform::~HostPlatform() {
    console_.flush();
    if (terminal_) terminal_->close();
}

}  // namespace kav
