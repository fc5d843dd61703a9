/*
 * Removes a directory tree on the host through open directory descriptors rather than full paths.
 * remove_tree turns the drive-form path into a host path, splits it into parent and name, opens
 * the parent and checks that the top is a real directory. Removal::remove_directory then works
 * level by level: it deletes non-directory entries while listing, closes the listing, recurses
 * into the subdirectories it gathered, and finally removes its own directory and reports its drive
 * path. The first failure stops the walk and is written to the caller's error string, and the top
 * directory's device bounds the whole walk.
 */
#include "platform/host/tree_remover.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace kav {

namespace {

// Holds the state shared by every level of one removal: the top directory's device, the caller's
// callback and the caller's error string, all owned by remove_tree's caller.
struct Removal {
    dev_t device = 0;
    const std::function<void(const std::string&)>* removed = nullptr;
    std::string* error = nullptr;

    // Writes "path: reason" into the caller's error and returns 1, so a caller can simply return
    // the result of fail.
    int fail(const std::string& host_path, int err) {
        *error = host_path + ": " + std::strerror(err);
        return 1;
    }
    int fail(const std::string& host_path, const char* why) {
        *error = host_path + ": " + why;
        return 1;
    }

    // Removes the directory `name` of the directory open as `parent`.
    int remove_directory(int parent, const std::string& name, const std::string& drive_path,
                         const std::string& host_path);
};

// With O_NOFOLLOW a link fails with ELOOP, and with O_DIRECTORY a non-directory fails with
// ENOTDIR; remove_directory handles both.
int open_directory(int parent, const std::string& name) {
    return openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int Removal::remove_directory(int parent, const std::string& name, const std::string& drive_path,
                              const std::string& host_path) {
    int fd = open_directory(parent, name);
    if (fd < 0 && errno == EACCES) {
        // A directory its owner may not read: make it usable, then try again.
        struct stat st;
        // Only a directory still on the tree's device has owner read, write and search added, and
        // its other mode bits are kept.
        if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
            st.st_dev == device)
            fchmodat(parent, name.c_str(), (st.st_mode & 07777) | S_IRWXU, 0);
        fd = open_directory(parent, name);
    }
    if (fd < 0) {
        const int err = errno;
        // An entry that vanished counts as removed, and the callback still gets its drive path.
        if (err == ENOENT) {
            (*removed)(drive_path);
            return 0;
        }
        if (err == ELOOP || err == ENOTDIR) {
            // It became a link or a file meanwhile: remove that, never its target.
            if (unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT) {
                (*removed)(drive_path);
                return 0;
            }
            return fail(host_path, errno);
        }
        return fail(host_path, err);
    }

    // Checks the directory actually opened, through its descriptor, rather than whatever the name
    // now points to.
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int err = errno;
        close(fd);
        return fail(host_path, err);
    }
    // The first directory found on another device fails the whole removal and leaves that
    // directory untouched.
    if (st.st_dev != device) {
        close(fd);
        return fail(host_path, "on another file system, not removed");
    }
    // Deleting entries needs owner write and search on this directory.
    if (!(st.st_mode & S_IWUSR) || !(st.st_mode & S_IXUSR)) fchmod(fd, (st.st_mode & 07777) | S_IRWXU);

    // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate is
    // listed and fd stays open for fstatat, unlinkat and the recursion.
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
        // Some file systems leave the entry type unknown, so the entry is looked at without
        // following links; one that vanished is skipped.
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
    // Subdirectories are removed in listing order, each against this directory's descriptor, and
    // the first failure ends the loop.
    for (std::size_t i = 0; result == 0 && i < subdirectories.size(); ++i) {
        const std::string& sub = subdirectories[i];
        result = remove_directory(fd, sub, drive_path + "/" + sub, host_path + "/" + sub);
    }
    close(fd);
    if (result != 0) return result;
    // The directory itself goes last, once it is empty, so the callback reports children before
    // their parents.
    if (unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return fail(host_path, errno);
    (*removed)(drive_path);
    return 0;
}

}  // namespace

HostTreeRemover::HostTreeRemover(std::function<std::string(const std::string&)> to_host)
    : to_host_(std::move(to_host)) {}

int HostTreeRemover::remove_tree(const std::string& path,
                                 const std::function<void(const std::string& removed)>& removed,
                                 std::string& error) {
    error.clear();
    // Trailing slashes are trimmed, but never below three characters, so "C:/x//" becomes "C:/x"
    // while "C:/" keeps its slash.
    std::string drive_path = path;
    while (drive_path.size() > 3 && drive_path.back() == '/') drive_path.pop_back();
    std::string host = to_host_ ? to_host_(drive_path) : std::string();
    while (host.size() > 1 && host.back() == '/') host.pop_back();
    // An empty result, which includes having no to_host_ at all, or a relative host path is
    // reported as no such directory.
    if (host.empty() || host[0] != '/') {
        error = path + ": no such directory";
        return 1;
    }
    // Splits the host path at its last slash, so "/home/me/x" gives parent "/home/me" and name
    // "x", and "/x" gives parent "/" and name "x". The path "/" yields an empty name, which is
    // refused below.
    const std::size_t slash = host.rfind('/');
    const std::string name = host.substr(slash + 1);
    const std::string parent_path = slash == 0 ? "/" : host.substr(0, slash);
    if (name.empty() || name == "." || name == "..") {
        error = host + ": not removed";
        return 1;
    }
    const int parent = open(parent_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) {
        error = parent_path + ": " + std::strerror(errno);
        return 1;
    }
    struct stat st;
    // The top is looked at without following links, so a link at the top is refused as not a
    // directory, while a missing top counts as already removed.
    if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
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
    Removal r;
    // Every directory below is compared with this device.
    r.device = st.st_dev;
    r.removed = &removed;
    r.error = &error;
    const int rc = r.remove_directory(parent, name, drive_path, host);
    close(parent);
    return rc;
}

}  // namespace kav
