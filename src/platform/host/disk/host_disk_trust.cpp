// The settings file is read only when it is a regular file of the user's (or
// root's) that no one else may write to.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

#include "platform/host/disk/host_disk.h"

namespace kav {

bool HostDisk::settings_file_trusted(const char* path, std::string& reason) {
    std::string host = path ? path : "";
    if (host.size() >= 2 && std::isalpha(static_cast<unsigned char>(host[0])) && host[1] == ':') {
        HostPathInfo info;
        if (!resolve(path, info)) {
            reason = "it cannot be found";
            return false;
        }
        host = info.host;
    }
    struct stat st;
    if (::stat(host.c_str(), &st) != 0) {
        reason = "it cannot be read";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = "it is not a regular file";
        return false;
    }
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        reason = "it belongs to another user";
        return false;
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        reason = "others may write to it";
        return false;
    }
    return true;
}

}  // namespace kav
