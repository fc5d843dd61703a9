// Removing a directory tree on the host: relative to open directory handles,
// never following a symbolic link, never leaving the entry's own mount.
#pragma once

#include <functional>
#include <string>

#include "platform/platform.h"

namespace kav {

class HostTreeRemover : public TreeRemover {
public:
    // `to_host` turns a drive-form path ("C:/home/me/x") into the host path
    // ("/home/me/x"); an empty result means the path has no host form. A drive's
    // root is what it gives for "C:/".
    explicit HostTreeRemover(std::function<std::string(const std::string&)> to_host);

    // Removes `path` and everything beneath it, first subdirectory first,
    // bottom-up, stopping at the first entry that cannot be removed. The entry is
    // reached from its drive's root one real directory at a time: a step that is
    // a link or no directory refuses the removal. The entry is refused when it is
    // a mount point or the root of any mapped drive; below it nothing that lies
    // on another mount (a bind mount on the same file system included) or is a
    // drive's root is entered or removed, and meeting one stops the removal. A
    // symbolic link below the entry is removed as a link (its target is
    // untouched); a directory the owner may not write is made writable first, so
    // read-only entries go too; an entry that vanished meanwhile counts as
    // removed. `removed` gets the drive-form path of every directory right after
    // it is gone. 0 when the whole tree is gone, else 1 and `error` names what
    // could not be removed and why.
    int remove_tree(const std::string& path,
                    const std::function<void(const std::string& removed)>& removed,
                    std::string& error) override;

private:
    std::function<std::string(const std::string&)> to_host_;
};

}  // namespace kav
