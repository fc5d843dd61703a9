#include "platform/host/walk/tree_remover.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/host/walk/dir_records.h"

namespace kav {

namespace {

// What one look at an open directory says: where it is (its file system, its
// inode and the mount it is reached through; a bind mount of a folder on the
// same file system has the same device as its parent, so only the mount tells
// it apart), and what it allows.
struct Look {
    DirIdentity id;
    uint64_t mount = 0;       // 0 when the system cannot say
    bool mount_root = false;  // the top of a mount
    bool fixed = false;       // immutable or append-only: nothing in it can go
    mode_t mode = 0;
    uid_t owner = 0;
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

// False with errno set when the descriptor cannot be looked at.
bool look_at(int fd, Look& out) {
    struct statx sx;
    if (statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
              STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO | STATX_MNT_ID, &sx) != 0)
        return false;
    out.id.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    out.id.inode = sx.stx_ino;
    out.mount = (sx.stx_mask & STATX_MNT_ID) ? sx.stx_mnt_id : mount_from_fdinfo(fd);
    out.mount_root = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    out.fixed = (sx.stx_attributes & sx.stx_attributes_mask & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) != 0;
    out.mode = sx.stx_mode;
    out.owner = sx.stx_uid;
    return true;
}

// True when `child`, found in the directory `parent`, lies on another mount.
bool leaves_mount(const Look& child, const Look& parent) {
    return child.id.device != parent.id.device || child.mount_root ||
           (child.mount != 0 && parent.mount != 0 && child.mount != parent.mount);
}

// The open file itself, named without a lookup of the path it was opened by.
std::string proc_name(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

struct DriveRoot {
    char letter;
    DirIdentity id;
};

// One directory on the walk's own stack.
struct Frame {
    int fd = -1;  // open for reading; -1 while closed to keep descriptors bounded
    Look look;
    std::string name;              // in its parent
    std::size_t path_length = 0;   // of the drive-form path ending in it
    std::vector<std::string> subdirectories;
    std::size_t next = 0;          // the next subdirectory to go into
    mode_t mode_before = 0;
    bool mode_changed = false;     // made usable by the walk: put back unless removed
    bool foreign_sticky = false;   // another user's sticky folder: only one's own entries go
    int relisted = 0;
};

enum class Pass { Check, Remove };
enum class Entered { Open, Gone, NotADirectory, Refused };

// One walk over the tree: the check, which changes nothing it does not put
// back, or the removal.
class Walk {
public:
    Walk(Pass pass, const std::vector<DriveRoot>& drive_roots, std::string root_host, std::string drive_path,
         const std::function<void(const std::string&)>& before_mode_change, const TreeRemover::Removed& removed,
         std::size_t descriptor_limit)
        : pass_(pass), drive_roots_(drive_roots), root_host_(std::move(root_host)), path_(std::move(drive_path)),
          before_mode_change_(before_mode_change), removed_(removed), limit_(descriptor_limit) {}

    // Walks the directory `name` of the open directory `parent_fd`. False with
    // error() set when it stopped; gone() when there was nothing to walk.
    bool run(int parent_fd, const Look& parent, const std::string& name, const DirIdentity& expected);

    const std::string& error() const { return error_; }
    bool deleted() const { return deleted_; }
    bool gone() const { return gone_; }
    const DirIdentity& top_identity() const { return top_; }

private:
    Entered enter(int parent_fd, const Look& parent, const std::string& name, Frame& f, bool top);
    bool list(Frame& f);
    bool reopen_parent(std::size_t child);
    bool unwind();
    char drive_root_letter(const DirIdentity& id) const {
        for (const DriveRoot& r : drive_roots_)
            if (r.id == id) return r.letter;
        return 0;
    }
    std::string host_path() const { return root_host_ + "/" + path_.substr(3); }
    bool fail(const std::string& why) {
        error_ = host_path() + ": " + why;
        return false;
    }
    bool fail(int err) { return fail(std::strerror(err)); }
    bool fail_at(const char* name, const std::string& why) {
        error_ = host_path() + "/" + name + ": " + why;
        return false;
    }

    const Pass pass_;
    const std::vector<DriveRoot>& drive_roots_;
    const std::string root_host_;  // the drive's root on the host, "" for "/"
    std::string path_;             // drive form, of the directory at hand
    const std::function<void(const std::string&)>& before_mode_change_;
    const TreeRemover::Removed& removed_;
    const std::size_t limit_;
    const uid_t me_ = geteuid();
    std::vector<Frame> frames_;
    std::vector<char> buffer_;
    std::string error_;
    bool deleted_ = false;
    bool gone_ = false;
    DirIdentity top_;
};

// Opens the directory `name` of `parent_fd` without following a link and
// checks it may be walked; f gets its descriptor and look. A directory of this
// user's own that this user may not read, enter or change is made usable
// through its own descriptor; another user's never is.
Entered Walk::enter(int parent_fd, const Look& parent, const std::string& name, Frame& f, bool top) {
    int fd = openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int path_fd = -1;
    if (fd < 0 && errno == EACCES)
        path_fd = openat(parent_fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && path_fd < 0) {
        const int err = errno;
        if (err == ENOENT) return Entered::Gone;
        if (err == ELOOP || err == ENOTDIR) return Entered::NotADirectory;
        fail(err);
        return Entered::Refused;
    }
    const int held = fd >= 0 ? fd : path_fd;
    auto refuse = [&](const std::string& why) {
        close(held);
        fail(why);
        return Entered::Refused;
    };
    if (!look_at(held, f.look)) return refuse(std::strerror(errno));
    if (const char letter = drive_root_letter(f.look.id))
        return refuse(std::string("the root of drive ") + letter + ":, not removed");
    if (leaves_mount(f.look, parent))
        return refuse(top && f.look.id.device == parent.id.device ? "a mount point, not removed"
                                                                  : "on another file system, not removed");
    if (f.look.fixed) return refuse("immutable or append-only, not removed");

    int denied = 0;
    if (fd < 0) {
        denied = EACCES;
    } else if (faccessat(fd, "", R_OK | W_OK | X_OK, AT_EMPTY_PATH | AT_EACCESS) != 0) {
        denied = errno;
        // A system that cannot answer for a descriptor: the owner's bits decide.
        if (denied == EINVAL || denied == ENOSYS)
            denied = f.look.owner == me_ && (f.look.mode & S_IRWXU) != S_IRWXU ? EACCES : 0;
    }
    if (denied != 0 && denied != EACCES && denied != EPERM) return refuse(std::strerror(denied));
    if (denied != 0) {
        if (f.look.owner != me_) return refuse("another user's directory this user may not empty, not removed");
        if (before_mode_change_) before_mode_change_(path_);
        // Through the descriptor: whatever the name leads to by now, only the
        // directory looked at changes. An O_PATH descriptor cannot be changed
        // itself; its /proc name is the same open directory, not a lookup.
        const mode_t usable = (f.look.mode & 07777) | S_IRWXU;
        if ((fd >= 0 ? fchmod(fd, usable) : fchmodat(AT_FDCWD, proc_name(path_fd).c_str(), usable, 0)) != 0)
            return refuse(std::strerror(errno));
        f.mode_before = f.look.mode & 07777;
        f.mode_changed = true;
        if (fd < 0) {
            fd = open(proc_name(path_fd).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            int err = errno;
            Look again;
            if (fd >= 0 && (!look_at(fd, again) || !(again.id == f.look.id))) {
                err = EBUSY;
                close(fd);
                fd = -1;
            }
            if (fd < 0) {
                fchmodat(AT_FDCWD, proc_name(path_fd).c_str(), f.mode_before, 0);
                return refuse(std::strerror(err));
            }
            close(path_fd);
        }
    }
    f.fd = fd;
    f.foreign_sticky = (f.look.mode & S_ISVTX) && f.look.owner != me_ && me_ != 0;
    return Entered::Open;
}

// Reads the directory from its start: subdirectories are kept to go into;
// anything else is removed at once by the removal, only looked at by the check.
bool Walk::list(Frame& f) {
    if (f.next == f.subdirectories.size()) {
        f.subdirectories.clear();
        f.next = 0;
    }
    if (lseek(f.fd, 0, SEEK_SET) < 0) return fail(errno);
    if (buffer_.empty()) buffer_.resize(1 << 15);
    for (;;) {
        const long n = syscall(SYS_getdents64, f.fd, buffer_.data(), buffer_.size());
        if (n < 0) return fail(errno);
        if (n == 0) return true;
        for (long off = 0; off < n;) {
            const auto* d = reinterpret_cast<const LinuxDirent64*>(buffer_.data() + off);
            off += d->d_reclen;
            const char* name = d->d_name;
            if (is_dot_or_dot_dot(name)) continue;
            bool is_dir = d->d_type == DT_DIR;
            if (d->d_type == DT_UNKNOWN || f.foreign_sticky) {
                struct stat st;
                if (fstatat(f.fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    if (errno == ENOENT) continue;
                    return fail_at(name, std::strerror(errno));
                }
                is_dir = S_ISDIR(st.st_mode);
                if (f.foreign_sticky && st.st_uid != me_)
                    return fail_at(name, "another user's, in a sticky folder that is not this user's, not removed");
            }
            if (is_dir) {
                f.subdirectories.emplace_back(name);
                continue;
            }
            if (pass_ == Pass::Check) continue;
            // Files, links and the rest go as they are; a link's target stays.
            if (unlinkat(f.fd, name, 0) == 0) {
                deleted_ = true;
            } else if (errno == EISDIR) {
                f.subdirectories.emplace_back(name);  // became a directory meanwhile
            } else if (errno != ENOENT) {
                return fail_at(name, std::strerror(errno));
            }
        }
    }
}

// The parent of frame `child` open again, from the child's "..": it must be
// the directory the walk came down from.
bool Walk::reopen_parent(std::size_t child) {
    Frame& p = frames_[child - 1];
    const int fd = openat(frames_[child].fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Look look;
    if (fd >= 0 && look_at(fd, look) && look.id == p.look.id) {
        p.fd = fd;
        return true;
    }
    const int err = errno;
    if (fd >= 0) close(fd);
    if (error_.empty()) {
        path_.resize(p.path_length);
        fail(fd >= 0 ? std::string("moved during the removal, stopped") : std::string(std::strerror(err)));
    }
    return false;
}

// After a stop: every directory still on the stack gets back the mode the walk
// changed, and every descriptor is closed.
bool Walk::unwind() {
    std::size_t lowest = frames_.size();
    for (std::size_t i = 0; i < frames_.size(); ++i)
        if (frames_[i].mode_changed) {
            lowest = i;
            break;
        }
    for (std::size_t i = frames_.size(); i-- > 0;) {
        Frame& f = frames_[i];
        if (i >= lowest && f.fd < 0 && i + 1 < frames_.size() && frames_[i + 1].fd >= 0) reopen_parent(i + 1);
        if (f.fd >= 0 && f.mode_changed) fchmod(f.fd, f.mode_before);
        if (i + 1 < frames_.size() && frames_[i + 1].fd >= 0) close(frames_[i + 1].fd);
        if (i == 0 && f.fd >= 0) close(f.fd);
    }
    frames_.clear();
    return false;
}

bool Walk::run(int parent_fd, const Look& parent, const std::string& name, const DirIdentity& expected) {
    Frame top;
    top.name = name;
    top.path_length = path_.size();
    switch (enter(parent_fd, parent, name, top, true)) {
    case Entered::Gone:
        gone_ = true;
        return true;
    case Entered::NotADirectory: return fail("not a directory, not removed");
    case Entered::Refused: return false;
    case Entered::Open: break;
    }
    top_ = top.look.id;
    if (expected.known() && !(top.look.id == expected)) {
        if (top.mode_changed) fchmod(top.fd, top.mode_before);
        close(top.fd);
        return fail("no longer the directory that was found, not removed");
    }
    frames_.push_back(std::move(top));
    if (!list(frames_.back())) return unwind();

    while (!frames_.empty()) {
        const std::size_t depth = frames_.size() - 1;
        Frame& f = frames_[depth];
        if (f.next < f.subdirectories.size()) {
            Frame child;
            child.name = std::move(f.subdirectories[f.next++]);
            path_ += '/';
            path_ += child.name;
            child.path_length = path_.size();
            switch (enter(f.fd, f.look, child.name, child, false)) {
            case Entered::Gone:
                path_.resize(f.path_length);
                continue;
            case Entered::NotADirectory:
                if (pass_ == Pass::Check) {
                    fail("a link or a file where a directory was listed, not removed");
                    return unwind();
                }
                // It became a link or a file meanwhile: that goes, never its target.
                if (unlinkat(f.fd, child.name.c_str(), 0) == 0) {
                    deleted_ = true;
                } else if (errno != ENOENT) {
                    fail(errno);
                    return unwind();
                }
                path_.resize(f.path_length);
                continue;
            case Entered::Refused: return unwind();
            case Entered::Open: break;
            }
            // Descriptors stay bounded: the ones far above wait closed until the
            // walk climbs back to them.
            if (frames_.size() >= limit_) {
                Frame& far = frames_[frames_.size() - limit_];
                if (far.fd >= 0) {
                    close(far.fd);
                    far.fd = -1;
                }
            }
            frames_.push_back(std::move(child));
            if (!list(frames_.back())) return unwind();
            continue;
        }

        // Everything below it is done.
        if (depth > 0 && frames_[depth - 1].fd < 0 && !reopen_parent(depth)) return unwind();
        const int parent_of_f = depth == 0 ? parent_fd : frames_[depth - 1].fd;
        if (pass_ == Pass::Check) {
            if (f.mode_changed) fchmod(f.fd, f.mode_before);
        } else if (unlinkat(parent_of_f, f.name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) {
            if (errno != ENOENT) deleted_ = true;
            removed_(path_, f.look.id);
        } else if (errno == ENOTEMPTY && f.relisted < 3) {
            // Something was put in meanwhile: it goes too.
            ++f.relisted;
            if (!list(f)) return unwind();
            continue;
        } else {
            fail(errno);
            return unwind();
        }
        close(f.fd);
        frames_.pop_back();
        if (!frames_.empty()) path_.resize(frames_.back().path_length);
    }
    return true;
}

std::string without_trailing_slashes(std::string host) {
    while (host.size() > 1 && host.back() == '/') host.pop_back();
    return host;
}

}  // namespace

HostTreeRemover::HostTreeRemover(std::function<std::string(const std::string&)> to_host)
    : to_host_(std::move(to_host)) {}

int HostTreeRemover::remove_tree(const std::string& path, const DirIdentity& found, const Removed& removed,
                                 std::string& error) {
    error.clear();
    std::string drive_path = path;
    while (drive_path.size() > 3 && drive_path.back() == '/') drive_path.pop_back();
    const bool drive_form = drive_path.size() >= 3 && drive_path[1] == ':' && drive_path[2] == '/';
    const std::string root =
        drive_form && to_host_ ? without_trailing_slashes(to_host_(drive_path.substr(0, 3))) : std::string();
    if (root.empty() || root[0] != '/') {
        error = path + ": no such directory";
        return REMOVE_NOTHING_DELETED;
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
    const std::string root_host = root == "/" ? "" : root;
    std::string host = root_host;
    for (const std::string& s : steps) host += "/" + s;
    if (steps.empty()) {
        error = root + ": the root of drive " + drive_path.substr(0, 2) + ", not removed";
        return REMOVE_NOTHING_DELETED;
    }
    for (const std::string& s : steps) {
        if (s.empty() || s == "." || s == "..") {
            error = host + ": not removed";
            return REMOVE_NOTHING_DELETED;
        }
    }

    // Every mapped drive's root, by identity, whatever path leads to it.
    std::vector<DriveRoot> drive_roots;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const std::string drive_root = to_host_(std::string(1, letter) + ":/");
        struct stat st;
        if (!drive_root.empty() && stat(drive_root.c_str(), &st) == 0)
            drive_roots.push_back({letter, {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}});
    }

    // The root as the drive map names it (it may be given through a link);
    // below it one real directory at a time, so a step swapped for a link
    // cannot lead the removal elsewhere.
    int parent = open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) {
        error = root + ": " + std::strerror(errno);
        return REMOVE_NOTHING_DELETED;
    }
    std::string parent_host = root_host;
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
        parent_host += "/" + steps[i];
        const int next = openat(parent, steps[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int err = errno;
        close(parent);
        if (next < 0) {
            if (err == ENOENT) {
                removed(drive_path, found);
                return REMOVE_DONE;
            }
            error = parent_host + ": " +
                    (err == ELOOP || err == ENOTDIR ? std::string("not a real directory, nothing removed")
                                                    : std::string(std::strerror(err)));
            return REMOVE_NOTHING_DELETED;
        }
        parent = next;
    }
    Look parent_look;
    if (!look_at(parent, parent_look)) {
        error = (parent_host.empty() ? "/" : parent_host) + ": " + std::strerror(errno);
        close(parent);
        return REMOVE_NOTHING_DELETED;
    }
    // The entry leaves its folder, which lies outside the tree and is never
    // changed: it must allow that as it is.
    int denied = parent_look.fixed ? EPERM : 0;
    if (denied == 0 && faccessat(parent, "", W_OK | X_OK, AT_EMPTY_PATH | AT_EACCESS) != 0 && errno != EINVAL &&
        errno != ENOSYS)
        denied = errno;
    struct stat entry;
    if (denied == 0 && (parent_look.mode & S_ISVTX) && parent_look.owner != geteuid() && geteuid() != 0 &&
        fstatat(parent, steps.back().c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && entry.st_uid != geteuid())
        denied = EPERM;
    if (denied != 0) {
        error = host + ": " + std::strerror(denied) + " in " + (parent_host.empty() ? "/" : parent_host) +
                ", not removed";
        close(parent);
        return REMOVE_NOTHING_DELETED;
    }

    // First the whole tree is checked, changing nothing for good; only then
    // is anything deleted, in a second walk that checks again as it goes.
    Walk check(Pass::Check, drive_roots, root_host, drive_path, before_mode_change_, removed, descriptor_limit_);
    if (!check.run(parent, parent_look, steps.back(), found)) {
        close(parent);
        error = check.error();
        return REMOVE_NOTHING_DELETED;
    }
    if (check.gone()) {
        close(parent);
        removed(drive_path, found);
        return REMOVE_DONE;
    }
    Walk removal(Pass::Remove, drive_roots, root_host, drive_path, before_mode_change_, removed, descriptor_limit_);
    const bool done = removal.run(parent, parent_look, steps.back(), check.top_identity());
    close(parent);
    if (done) {
        if (removal.gone()) removed(drive_path, check.top_identity());
        return REMOVE_DONE;
    }
    error = removal.error();
    return removal.deleted() ? REMOVE_PARTLY : REMOVE_NOTHING_DELETED;
}

}  // namespace kav
