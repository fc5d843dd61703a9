// The settings file is read only when it is a regular file of the user's (or
// root's) that no one else may write to. It is opened once, never through a
// link, and judged on the descriptor that is then read: a name looked up twice
// could be swapped between the look and the read.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "platform/host/disk/host_disk.h"
#include "platform/host/disk/host_files.h"

namespace kav {

namespace {

// Why a settings file of this owner and mode is not used, or null.
const char* distrusted(const struct stat& st) {
    if (st.st_uid != ::geteuid() && st.st_uid != 0) return "it belongs to another user";
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return "others may write to it";
    return nullptr;
}

}  // namespace

int HostDisk::open_settings_file(const char* path, int& handle, std::string& distrust) {
    distrust.clear();
    std::string host = path ? path : "";
    if (host.size() >= 2 && std::isalpha(static_cast<unsigned char>(host[0])) && host[1] == ':') {
        HostPathInfo info;
        if (!resolve(path, info)) return DOS_PATH_NOT_FOUND;
        host = info.host;
    }
    std::string why;
    const int fd = open_regular_for_reading(host.c_str(), why);
    if (fd < 0) {
        const int err = errno;
        // A link, a FIFO, a device or a directory: refused, not missing.
        if (err == ELOOP || err == EINVAL) {
            distrust = why;
            return DOS_ACCESS_DENIED;
        }
        // Another user's file we may not read is not ours to use either; the
        // look here only chooses the words, the file is not read whatever it says.
        struct stat st;
        if (err == EACCES && ::lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid != ::geteuid() &&
            st.st_uid != 0) {
            distrust = "it belongs to another user";
            return DOS_ACCESS_DENIED;
        }
        return host_dos_error(err, host);
    }
    struct stat st;
    const char* refused = ::fstat(fd, &st) != 0 ? "it cannot be read" : distrusted(st);
    if (refused) {
        ::close(fd);
        distrust = refused;
        return DOS_ACCESS_DENIED;
    }
    handle = fd;
    return DOS_OK;
}

}  // namespace kav
