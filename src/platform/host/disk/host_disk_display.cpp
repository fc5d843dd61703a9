// Paths as the user sees them: a drive-form path as its host path.
#include <string_view>

#include "platform/host/disk/host_disk.h"

namespace kav {

std::string HostDisk::display_path(const std::string& drive_form) {
    if (drive_form.size() == 2 && drive_form[1] == ':') {
        if (const HostDrive* d = map_.drive(drive_form[0])) return drive_form + " " + d->root;
        return drive_form;
    }
    // The list's own paths are absolute and clean: map them without resolving.
    if (drive_form.size() >= 3 && drive_form[1] == ':' && drive_form[2] == '/') {
        const std::string_view rest = std::string_view(drive_form).substr(3);
        bool clean = rest.empty() || rest.back() != '/';
        for (std::size_t i = 0; clean && i < rest.size();) {
            std::size_t end = rest.find('/', i);
            if (end == std::string_view::npos) end = rest.size();
            const std::string_view part = rest.substr(i, end - i);
            clean = !part.empty() && part != "." && part != "..";
            i = end + 1;
        }
        if (clean)
            if (const HostDrive* d = map_.drive(drive_form[0])) return DriveMap::join(d->root, rest);
    }
    HostPathInfo info;
    if (!resolve(drive_form.c_str(), info)) return drive_form;
    return info.host;
}

}  // namespace kav
