#include "platform/host/host_platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "platform/host/process/host_process.h"
#include "platform/host/terminal/terminal.h"
#include "platform/host/walk/tree_remover.h"
#include "platform/path_text.h"

namespace kav {

namespace {

// A standard descriptor the caller closed would be handed out by the next
// open, and results or messages would go into that file. Each is given
// /dev/null instead; standard output read-only, so writing the results fails
// and is reported rather than lost in silence.
void occupy_closed_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        const int null = ::open("/dev/null", (fd == 2 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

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
    p.paths_in_host_form = true;
    p.name_max = 255;
    p.path_max = 4095;
    p.list_capacity = 4000000;
    p.max_depth = std::numeric_limits<int>::max();  // every level is searched
    p.list_file_name = "KAV.LST";
    p.line_end = "\n";
    p.path_list_separator = ':';
    p.slash_starts_paths = true;
    p.relative_start_arguments = true;
    p.settings_in_user_folder = true;
    p.key_waits_need_input_device = true;
    p.processor_prompt = nullptr;  // zsh would read PROMPT as its own
    p.warns_about_option_values = true;
    p.prompted_line_edited = true;
    p.list_file_tried_before_asking = true;
    p.paths_quoted_as_lines = true;
    p.key_wait_polls = false;
    p.host_command_words = true;
    p.drive_messages_on_request = true;
    p.nothing_found_without_directories = true;
    p.list_starts_on_first_directory = true;
    p.sort_keeps_highlighted_entry = true;
    p.list_paths_keep_their_end = true;
    p.no_color_is_mono = true;
    p.host_key_texts = true;
    p.warns_deleting_current_directory = true;
    p.list_file_headers_only_in_path_order = true;
    p.list_filter = true;
    return p;
}

bool host_drive_map(DriveMap& map, std::string& error) {
    if (const char* setting = std::getenv("KAV_DRIVES")) {
        std::vector<HostDrive> drives;
        std::string bad;
        if (!parse_drive_setting(setting, drives, bad)) {
            error = "kav: KAV_DRIVES: \"" + path_as_line(bad) +
                    "\" is not a drive letter, '=' and an absolute directory (C=/,D=/mnt/data); nothing searched.\n";
            return false;
        }
        for (const HostDrive& d : drives) {
            struct stat st;
            const int err = ::stat(d.root.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
            if (err != 0) {
                error = std::string("kav: KAV_DRIVES: ") + d.letter + "=" + path_as_line(d.root) + ": " +
                        std::strerror(err) + "; nothing searched.\n";
                return false;
            }
        }
        // Only an empty setting gives no drive: the mount table's.
        if (!drives.empty()) {
            map = DriveMap(std::move(drives));
            return true;
        }
    }
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    if (in) text << in.rdbuf();
    map = DriveMap(drives_from_mounts(parse_mountinfo(text.str())));
    return true;
}

HostPlatform::HostPlatform(bool pick) {
    occupy_closed_standard_descriptors();
    DriveMap drives;
    std::string drive_error;
    if (!host_drive_map(drives, drive_error)) {
        (void)!::write(2, drive_error.data(), drive_error.size());
        drives_refused_ = true;
        return;
    }
    disk_ = std::make_unique<HostDisk>(std::move(drives), current_directory());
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

    if (console_.output_is_screen() || pick) {
        std::string error;
        terminal_ = HostTerminal::open(error);
        if (terminal_) {
            platform_.display = terminal_.get();
            platform_.keyboard = terminal_.get();
            console_.set_before_message([this] { return terminal_->clear_status_line(); });
            if (pick) {
                // The caller reads standard output: the messages go where the list is.
                message_tty_ = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
                console_.pick_on(message_tty_ >= 0 ? message_tty_ : 2);
            }
            // The mouse only when asked for: reporting it takes the terminal's
            // own selection of text away.
            const char* mouse = std::getenv("KAV_MOUSE");
            platform_.profile.mouse = mouse != nullptr && std::strcmp(mouse, "1") == 0;
            terminal_->report_mouse(platform_.profile.mouse);
        } else {
            // No usable terminal: say why and end before anything is drawn,
            // rather than show a broken list.
            if (!error.empty()) {
                error += pick ? "\nkav: --pick draws its list on the terminal; without one there is nothing to pick from.\n"
                              : "\nkav: redirect the output (kav ... | cat) to get the paths as lines.\n";
                (void)!::write(2, error.data(), error.size());
            }
            console_.set_screen(false);
            terminal_unusable_ = true;
        }
    }
    // Launched programs get the terminal while they run.
    process_ = std::make_unique<HostProcessRunner>(terminal_.get());
    platform_.process = process_.get();
    lifetime_->set_release_screen([this] {
        if (terminal_) terminal_->close();
    });
}

HostPlatform::~HostPlatform() {
    console_.flush();
    if (terminal_) terminal_->close();
    if (message_tty_ >= 0) ::close(message_tty_);
}

}  // namespace kav
