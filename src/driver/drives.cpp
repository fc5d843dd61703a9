/*
 * Probes the disk for drives and chooses the list of drives a search without a drive letter goes
 * over. The probes count removable drives from A, leave out CD-ROM drives, sort drives by their
 * device attribute bits, and test which drives can be made current. choose_drives combines the
 * settings, the drive arguments, a list already in drive_list and these probes, prints its
 * messages through say, and leaves the list upper-case without duplicates. list_selectable_drives
 * changes the current drive while it probes and puts it back. remove_excluded_drives is a separate
 * later step on the chosen list.
 */
#include "driver/drives.h"

#include <cctype>

#include "driver/context.h"
#include "screen/console_format.h"
#include "platform/path_text.h"
#include "screen/strings.h"

namespace kav {

namespace {

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

constexpr uint16_t REMOTE_BIT = 0x1000;
constexpr uint16_t SUBSTITUTED_BIT = 0x8000;

}  // namespace

// Drives are numbered from 1 for A here. With A and B removable and C fixed, the count is 2.
int count_removable_drives(Disk& disk) {
    int count = 0;
    for (int drive = 1; drive <= 26; ++drive) {
        if (disk.is_removable(drive) != 0) break;  // fixed, or an error
        ++count;
    }
    return count;
}

// cdrom_drive_check takes 0 for A. A drive counts only when the signature matches and the answer
// is non-zero.
int is_cdrom_drive(Disk& disk, char letter) {
    uint16_t answer = 0, signature = 0;
    disk.cdrom_drive_check(upper(letter) - 'A', answer, signature);
    return signature == 0xADAD && answer != 0 ? 1 : 0;
}

// The letters run from `first` up to Z: after Z the character leaves the range and the loop ends.
// When both attribute bits are set, the remote bit wins and the drive counts as network.
void classify_drives(Disk& disk, char first, std::string& local, std::string& network,
                     std::string& substituted) {
    local.clear();
    network.clear();
    substituted.clear();
    for (char letter = upper(first); letter >= 'A' && letter <= 'Z'; ++letter) {
        if (is_cdrom_drive(disk, letter)) continue;
        uint16_t attributes = 0;
        if (disk.device_attributes(letter - 'A' + 1, attributes) != 0) continue;
        if (attributes & REMOTE_BIT)
            network += letter;
        else if (!(attributes & SUBSTITUTED_BIT))
            local += letter;
        else
            substituted += letter;
    }
}

// A drive counts only when, after select_drive, it reads back as current. If selecting it fails,
// the previous drive stays current and does not match, so the letter is not added. Drives are
// 0-based here, unlike device_attributes.
void list_selectable_drives(Disk& disk, char first, std::string& list) {
    list.clear();
    const int remembered = disk.current_drive();
    for (char letter = upper(first); letter >= 'A' && letter <= 'Z'; ++letter) {
        if (is_cdrom_drive(disk, letter)) continue;
        const int drive = letter - 'A';
        disk.select_drive(drive);
        if (disk.current_drive() == drive) list += letter;
    }
    disk.select_drive(remembered);
}

// Probes from A, including removable drives. Example: named "CQ" with drives "ACD" gives "kav:
// warning: Q: is not a drive here; the drives are A: C: D:".
std::string unknown_drives_warning(Disk& disk, const std::string& named) {
    if (named.empty()) return {};
    std::string drives;
    list_selectable_drives(disk, 'A', drives);
    std::string unknown;
    for (char c : named)
        if (drives.find(c) == std::string::npos) unknown += c;
    if (unknown.empty()) return {};
    const auto as_drives = [](const std::string& letters) {
        std::string text;
        for (char c : letters) text += std::string(text.empty() ? "" : " ") + c + ':';
        return text;
    };
    return "kav: warning: " + as_drives(unknown) + (unknown.size() == 1 ? " is not a drive" : " are not drives") +
           " here; the drives are " + as_drives(drives);
}

// Example: list "CD" and letters "dE1" give "CDE".
void add_drive_letters(std::string& list, const std::string& letters) {
    for (char c : letters) {
        const char letter = upper(c);
        if (letter < 'A' || letter > 'Z') continue;  // not a drive
        if (list.find(letter) == std::string::npos) list += letter;
    }
}

namespace {

// A drive message. Where they are progress (the host), only when asked for.
template <class... Args>
void say(Context& ctx, const char* format, Args... args) {
    // On a profile whose drive messages are progress, they are printed only with -v.
    if (ctx.platform.profile.drive_messages_on_request && !ctx.driver.verbose) return;
    console_format(ctx.platform, format, args...);
}

}  // namespace

// The cases are tried in order. If the settings ask for the current drive only, the list is just
// the start drive and drive_arguments are not used here. Otherwise drive arguments replace the
// list, then a non-empty existing list is kept, and only an empty list starts the probe.
void choose_drives(Context& ctx, const std::string& drive_arguments) {
    Platform& p = ctx.platform;
    Disk& disk = *p.disk;
    const char start_drive = ctx.driver.start_directory.empty() ? 'C' : ctx.driver.start_directory[0];
    std::string network;
    const char* message = nullptr;

    if (ctx.config.current_drive_only() != 0) {
        ctx.driver.drive_list.assign(1, start_drive);
        message = "Search Drive %s and any user specified drives\n";
    } else {
        if (!drive_arguments.empty()) {
            // Any drive argument drops a list taken from MQ.
            ctx.driver.drive_list.clear();
            add_drive_letters(ctx.driver.drive_list, drive_arguments);
        }
        if (!ctx.driver.drive_list.empty()) {
            message = "Searching only drive(s) %s\n";
        } else {
            int removable = count_removable_drives(disk);
            // At least two drives are skipped, so the probe never starts before C: three removable
            // drives make it start at D.
            if (removable < 2) removable = 2;
            const char first = static_cast<char>('A' + removable);
            say(ctx, "Searching for local drive(s). ");
            std::string local, substituted, selectable;
            classify_drives(disk, first, local, network, substituted);
            list_selectable_drives(disk, first, selectable);
            if (!selectable.empty()) {
                // What can be made current and is neither local nor substituted
                // is taken as a network drive.
                std::string rest;
                for (char c : selectable)
                    if (local.find(c) == std::string::npos && substituted.find(c) == std::string::npos)
                        rest += c;
                // Once some drive can be made current, the network set is whatever is selectable
                // but neither local nor substituted, replacing what classify_drives found.
                network = rest;
            }
            ctx.driver.drive_list = local;
            message = "Found %s\n";
        }
    }
    // MQ is the environment's text: where a terminal shows it, inertly, whatever it holds.
    say(ctx, message, path_as_line(p.profile, ctx.driver.drive_list).c_str());

    // `network` is filled only by the probe, so when the list came from the settings or arguments
    // this branch reports "None found."
    if (ctx.config.network_drives() != 0 || ctx.spec.network_option) {
        say(ctx, "Searching for network drive(s). ");
        if (!network.empty()) {
            add_drive_letters(ctx.driver.drive_list, network);
            say(ctx, "Found %s.\n", network.c_str());
        } else {
            say(ctx, "None found.\n");
        }
    }
    const std::string excluded = ctx.config.excluded_drives();
    // The excluded drives are only named here; remove_excluded_drives takes them out.
    if (!excluded.empty()) say(ctx, "Excluded drives=[%s]\n", path_as_line(p.profile, excluded).c_str());

    // An empty list, for example when the probe found no local drive, falls back to the start
    // drive, or C when no start directory is known.
    if (ctx.driver.drive_list.empty()) ctx.driver.drive_list.assign(1, start_drive);
    std::string unique;
    // Copying into an empty string through add_drive_letters upper-cases the letters, drops
    // repeats and non-letters, and keeps the order.
    add_drive_letters(unique, ctx.driver.drive_list);
    ctx.driver.drive_list = unique;
}

// Example: list "CDE" with excluded "d" leaves "CE".
void remove_excluded_drives(Context& ctx) {
    const std::string excluded = ctx.config.excluded_drives();
    if (excluded.empty()) return;
    std::string kept;
    for (char c : ctx.driver.drive_list) {
        bool drop = false;
        for (char e : excluded)
            if (upper(e) == upper(c)) drop = true;
        if (!drop) kept += c;
    }
    ctx.driver.drive_list = kept;
}

}  // namespace kav
