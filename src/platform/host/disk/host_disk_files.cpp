// File handles on the host: opening (for writing only a regular file or a new
// one), reading, writing, seeking and duplicating, with DOS error codes and the
// system's reason kept for the user.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host/disk/host_disk.h"
#include "platform/host/disk/host_files.h"

namespace kav {

namespace {

// A failed read or write: a handle that is open but not for that direction is
// refused access, only a handle that is not open at all is invalid.
int transfer_error(int handle, int err) {
    // A read or write failure with EBADF has two causes, and F_GETFD tells them apart: it fails
    // only when the descriptor is not open at all. Any other error, such as EIO or ENOSPC, is also
    // reported as access denied.
    if (err == EBADF) return ::fcntl(handle, F_GETFD) < 0 ? DOS_INVALID_HANDLE : DOS_ACCESS_DENIED;
    return DOS_ACCESS_DENIED;
}

}  // namespace

int HostDisk::open_host(const char* path, int flags, unsigned mode, int& handle) {
    HostPathInfo info;
    if (!resolve(path, info)) return DOS_PATH_NOT_FOUND;
    // The caller chooses the access and creation flags. O_CLOEXEC is always added, so a child
    // process started later does not inherit the handle.
    const int fd = ::open(info.host.c_str(), flags | O_CLOEXEC, mode);
    if (fd < 0) return errno == EISDIR ? DOS_ACCESS_DENIED : host_dos_error(errno, info.host);
    struct stat st;
    // Opening a directory read-only succeeds on POSIX, so the fstat check is what refuses it. A
    // failed fstat leaves the descriptor open and returns it.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return DOS_ACCESS_DENIED;
    }
    handle = fd;
    return DOS_OK;
}

int HostDisk::failed(int dos_error, const std::string& reason) {
    error_reason_ = reason;
    return dos_error;
}

int HostDisk::open_for_writing(const char* path, bool create, bool truncate, unsigned mode, int& handle) {
    // This is cleared first, so a failure that sets no reason, such as an unresolvable path, does
    // not report an older one.
    error_reason_.clear();
    HostPathInfo info;
    if (!resolve(path, info)) return DOS_PATH_NOT_FOUND;
    std::string reason;
    // A create opens read-write and a plain open opens write-only. The file is never truncated
    // here, so a name that turns out not to be a regular file is refused before anything in it is
    // lost.
    const int fd = open_regular_for_writing(info.host.c_str(), create ? O_RDWR : O_WRONLY, create, mode, reason);
    if (fd < 0) {
        const int err = errno;
        // A link, FIFO, device or directory in the name's place is refused, not missing.
        const bool refused = err == ELOOP || err == EINVAL || err == ENXIO || err == EISDIR;
        return failed(refused ? DOS_ACCESS_DENIED : host_dos_error(err, info.host), reason);
    }
    // Truncation happens only after the descriptor is known to be a regular file. If it fails, the
    // descriptor is closed and the system's words are kept.
    if (truncate && ::ftruncate(fd, 0) != 0) {
        const int err = errno;
        ::close(fd);
        return failed(DOS_ACCESS_DENIED, std::strerror(err));
    }
    handle = fd;
    return DOS_OK;
}

int HostDisk::open(const char* path, int mode, int& handle) {
    static const int flags[] = {O_RDONLY, O_WRONLY, O_RDWR};
    // Only the low three bits choose the access: 0 is read, 1 is write, 2 is read-write. For
    // example, mode 0x42 gives 2 (read-write), and 3 to 7 are refused.
    if ((mode & 7) > 2) return DOS_INVALID_ACCESS;
    // What kav writes goes only into a regular file, never through a link and
    // never waiting on a FIFO or device.
    if ((mode & 7) != 0) return open_for_writing(path, false, false, 0, handle);
    return open_host(path, flags[mode & 7], 0, handle);
}

int HostDisk::create(const char* path, int attributes, int& handle) {
    // A read-only create makes the host file 0444 and any other create makes it 0666. The process
    // umask can still remove bits from either.
    const unsigned mode = (attributes & ATTR_READ_ONLY) ? 0444 : 0666;
    return open_for_writing(path, true, true, mode, handle);
}

int HostDisk::create_unique(std::string& path, int attributes, int& handle) {
    HostPathInfo info;
    if (!resolve(path.c_str(), info)) return DOS_PATH_NOT_FOUND;
    const unsigned mode = (attributes & ATTR_READ_ONLY) ? 0444 : 0666;
    for (int attempt = 0; attempt < 4096; ++attempt) {
        // The loop draws a 20-bit number from the process id and a counter that rises on every
        // attempt, so repeated calls and retries give different names. Five hex digits after "KAV"
        // make an eight-character name. O_EXCL makes a name already taken fail with EEXIST, which
        // moves to the next attempt.
        const uint32_t n = (static_cast<uint32_t>(::getpid()) * 2654435761u + unique_counter_++) & 0xFFFFF;
        char name[16];
        std::snprintf(name, sizeof name, "KAV%05X", static_cast<unsigned>(n));
        const std::string host = DriveMap::join(info.host == "/" ? "/" : info.host, name);
        const int fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            // The caller's path gets the new name appended, with a '/' only when it does not
            // already end in '/', '\' or ':'. So "C:" becomes "C:KAV" plus five hex digits, and
            // "C:/tmp" becomes "C:/tmp/KAV" plus five hex digits.
            if (!path.empty() && path.back() != '/' && path.back() != '\\' && path.back() != ':') path += '/';
            path += name;
            handle = fd;
            return DOS_OK;
        }
        // Any failure other than a name clash ends the search at once. Running through all 4096
        // attempts reports access denied.
        if (errno != EEXIST) return host_dos_error(errno, host);
    }
    return DOS_ACCESS_DENIED;
}

int HostDisk::read(int handle, void* buffer, std::size_t count, std::size_t& done) {
    done = 0;
    // The loop retries after signals and stops at end of file, which returns DOS_OK with a short
    // `done`.
    while (done < count) {
        const ssize_t n = ::read(handle, static_cast<char*>(buffer) + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return transfer_error(handle, errno);
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
        // A terminal returns after its first chunk instead of waiting for the rest of `count`.
        if (::isatty(handle)) break;  // a device gives one line at a time
    }
    return DOS_OK;
}

int HostDisk::write(int handle, const void* buffer, std::size_t count, std::size_t& done) {
    error_reason_.clear();
    done = 0;
    // A partial write is continued until every byte is written. On failure, `done` holds the bytes
    // already written.
    while (done < count) {
        const ssize_t n = ::write(handle, static_cast<const char*>(buffer) + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            return failed(transfer_error(handle, err), std::strerror(err));
        }
        done += static_cast<std::size_t>(n);
    }
    return DOS_OK;
}

int HostDisk::seek(int handle, int64_t offset, int whence, int64_t& position) {
    static const int how[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (whence < 0 || whence > 2) return DOS_INVALID_FUNCTION;
    error_reason_.clear();
    // `whence` 0, 1 and 2 stand for DOS start, current and end. They are range-checked above
    // before they index `how`.
    const off_t at = ::lseek(handle, static_cast<off_t>(offset), how[whence]);
    if (at < 0) return failed(errno == EBADF ? DOS_INVALID_HANDLE : DOS_ACCESS_DENIED, std::strerror(errno));
    position = at;
    return DOS_OK;
}

int HostDisk::close(int handle) {
    // Only a handle that was not open is an error. Other close failures, such as EINTR or EIO,
    // still count as closed.
    if (::close(handle) != 0 && errno == EBADF) return DOS_INVALID_HANDLE;
    return DOS_OK;
}

int HostDisk::duplicate(int handle, int& copy) {
    // The copy is the lowest free descriptor and is close-on-exec. A failure other than a bad
    // handle, such as EMFILE, is reported as too many open files.
    const int fd = ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return errno == EBADF ? DOS_INVALID_HANDLE : DOS_TOO_MANY_OPEN_FILES;
    copy = fd;
    return DOS_OK;
}

int HostDisk::force_duplicate(int handle, int target) {
    // dup2 closes `target` first if it is open. The copy it makes is not close-on-exec.
    if (::dup2(handle, target) < 0) return DOS_INVALID_HANDLE;
    return DOS_OK;
}

int HostDisk::device_info(int handle, int& info) {
    struct stat st;
    if (::fstat(handle, &st) != 0) return DOS_INVALID_HANDLE;
    if (S_ISCHR(st.st_mode)) {
        // A character device gets bit 0x80, so handle 0 gives 0x81, handle 1 gives 0x82, and any
        // other handle gives 0x80. A file instead reports the current drive number in the low six
        // bits.
        info = 0x80 | (handle == 0 ? 0x01 : 0) | (handle == 1 ? 0x02 : 0);
    } else {
        info = current_ & 0x3F;
    }
    return DOS_OK;
}

}  // namespace kav
