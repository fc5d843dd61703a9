#include "platform/host/walk/tree_remover.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kav {

namespace {

// Where a directory is: its file system, its inode and the mount it is reached
// through. A bind mount of a folder on the same file system has the same device
// as its parent, so only the mount tells it apart.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    uint64_t mount = 0;       // 0 when the system cannot say
    bool mount_root = false;  // the top of a mount
};

// The mount of an open descriptor from the process's own fdinfo (kernels
// whose statx does not report it still have this); 0 when unknown.
uint64_t mount_from_fdinfo(int fd) {
    char name[64];
    std::snprintf(name, sizeof name, "/proc/self/fdinfo/%d", fd);
    FILE* f = std::fopen(name, "re");
    if (f == nullptr) return 0;
    char line[256];
    unsigned long long id = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "mnt_id: %llu", &id) == 1) break;
    std::fclose(f);
    return id;
}

// The identity of `name` in `dir` without following a link ("" with
// AT_EMPTY_PATH: of `dir` itself). False with errno set when it cannot be read.
bool identity_of(int dir, const char* name, Identity& out) {
    struct statx sx;
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name ? 0 : AT_EMPTY_PATH);
    if (statx(dir, name, flags, STATX_INO | STATX_MNT_ID, &sx) != 0) return false;
    out.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    out.inode = sx.stx_ino;
    out.mount = (sx.stx_mask & STATX_MNT_ID) ? sx.stx_mnt_id : (*name ? 0 : mount_from_fdinfo(dir));
    out.mount_root = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    return true;
}

// True when `child`, found in the directory `parent`, lies on another mount.
bool leaves_mount(const Identity& child, const Identity& parent) {
    return child.device != parent.device || child.mount_root ||
           (child.mount != 0 && parent.mount != 0 && child.mount != parent.mount);
}

struct DriveRoot {
    char letter;
    dev_t device;
    ino_t inode;
};

struct Removal {
    std::vector<DriveRoot> drive_roots;
    const std::function<void(const std::string&)>* removed = nullptr;
    std::string* error = nullptr;

    int fail(const std::string& host_path, int err) {
        *error = host_path + ": " + std::strerror(err);
        return 1;
    }
    int fail(const std::string& host_path, const std::string& why) {
        *error = host_path + ": " + why;
        return 1;
    }

    // The letter of the drive whose root `id` is, else 0.
    char drive_root_letter(const Identity& id) const {
        for (const DriveRoot& r : drive_roots)
            if (r.device == id.device && r.inode == id.inode) return r.letter;
        return 0;
    }

    // Removes the directory `name` of the directory open as `parent`, whose
    // identity is `parent_id`; `top` for the entry the user chose.
    int remove_directory(int parent, const Identity& parent_id, const std::string& name,
                         const std::string& drive_path, const std::string& host_path, bool top);
};

int open_directory(int parent, const std::string& name) {
    return openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int Removal::remove_directory(int parent, const Identity& parent_id, const std::string& name,
                              const std::string& drive_path, const std::string& host_path, bool top) {
    int fd = open_directory(parent, name);
    if (fd < 0 && errno == EACCES) {
        // A directory its owner may not read: make it usable, then try again,
        // unless it is where another file system or mount begins.
        struct stat st;
        Identity id;
        if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
            identity_of(parent, name.c_str(), id) && !leaves_mount(id, parent_id) && drive_root_letter(id) == 0)
            fchmodat(parent, name.c_str(), (st.st_mode & 07777) | S_IRWXU, 0);
        fd = open_directory(parent, name);
    }
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT) {
            (*removed)(drive_path);
            return 0;
        }
        if (err == ELOOP || err == ENOTDIR) {
            if (top) return fail(host_path, "not a directory, not removed");
            // It became a link or a file meanwhile: remove that, never its target.
            if (unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT) {
                (*removed)(drive_path);
                return 0;
            }
            return fail(host_path, errno);
        }
        return fail(host_path, err);
    }

    Identity id;
    struct stat st;
    if (!identity_of(fd, "", id) || fstat(fd, &st) != 0) {
        const int err = errno;
        close(fd);
        return fail(host_path, err);
    }
    if (const char letter = drive_root_letter(id)) {
        close(fd);
        return fail(host_path, std::string("the root of drive ") + letter + ":, not removed");
    }
    if (leaves_mount(id, parent_id)) {
        close(fd);
        return fail(host_path, top && id.device == parent_id.device ? "a mount point, not removed"
                                                                     : "on another file system, not removed");
    }
    if (!(st.st_mode & S_IWUSR) || !(st.st_mode & S_IXUSR)) fchmod(fd, (st.st_mode & 07777) | S_IRWXU);

    const int list_fd = dup(fd);
    DIR* dir = list_fd >= 0 ? fdopendir(list_fd) : nullptr;
    if (dir == nullptr) {
        const int err = errno;
        if (list_fd >= 0) close(list_fd);
        close(fd);
        return fail(host_path, err);
    }
    std::vector<std::string> subdirectories;
    int result = 0;
    errno = 0;
    while (dirent* entry = readdir(dir)) {
        const char* n = entry->d_name;
        if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) continue;
        bool is_dir = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat est;
            if (fstatat(fd, n, &est, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) continue;
                result = fail(host_path + "/" + n, errno);
                break;
            }
            is_dir = S_ISDIR(est.st_mode);
        }
        if (is_dir) {
            subdirectories.emplace_back(n);
            continue;
        }
        // Files, links and the rest go as they are; a link's target stays.
        if (unlinkat(fd, n, 0) != 0 && errno != ENOENT) {
            result = fail(host_path + "/" + n, errno);
            break;
        }
        errno = 0;
    }
    closedir(dir);
    for (std::size_t i = 0; result == 0 && i < subdirectories.size(); ++i) {
        const std::string& sub = subdirectories[i];
        result = remove_directory(fd, id, sub, drive_path + "/" + sub, host_path + "/" + sub, false);
    }
    close(fd);
    if (result != 0) return result;
    if (unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return fail(host_path, errno);
    (*removed)(drive_path);
    return 0;
}

std::string without_trailing_slashes(std::string host) {
    while (host.size() > 1 && host.back() == '/') host.pop_back();
    return host;
}

}  // namespace

HostTreeRemover::HostTreeRemover(std::function<std::string(const std::string&)> to_host)
    : to_host_(std::move(to_host)) {}

int HostTreeRemover::remove_tree(const std::string& path,
                                 const std::function<void(const std::string& removed)>& removed,
                                 std::string& error) {
    error.clear();
    std::string drive_path = path;
    while (drive_path.size() > 3 && drive_path.back() == '/') drive_path.pop_back();
    const bool drive_form = drive_path.size() >= 3 && drive_path[1] == ':' && drive_path[2] == '/';
    const std::string root =
        drive_form && to_host_ ? without_trailing_slashes(to_host_(drive_path.substr(0, 3))) : std::string();
    if (root.empty() || root[0] != '/') {
        error = path + ": no such directory";
        return 1;
    }

    // The names from the drive's root down to the entry.
    std::vector<std::string> steps;
    const std::string relative = drive_path.substr(3);
    for (std::size_t i = 0; i < relative.size();) {
        std::size_t end = relative.find('/', i);
        if (end == std::string::npos) end = relative.size();
        steps.push_back(relative.substr(i, end - i));
        i = end + 1;
    }
    std::string host = root == "/" ? "" : root;
    for (const std::string& s : steps) host += "/" + s;
    if (steps.empty()) {
        error = root + ": the root of drive " + drive_path.substr(0, 2) + ", not removed";
        return 1;
    }
    for (const std::string& s : steps) {
        if (s.empty() || s == "." || s == "..") {
            error = host + ": not removed";
            return 1;
        }
    }

    Removal r;
    r.removed = &removed;
    r.error = &error;
    // Every mapped drive's root, by identity, whatever path leads to it.
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const std::string drive_root = to_host_(std::string(1, letter) + ":/");
        struct stat st;
        if (!drive_root.empty() && stat(drive_root.c_str(), &st) == 0)
            r.drive_roots.push_back({letter, st.st_dev, st.st_ino});
    }

    // The root as the drive map names it (it may be given through a link);
    // below it one real directory at a time, so a step swapped for a link
    // cannot lead the removal elsewhere.
    int parent = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) {
        error = root + ": " + std::strerror(errno);
        return 1;
    }
    std::string parent_host = root == "/" ? "" : root;
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
        parent_host += "/" + steps[i];
        const int next = open_directory(parent, steps[i]);
        const int err = errno;
        close(parent);
        if (next < 0) {
            if (err == ENOENT) {
                removed(drive_path);
                return 0;
            }
            error = parent_host + ": " +
                    (err == ELOOP || err == ENOTDIR ? std::string("not a real directory, nothing removed")
                                                    : std::string(std::strerror(err)));
            return 1;
        }
        parent = next;
    }

    Identity parent_id;
    struct stat st;
    if (!identity_of(parent, "", parent_id) || fstatat(parent, steps.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int err = errno;
        close(parent);
        if (err == ENOENT) {
            removed(drive_path);
            return 0;
        }
        error = host + ": " + std::strerror(err);
        return 1;
    }
    if (!S_ISDIR(st.st_mode)) {
        close(parent);
        error = host + ": not a directory, not removed";
        return 1;
    }
    const int rc = r.remove_directory(parent, parent_id, steps.back(), drive_path, host, true);
    close(parent);
    return rc;
}

}  // namespace kav
