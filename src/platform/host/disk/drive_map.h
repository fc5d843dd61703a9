// Drive letters on the host: which host directory each letter stands for and what
// kind of drive the program should take it for (local disk, network, substituted,
// CD-ROM). The letters come from KAV_DRIVES when it is set, else from the mount
// table. Everything here is pure text handling, so it is tested on fixed tables.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kav {

enum class DriveKind { local, network, substituted, cdrom };

struct HostDrive {
    char letter = 'C';
    std::string root;  // absolute host directory, no trailing '/' except for "/"
    DriveKind kind = DriveKind::local;
};

// One line of /proc/self/mountinfo, with the escapes (\040 and the like) undone.
struct MountEntry {
    std::string device;       // "major:minor"
    std::string root;         // the mounted tree's path inside its file system
    std::string mount_point;  // where it is mounted
    std::string fs_type;
    std::string source;
};

// Lines that do not have the mountinfo shape are left out.
std::vector<MountEntry> parse_mountinfo(std::string_view text);

// What the program makes of a mount-table entry.
enum class MountClass { not_a_drive, local, network, cdrom };
MountClass classify_mount(const MountEntry& entry);

// The drives of a mount table: C is "/" (always a local drive), then every
// further local disk, network and CD-ROM file system in table order from D on.
// A bind mount of a tree that an earlier drive already shows (same device, root
// inside that drive's root) is a substituted drive. A mount point mounted over
// again takes the later mount's kind and keeps its letter; one covered by a file
// system that is no drive is dropped.
std::vector<HostDrive> drives_from_mounts(const std::vector<MountEntry>& mounts);

// KAV_DRIVES: "C=/,D=/mnt/data". Every item is a letter (either case), '=' and
// an absolute directory; a later setting of a letter replaces an earlier one;
// empty items are skipped. An item of any other form refuses the whole setting
// (a typo must never widen the search): false, with `bad` the first such item.
// A setting that is not empty but holds no item (",", " ") is refused the same
// way, with `bad` the whole setting; only "" gives no drives.
bool parse_drive_setting(std::string_view text, std::vector<HostDrive>& drives, std::string& bad);

// A host path made absolute against `cwd` and cleaned of "", "." and ".."
// components (lexically), with no trailing '/' except for "/" itself.
std::string normalize_host_path(std::string_view path, const std::string& cwd);

class DriveMap {
public:
    DriveMap() = default;
    explicit DriveMap(std::vector<HostDrive> drives);

    // The drive of a letter (either case), or null.
    const HostDrive* drive(char letter) const;
    const std::vector<HostDrive>& drives() const { return drives_; }

    // The host path of a drive's directory given as names below its root joined
    // by '/' ("" is the root).
    static std::string join(const std::string& root, std::string_view relative);

    // The drive whose root contains the absolute host path (the deepest root wins;
    // at equal roots the lowest letter), and the rest of the path below that root.
    // Null when no drive contains it.
    const HostDrive* locate(std::string_view host_path, std::string& relative) const;

private:
    std::vector<HostDrive> drives_;  // in letter order
};

}  // namespace kav
