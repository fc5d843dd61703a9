/*
 * Finds and loads the settings file. find_config_file lists candidate directories: the current
 * one, then each PATH entry, then the extras. find_config_file_in returns the first of them that
 * holds the file as a plain file. load_companion_config opens that file once and copies as many
 * bytes as were read over the built-in record. It checks both magic fields only when a full record
 * arrived. swap_method_flags_of turns the swap letters into bit flags.
 */
#include "config/config_loader.h"

#include <array>
#include <cstring>

#include "screen/console_format.h"
#include "platform/path_text.h"
#include "screen/strings.h"

namespace kav {

namespace {

// sizeof counts the NUL, so 11 bytes are compared, the whole MAGIC_WIDTH. A field whose text is
// followed by anything but a NUL fails.
const char magic_text[] = "MOL-CONFIG";  // with its NUL: the 11 bytes of each magic field

bool magic_ok(const CompanionConfig& config, std::size_t offset) {
    return std::memcmp(&config.bytes[offset], magic_text, sizeof magic_text) == 0;
}

void corrupt(Platform& platform, const std::string& shown) {
    console_format(platform, "MOL Config file %s is corrupt.\n", shown);
    console_format(platform, "Please delete and re-run the VIDUZA program.\n");
    // Called after both messages, so the user sees why the program stops.
    platform.lifetime->end_program(1);
}

bool is_plain_file(Platform& platform, const std::string& path) {
    int attributes = 0;
    // A path that exists but is a directory or a volume label does not count as the file.
    return platform.disk->get_attributes(path.c_str(), attributes) == 0 &&
           (attributes & (ATTR_DIRECTORY | ATTR_VOLUME)) == 0;
}

std::string in_directory(const Platform& platform, const std::string& directory) {
    std::string path = directory;
    const char last = path.empty() ? '\0' : path.back();
    // A separator is added unless the directory already ends in one or in ':'. Where the separator
    // is a backslash, "C:\DOS" gives "C:\DOS\MOL.CFG" and "C:" gives "C:MOL.CFG".
    if (!path.empty() && last != platform.profile.separator && last != ':') path += platform.profile.separator;
    return path + config_file_name;
}

}  // namespace

void load_companion_config(Platform& platform, CompanionConfig& config, const std::string& path) {
    Disk& disk = *platform.disk;
    // The path as one line (inert where a terminal shows it: a directory name
    // may hold control characters).
    const std::string shown = path_as_line(platform.profile, disk.display_path(path));
    // Opened once: what the platform judged is what is read.
    std::string distrust;
    int handle = -1;
    if (disk.open_settings_file(path.c_str(), handle, distrust) != 0) {
        // A file the platform refused yields a message and a return with the built-in record
        // intact. Only a plain open failure ends the program.
        if (!distrust.empty()) {
            console_format(platform, "MOL Config file %s is not used: %s\n", shown, distrust);
            console_format(platform, "Using internal defaults.\n");
            return;
        }
        console_format(platform, "Unable to open MOL Config file %s\n", shown);
        platform.lifetime->end_program(1);
    }
    std::array<uint8_t, CompanionConfig::SIZE> buffer{};
    std::size_t done = 0;
    const int error = disk.read(handle, buffer.data(), buffer.size(), done);
    disk.close(handle);
    // Clamped so that the copy below never reads past the buffer if the disk reports more than was
    // asked for.
    if (done > buffer.size()) done = buffer.size();
    // What was read replaces the start of the record, even when the read stopped short.
    std::memcpy(config.bytes.data(), buffer.data(), done);
    // A short or failed read keeps its overlay and skips the magic check. A 600-byte file replaces
    // bytes 0 to 599 and leaves the built-in trailer at 1189.
    if (error != 0 || done < CompanionConfig::SIZE) return;
    if (!magic_ok(config, CompanionConfig::MAGIC) || !magic_ok(config, CompanionConfig::TRAILER_MAGIC))
        corrupt(platform, shown);
}

uint16_t swap_method_flags_of(const CompanionConfig& config) {
    uint16_t flags = 0;
    const uint8_t* methods = &config.bytes[CompanionConfig::SWAP_METHODS];
    // Only the first three of the five bytes count. Letters other than E, X and D add nothing, and
    // a repeated letter sets the same bit again. The built-in "XED" gives 02h | 01h | 04h | 10h =
    // 17h.
    for (int i = 0; i < 3; ++i) {
        switch (methods[i]) {
        case 'E': flags |= SWAP_EMS; break;
        case 'X': flags |= SWAP_XMS; break;
        case 'D': flags |= SWAP_FILE; break;
        default: break;
        }
    }
    if (methods[0] == 'X') flags |= SWAP_XMS_FIRST;
    return flags;
}

std::string find_config_file_in(Platform& platform, const std::vector<std::string>& directories) {
    for (const std::string& directory : directories) {
        if (directory.empty()) continue;
        const std::string candidate = in_directory(platform, directory);
        if (is_plain_file(platform, candidate)) return candidate;
    }
    return {};
}

std::string find_config_file(Platform& platform, const std::vector<std::string>& extra_directories) {
    std::vector<std::string> directories;
    Disk& disk = *platform.disk;
    std::string current;
    const int drive = disk.current_drive();
    // The current directory; on the host it may lie on no drive.
    if (std::string outside = disk.outside_directory(); !outside.empty()) {
        directories.push_back(outside);
    } else if (disk.get_current_dir(0, current) == 0) {
        // The letter counts from 'A' for drive 0, so drive 2 and current "DOS" give "C:" +
        // separator + "DOS".
        std::string here(1, static_cast<char>('A' + drive));
        here += ':';
        here += platform.profile.separator;
        here += current;
        directories.push_back(here);
    }
    if (platform.environment != nullptr) {
        if (const char* path = platform.environment->get("PATH")) {
            const char separator = platform.profile.path_list_separator;
            std::string entry;
            // Splits PATH at the profile's list separator. Empty entries from doubled or trailing
            // separators are dropped, so "A;;B;" yields "A" and "B".
            for (const char* p = path;; ++p) {
                if (*p == separator || *p == '\0') {
                    if (!entry.empty()) directories.push_back(entry);
                    entry.clear();
                    if (*p == '\0') break;
                } else {
                    entry += *p;
                }
            }
        }
    }
    // The extra directories come last, so a file in the current directory or on PATH wins over
    // them.
    directories.insert(directories.end(), extra_directories.begin(), extra_directories.end());
    return find_config_file_in(platform, directories);
}

}  // namespace kav
