/*
 * Turns host mount information or a drive setting into drive letters, and maps host paths back to
 * a letter. parse_mountinfo splits each mountinfo line into blank-separated fields and finds the
 * lone "-" that ends the optional fields. classify_mount judges an entry by its file system type,
 * and drives_from_mounts turns the classified entries into candidates in table order, seeded with
 * "/" as C, before giving out letters from C to Z. parse_drive_setting is the other source of
 * drives. DriveMap keeps its drives sorted by letter, and locate answers with the deepest root
 * that holds a path.
 */
#include "platform/host/disk/drive_map.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace kav {

namespace {

// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
std::string unescape_field(std::string_view field) {
    auto oct = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // An escape needs all three octal digits inside the field; a backslash without them is
        // copied as it is. For example "\040" gives 4*8 = 32, a blank.
        if (field[i] == '\\' && i + 3 < field.size() &&
            oct(field[i + 1]) && oct(field[i + 2]) && oct(field[i + 3])) {
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                            (field[i + 3] - '0')));
            i += 3;
            continue;
        }
        out.push_back(field[i]);
    }
    return out;
}

// Only spaces separate fields, and a run of them yields no empty field.
std::vector<std::string_view> split_blanks(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ') ++i;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

bool one_of(std::string_view value, std::initializer_list<std::string_view> set) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

// True when `inner` is `outer` or lies below it (whole components).
bool path_within(std::string_view inner, std::string_view outer) {
    // The root "/" holds every absolute path, so it needs no prefix test.
    if (outer == "/") return !inner.empty() && inner[0] == '/';
    if (inner.size() < outer.size() || inner.substr(0, outer.size()) != outer) return false;
    // Matches whole components only: "/mnt/data2" is not within "/mnt/data", because the character
    // after the prefix is '2', not '/'.
    return inner.size() == outer.size() || inner[outer.size()] == '/';
}

}  // namespace

std::vector<MountEntry> parse_mountinfo(std::string_view text) {
    std::vector<MountEntry> mounts;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline is still parsed.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);

        // id parent major:minor root mount-point options [optional...] - type source super
        std::vector<std::string_view> f = split_blanks(line);
        // Needs at least the six fixed fields plus the "-" separator.
        if (f.size() < 7) continue;
        // The optional fields vary in number, so the separator is searched for from the seventh
        // field on.
        std::size_t dash = 6;
        while (dash < f.size() && f[dash] != "-") ++dash;
        // The type and the source must follow the separator, or the line is skipped.
        if (dash + 2 >= f.size()) continue;
        // A device field without ':' is not major:minor, so the line is not taken as a mount.
        if (f[2].find(':') == std::string_view::npos) continue;
        MountEntry e;
        e.device = std::string(f[2]);
        e.root = unescape_field(f[3]);
        e.mount_point = unescape_field(f[4]);
        e.fs_type = unescape_field(f[dash + 1]);
        e.source = unescape_field(f[dash + 2]);
        // Only absolute mount points become entries.
        if (e.mount_point.empty() || e.mount_point[0] != '/') continue;
        mounts.push_back(std::move(e));
    }
    return mounts;
}

// The type lists are checked in this order, and a type found in none of them falls through to the
// source test below.
MountClass classify_mount(const MountEntry& e) {
    const std::string_view t = e.fs_type;
    if (one_of(t, {"iso9660", "udf"})) return MountClass::cdrom;
    if (one_of(t, {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "9p", "afs", "ceph", "glusterfs",
                   "lustre", "davfs", "coda", "sshfs", "fuse.sshfs", "fuse.rclone", "fuse.s3fs",
                   "fuse.glusterfs", "fuse.cephfs", "fuse.davfs"}))
        return MountClass::network;
    if (one_of(t, {"ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "jfs", "reiserfs", "vfat", "msdos",
                   "exfat", "ntfs", "ntfs3", "fuseblk", "hfs", "hfsplus", "apfs", "zfs", "bcachefs",
                   "nilfs2", "ufs", "minix"}))
        return MountClass::local;
    // Memory and kernel file systems, container layers and read-only package
    // images (squashfs loop mounts) hold nothing a user looks for by name.
    if (one_of(t, {"proc", "sysfs", "tmpfs", "devtmpfs", "devpts", "cgroup", "cgroup2", "securityfs",
                   "debugfs", "tracefs", "pstore", "bpf", "mqueue", "hugetlbfs", "configfs", "fusectl",
                   "autofs", "binfmt_misc", "efivarfs", "ramfs", "rpc_pipefs", "nsfs", "selinuxfs",
                   "overlay", "aufs", "squashfs", "fuse.snapfuse", "fuse.portal", "fuse.gvfsd-fuse",
                   "fuse.lxcfs", "shm", "none"}))
        return MountClass::not_a_drive;
    // Anything else counts as a local disk when it comes from a block device.
    if (e.source.rfind("/dev/", 0) == 0) return MountClass::local;
    // For example type "fuse.foo" with a source that does not start with "/dev/" gives no drive.
    return MountClass::not_a_drive;
}

std::vector<HostDrive> drives_from_mounts(const std::vector<MountEntry>& mounts) {
    struct Candidate {
        std::string mount_point;
        MountClass cls;
        std::string device;
        std::string fs_root;
        bool substituted = false;
    };
    std::vector<Candidate> list;
    // Seeding "/" makes C exist even when the table is empty. Its empty device matches nothing
    // until the table's own "/" entry fills it in.
    list.push_back({"/", MountClass::local, "", "/"});
    for (const MountEntry& e : mounts) {
        MountClass cls = classify_mount(e);
        // A later mount on a point that is already a candidate replaces that candidate in place,
        // so it keeps its position and therefore its letter.
        auto same = std::find_if(list.begin(), list.end(),
                                 [&](const Candidate& c) { return c.mount_point == e.mount_point; });
        if (e.mount_point == "/") {
            // "/" is always C and always a local drive, whatever carries it (an
            // overlay, a network root); remember its device so binds of it are
            // recognised.
            (void)cls;
            list[0].device = e.device;
            list[0].fs_root = e.root;
            continue;
        }
        // Removing a covered candidate moves every later candidate one letter down.
        if (cls == MountClass::not_a_drive) {
            if (same != list.end()) list.erase(same);
            continue;
        }
        Candidate c{e.mount_point, cls, e.device, e.root};
        // Every other candidate is already in the list, so it is earlier. For example, if /home
        // has device 8:1 with root "/" and /srv/x has device 8:1 with root "/alice", then /srv/x
        // is substituted.
        for (auto earlier = list.begin(); earlier != list.end(); ++earlier) {
            if (earlier == same) continue;
            if (!earlier->device.empty() && earlier->device == e.device &&
                path_within(e.root, earlier->fs_root)) {
                c.substituted = true;
                break;
            }
        }
        if (same != list.end())
            *same = std::move(c);
        else
            list.push_back(std::move(c));
    }

    std::vector<HostDrive> drives;
    char letter = 'C';
    for (const Candidate& c : list) {
        // Candidates after the 24th get no letter and are dropped.
        if (letter > 'Z') break;
        HostDrive d;
        d.letter = letter++;
        d.root = c.mount_point;
        // A substituted mount is reported as substituted whatever its class.
        if (c.substituted)
            d.kind = DriveKind::substituted;
        else if (c.cls == MountClass::network)
            d.kind = DriveKind::network;
        else if (c.cls == MountClass::cdrom)
            d.kind = DriveKind::cdrom;
        else
            d.kind = DriveKind::local;
        drives.push_back(std::move(d));
    }
    return drives;
}

std::string normalize_host_path(std::string_view path, const std::string& cwd) {
    std::vector<std::string_view> parts;
    auto add = [&](std::string_view text) {
        std::size_t i = 0;
        // The test uses <= so the text after the last '/' is taken too.
        while (i <= text.size()) {
            std::size_t end = text.find('/', i);
            if (end == std::string_view::npos) end = text.size();
            std::string_view part = text.substr(i, end - i);
            if (part == "..") {
                // A ".." at the root is dropped, so "/../x" gives "/x".
                if (!parts.empty()) parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            i = end + 1;
        }
    };
    // A relative path is read against cwd first. For example "../b" with cwd "/home/a" gives
    // "/home/b".
    if (path.empty() || path[0] != '/') add(cwd);
    add(path);
    std::string out;
    for (std::string_view p : parts) {
        out += '/';
        out += p;
    }
    // No components left means the root.
    return out.empty() ? "/" : out;
}

bool parse_drive_setting(std::string_view text, std::vector<HostDrive>& drives, std::string& bad) {
    // Indexed by letter from A, so a later item for a letter overwrites an earlier one.
    std::array<std::string, 26> roots;
    drives.clear();
    bool any = false;
    std::size_t i = 0;
    while (i <= text.size()) {
        std::size_t end = text.find(',', i);
        if (end == std::string_view::npos) end = text.size();
        std::string_view item = text.substr(i, end - i);
        i = end + 1;
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        if (item.empty()) continue;
        const unsigned char letter = static_cast<unsigned char>(item[0]);
        // High bytes are refused before isalpha, so the locale cannot count them as letters.
        if (item.size() < 3 || item[1] != '=' || letter >= 0x80 || !std::isalpha(letter) || item[2] != '/') {
            bad = std::string(item);
            return false;
        }
        // The path starts with '/', so "/" as cwd is never used. For example "d=/mnt//data/" sets
        // D to "/mnt/data".
        roots[std::toupper(letter) - 'A'] = normalize_host_path(item.substr(2), "/");
        any = true;
    }
    // Only an empty setting is no setting: blanks and commas alone are a typo
    // too, and must not fall back to every mounted disk.
    if (!any && !text.empty()) {
        bad = std::string(text);
        return false;
    }
    // The drives come out in letter order, and every one is local.
    for (int d = 0; d < 26; ++d)
        if (!roots[d].empty()) drives.push_back({static_cast<char>('A' + d), roots[d], DriveKind::local});
    return true;
}

DriveMap::DriveMap(std::vector<HostDrive> drives) : drives_(std::move(drives)) {
    // Sorting sets the letter order that drives() returns and that locate uses to break ties.
    std::sort(drives_.begin(), drives_.end(),
              [](const HostDrive& a, const HostDrive& b) { return a.letter < b.letter; });
}

const HostDrive* DriveMap::drive(char letter) const {
    const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    for (const HostDrive& d : drives_)
        if (d.letter == up) return &d;
    return nullptr;
}

std::string DriveMap::join(const std::string& root, std::string_view relative) {
    if (relative.empty()) return root;
    std::string out = root;
    // Avoids a doubled slash under the root "/".
    if (out != "/") out += '/';
    out += relative;
    return out;
}

const HostDrive* DriveMap::locate(std::string_view host_path, std::string& relative) const {
    const HostDrive* best = nullptr;
    for (const HostDrive& d : drives_) {
        if (!path_within(host_path, d.root)) continue;
        // Only a strictly longer root replaces the best so far, so at equal roots the earlier
        // drive, the lower letter, stays.
        if (!best || d.root.size() > best->root.size()) best = &d;
    }
    if (best) {
        // For example root "/mnt/data" and path "/mnt/data/a/b" leave "/a/b", and the slash is
        // then stripped to give "a/b". Under "/" only the first character is cut.
        std::string_view rest = host_path.substr(best->root == "/" ? 1 : best->root.size());
        if (!rest.empty() && rest[0] == '/') rest.remove_prefix(1);
        relative = std::string(rest);
    }
    return best;
}

}  // namespace kav
