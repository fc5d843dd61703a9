// HostDisk: drives, path resolution, directories and attributes. Its other
// services have files of their own: display paths (host_disk_display.cpp), the
// settings-file trust check (host_disk_trust.cpp), find first / next and its
// listing cache (host_disk_find.cpp), file handles (host_disk_files.cpp).
#include "platform/host/disk/host_disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace kav {

int host_dos_error(int err, const std::string& host) {
    switch (err) {
        // A missing name is told apart from a missing directory by looking at the parent: if the
        // parent is a directory the file is not found, else the path is not found. For "/x" the
        // parent text is empty, so "/" is checked.
        case ENOENT: {
            std::string parent = host.substr(0, host.rfind('/'));
            if (parent.empty()) parent = "/";
            struct stat st;
            return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? DOS_FILE_NOT_FOUND
                                                                          : DOS_PATH_NOT_FOUND;
        }
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return DOS_PATH_NOT_FOUND;
        case EMFILE:
        case ENFILE: return DOS_TOO_MANY_OPEN_FILES;
        case EBADF: return DOS_INVALID_HANDLE;
        case EEXIST: return DOS_FILE_EXISTS;
        // Every other errno is reported as access denied.
        default: return DOS_ACCESS_DENIED;
    }
}

HostDisk::HostDisk(DriveMap map, const std::string& cwd) : map_(std::move(map)) {
    std::string relative;
    const HostDrive* d = map_.locate(cwd, relative);
    // Falls back only when the roots as given do not hold cwd.
    if (!d) {
        // The roots may be given through symbolic links; compare their real paths.
        std::vector<HostDrive> real = map_.drives();
        for (HostDrive& r : real) {
            char buf[PATH_MAX];
            if (::realpath(r.root.c_str(), buf)) r.root = buf;
        }
        DriveMap real_map(std::move(real));
        d = real_map.locate(cwd, relative);
        // The match is found on the real paths, but the drive taken from map_ is looked up by
        // letter, so the stored root stays as it was given.
        if (d) d = map_.drive(d->letter);
    }
    if (d) {
        current_ = d->letter - 'A';
        cwd_[current_] = relative;
    } else if (!map_.drives().empty()) {
        current_ = map_.drives().front().letter - 'A';
        outside_ = cwd;
    }
}

HostDisk::~HostDisk() = default;

bool HostDisk::resolve(const char* path, HostPathInfo& out) {
    std::string_view p = path ? path : "";
    int drive = current_;
    bool has_drive = false;
    if (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') {
        drive = std::toupper(static_cast<unsigned char>(p[0])) - 'A';
        p.remove_prefix(2);
        has_drive = true;
    } else if (!p.empty() && p[0] == '/') {
        // No drive and a leading '/': a host path (from PATH, HOME and the like).
        out.host = normalize_host_path(p, "/");
        const HostDrive* holder = map_.locate(out.host, out.relative);
        out.drive = holder ? holder->letter - 'A' : -1;
        if (!holder) out.relative.clear();
        return true;
    }
    const HostDrive* d = map_.drive(static_cast<char>('A' + drive));
    // A letter with no mapping cannot be resolved.
    if (!d) return false;

    auto build = [&](std::string_view text, char sep, std::string& relative) {
        std::vector<std::string_view> parts;
        auto add = [&](std::string_view t, char s) {
            std::size_t i = 0;
            while (i <= t.size()) {
                std::size_t end = t.find(s, i);
                if (end == std::string_view::npos) end = t.size();
                std::string_view part = t.substr(i, end - i);
                if (part == "..") {
                    // Unlike normalize_host_path, a ".." above the drive's root fails the whole
                    // resolve instead of being dropped.
                    if (parts.empty()) return false;
                    parts.pop_back();
                } else if (!part.empty() && part != ".") {
                    parts.push_back(part);
                }
                i = end + 1;
            }
            return true;
        };
        // Text that does not start with its separator is read against that drive's current
        // directory.
        if (text.empty() || text[0] != sep)
            if (!add(cwd_[drive], '/')) return false;
        if (!add(text, sep)) return false;
        relative.clear();
        for (std::string_view part : parts) {
            if (!relative.empty()) relative += '/';
            relative += part;
        }
        return true;
    };

    // "C:\" before names joined by '/' marks the root, as "C:/" does.
    std::string mixed;
    // For example "C:\dir/sub" becomes "/dir/sub" and is read from the root.
    if (has_drive && p.size() >= 2 && p[0] == '\\' && p.find('/') != std::string_view::npos) {
        mixed = "/";
        mixed += p.substr(1);
        p = mixed;
    }
    std::string relative;
    // Backslashes without any '/' may be separators or part of a host name, so both readings are
    // built.
    const bool dos_style = p.find('/') == std::string_view::npos && p.find('\\') != std::string_view::npos;
    if (dos_style) {
        std::string literal;
        const bool split_ok = build(p, '\\', relative);
        const bool literal_ok = build(p, '/', literal);
        struct stat st;
        // The reading that keeps backslashes in the name wins only when it exists and the split
        // reading either failed or does not exist. For "a\b", an existing name "a\b" is used when
        // "a/b" is missing. Otherwise a valid split reading is kept even if nothing is there yet.
        if (literal_ok && (!split_ok || ::lstat(DriveMap::join(d->root, relative).c_str(), &st) != 0) &&
            ::lstat(DriveMap::join(d->root, literal).c_str(), &st) == 0) {
            relative = literal;
        } else if (!split_ok) {
            return false;
        }
    } else if (!build(p, '/', relative)) {
        return false;
    }
    out.drive = drive;
    out.host = DriveMap::join(d->root, relative);
    out.relative = std::move(relative);
    return true;
}

std::string HostDisk::drive_form(const HostPathInfo& info) const {
    // Any other path is written as its letter, ":/" and the relative part, for example
    // "C:/dir/sub".
    if (info.drive < 0) return info.host;  // a host path outside every drive
    std::string s;
    s += static_cast<char>('A' + info.drive);
    s += ":/";
    s += info.relative;
    return s;
}

int HostDisk::current_drive() { return current_; }

int HostDisk::select_drive(int drive) {
    // A drive out of range or without a mapping leaves the current drive unchanged, and 26 is
    // returned either way.
    if (drive >= 0 && drive < 26 && map_.drive(static_cast<char>('A' + drive))) current_ = drive;
    return 26;
}

int HostDisk::get_current_dir(int drive, std::string& out) {
    // Here 0 means the current drive and 1 means A. The answer is the relative path joined by '/',
    // with "" for the root.
    const int d = drive == 0 ? current_ : drive - 1;
    if (d < 0 || d >= 26 || !map_.drive(static_cast<char>('A' + d))) return DOS_INVALID_DRIVE;
    out = cwd_[d];
    return DOS_OK;
}

int HostDisk::change_dir(const char* path) {
    HostPathInfo info;
    // A host path outside every drive cannot become a current directory.
    if (!resolve(path, info) || info.drive < 0) return DOS_PATH_NOT_FOUND;
    struct stat st;
    // A directory without search permission cannot be entered, so it is refused.
    if (::stat(info.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || ::access(info.host.c_str(), X_OK) != 0)
        return DOS_PATH_NOT_FOUND;
    // Only that drive's directory changes; the current drive does not.
    cwd_[info.drive] = info.relative;
    return DOS_OK;
}

int HostDisk::make_dir(const char* path) {
    HostPathInfo info;
    if (!resolve(path, info)) return DOS_PATH_NOT_FOUND;
    if (::mkdir(info.host.c_str(), 0777) == 0) return DOS_OK;
    const int e = errno;
    // An existing name gives access denied, and a missing parent gives path not found without the
    // parent check.
    return e == EEXIST ? DOS_ACCESS_DENIED : e == ENOENT ? DOS_PATH_NOT_FOUND : host_dos_error(e, info.host);
}

int HostDisk::remove_dir(const char* path) {
    HostPathInfo info;
    if (!resolve(path, info)) return DOS_PATH_NOT_FOUND;
    // A drive's root is refused as if it were the current directory.
    if (info.drive >= 0 && info.relative.empty()) return DOS_CURRENT_DIRECTORY;  // a drive's root
    // The directory that is current on any drive is refused, compared by joined host path.
    for (const HostDrive& d : map_.drives())
        if (DriveMap::join(d.root, cwd_[d.letter - 'A']) == info.host) return DOS_CURRENT_DIRECTORY;
    if (::rmdir(info.host.c_str()) == 0) return DOS_OK;
    const int e = errno;
    return e == ENOENT || e == ENOTDIR ? DOS_PATH_NOT_FOUND : DOS_ACCESS_DENIED;
}

int HostDisk::get_attributes(const char* path, int& attributes) {
    HostPathInfo info;
    if (!resolve(path, info)) return DOS_PATH_NOT_FOUND;
    struct stat st;
    if (::stat(info.host.c_str(), &st) != 0) return host_dos_error(errno, info.host);
    const std::size_t slash = info.host.rfind('/');
    // The last component is passed as the name, or an empty name for a drive root or a host path
    // outside every drive.
    attributes = host_attributes(st.st_mode, info.relative.empty() ? "" : info.host.c_str() + slash + 1);
    return DOS_OK;
}

int HostDisk::set_attributes(const char* path, int attributes) {
    HostPathInfo info;
    if (!resolve(path, info)) return DOS_PATH_NOT_FOUND;
    struct stat st;
    if (::stat(info.host.c_str(), &st) != 0) return host_dos_error(errno, info.host);
    mode_t mode = st.st_mode & 07777;
    // Only the owner's write bit follows the read-only attribute; the other attribute bits are
    // ignored, and the permission bits outside it are kept.
    mode = (attributes & ATTR_READ_ONLY) ? (mode & ~S_IWUSR) : (mode | S_IWUSR);
    if (::chmod(info.host.c_str(), mode) != 0) return DOS_ACCESS_DENIED;
    return DOS_OK;
}

int HostDisk::delete_file(const char* path) {
    HostPathInfo info;
    if (!resolve(path, info)) return DOS_PATH_NOT_FOUND;
    struct stat st;
    // lstat makes a symbolic link removable by itself, while a directory is refused.
    if (::lstat(info.host.c_str(), &st) != 0) return host_dos_error(errno, info.host);
    if (S_ISDIR(st.st_mode)) return DOS_ACCESS_DENIED;
    if (::unlink(info.host.c_str()) != 0) return host_dos_error(errno, info.host);
    return DOS_OK;
}

int HostDisk::is_removable(int drive_number) {
    const HostDrive* d = drive_number >= 1 && drive_number <= 26
                             ? map_.drive(static_cast<char>('A' + drive_number - 1))
                             : nullptr;
    // Here the drive is numbered from 1, and errors come back negated.
    if (!d) return -DOS_INVALID_DRIVE;
    if (d->kind == DriveKind::network) return -DOS_INVALID_FUNCTION;  // redirected drives refuse
    // A CD-ROM answers 0 and every other drive answers 1.
    return d->kind == DriveKind::cdrom ? 0 : 1;
}

int HostDisk::device_attributes(int drive_number, uint16_t& attributes) {
    const HostDrive* d = drive_number >= 1 && drive_number <= 26
                             ? map_.drive(static_cast<char>('A' + drive_number - 1))
                             : nullptr;
    if (!d) return DOS_INVALID_DRIVE;
    switch (d->kind) {
        case DriveKind::network:
        // Network and CD-ROM drives answer 1000h, substituted drives 8000h and local drives 0.
        case DriveKind::cdrom: attributes = 0x1000; break;
        case DriveKind::substituted: attributes = 0x8000; break;
        case DriveKind::local: attributes = 0; break;
    }
    return DOS_OK;
}

void HostDisk::cdrom_drive_check(int drive, uint16_t& answer, uint16_t& signature) {
    signature = 0xADAD;
    // Here the drive is numbered from 0, and the signature is set whether or not the drive exists.
    const HostDrive* d = drive >= 0 && drive < 26 ? map_.drive(static_cast<char>('A' + drive)) : nullptr;
    answer = d && d->kind == DriveKind::cdrom ? 1 : 0;
}

}  // namespace kav
