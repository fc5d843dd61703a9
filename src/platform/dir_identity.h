// Which directory a path led to when it was found: its file system and its
// number there. A path can later lead elsewhere (renamed, replaced), and one
// directory can be reached by several paths (nested drives, bind mounts); the
// identity tells them apart where the path cannot.
#pragma once

#include <cstdint>

namespace kav {

struct DirIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;

    // The PC's disks have no such numbers: there both stay 0.
    bool known() const { return inode != 0; }
    bool operator==(const DirIdentity&) const = default;
};

}  // namespace kav
