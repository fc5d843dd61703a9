// Removing a directory tree on the host: relative to open directory handles,
// never following a symbolic link, never leaving the tree's file system.
#pragma once

#include <functional>
#include <string>

#include "platform/platform.h"

namespace kav {

class HostTreeRemover : public TreeRemover {
public:
    // `to_host` turns a drive-form path ("C:/home/me/x") into the host path
    // ("/home/me/x"); an empty result means the path has no host form.
    explicit HostTreeRemover(std::function<std::string(const std::string&)> to_host);

    // Removes `path` and everything beneath it, first subdirectory first,
    // bottom-up, stopping at the first entry that cannot be removed. A symbolic
    // link is removed as a link (its target is untouched); a directory the owner
    // may not write is made writable first, so read-only entries go too; an
    // entry that vanished meanwhile counts as removed; a directory on another
    // file system is left alone and stops the removal. `removed` gets the drive-
    // form path of every directory right after it is gone. 0 when the whole tree
    // is gone, else 1 and `error` names what could not be removed and why.
    int remove_tree(const std::string& path,
                    const std::function<void(const std::string& removed)>& removed,
                    std::string& error) override;

private:
    std::function<std::string(const std::string&)> to_host_;
};

}  // namespace kav
