#include "platform/host/disk/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kav {

namespace {

int refuse(const char* why, int err, std::string& reason) {
    reason = why;
    errno = err;
    return -1;
}

// The descriptor when it is a regular file (made blocking again: a regular file
// never blocks, and later reads and writes need not see EAGAIN either way), else
// closed and refused.
int regular_only(int fd, std::string& reason) {
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return refuse(kind_refused(opened.st_mode), EINVAL, reason);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

const char* kind_refused(mode_t mode) {
    if (S_ISLNK(mode)) return "it is a symbolic link";
    if (S_ISFIFO(mode)) return "it is a FIFO, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a regular file";
    if (S_ISDIR(mode)) return "it is a directory";
    return "it is not a regular file";
}

int open_regular_for_writing(const char* path, int access, bool create, mode_t mode, std::string& reason) {
    // What is there now is looked at first so a device is never even opened;
    // the check on the open descriptor below is the one that holds. A link is
    // left to the open itself: O_NOFOLLOW refuses it whenever it came, so no
    // look beforehand can stand in for it.
    struct stat st;
    if (::lstat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return refuse(kind_refused(st.st_mode), EINVAL, reason);
    const int flags = access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (create ? O_CREAT : 0);
    const int fd = ::open(path, flags, mode);
    if (fd < 0) {
        const int err = errno;
        // A link (ELOOP), or a FIFO no one reads swapped in since the look (ENXIO).
        if (err == ELOOP) return refuse(kind_refused(S_IFLNK), err, reason);
        if (err == ENXIO) return refuse(kind_refused(S_IFIFO), err, reason);
        return refuse(std::strerror(err), err, reason);
    }
    return regular_only(fd, reason);
}

int open_regular_for_reading(const char* path, std::string& reason) {
    const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        return refuse(err == ELOOP ? kind_refused(S_IFLNK) : std::strerror(err), err, reason);
    }
    return regular_only(fd, reason);
}

bool write_fully(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace kav
