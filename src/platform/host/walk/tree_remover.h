// Removing a directory tree on the host: relative to open directory handles,
// never following a symbolic link, never leaving the entry's own mount.
#pragma once

#include <cstddef>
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
    // bottom-up. The entry is reached from its drive's root one real directory
    // at a time: a step that is a link or no directory refuses the removal, and
    // so does an entry that is no longer the directory `found` (when known).
    //
    // The whole tree is checked before anything is deleted: the entry may not
    // be a mount point or any mapped drive's root, and nothing below it may lie
    // on another mount (a bind mount on the same file system included), be a
    // drive's root, be immutable, be a link where a directory was listed, or be
    // another user's that this user may not empty. Any of these deletes nothing
    // and names what was found. A directory of the user's own that the user may
    // not read or write is made usable through its own descriptor (never by
    // name, never another user's); its mode is put back when the removal does
    // not take it away.
    //
    // A symbolic link below the entry is removed as a link (its target is
    // untouched); an entry that vanished meanwhile counts as removed. The walk
    // keeps a stack of its own, not the processor's, and a bounded number of
    // descriptors, so any depth goes. `removed` gets the drive-form path and the
    // identity of every directory right after it is gone.
    int remove_tree(const std::string& path, const DirIdentity& found, const Removed& removed,
                    std::string& error) override;
    using TreeRemover::remove_tree;

    // Runs just before the remover changes a directory's mode, with that
    // directory's drive-form path: a test's way into the moment between the
    // look and the change.
    void set_before_mode_change(std::function<void(const std::string& drive_path)> hook) {
        before_mode_change_ = std::move(hook);
    }
    // The most directory descriptors the walk keeps open at once (at least 2).
    void set_descriptor_limit(std::size_t limit) { descriptor_limit_ = limit < 2 ? 2 : limit; }

private:
    std::function<std::string(const std::string&)> to_host_;
    std::function<void(const std::string&)> before_mode_change_;
    std::size_t descriptor_limit_ = 16;
};

}  // namespace kav
