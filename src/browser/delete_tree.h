// Del: removing the highlighted directory with everything beneath it, after the
// user confirms with Y. Only directories that are really gone get the deleted
// mark, and the user is told what could not be removed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "search/dir_list.h"

namespace kav {

struct BrowserContext;

// The program's own walk (used where the platform has no tree remover): goes down
// along the first subdirectory of each level by changing the current directory,
// clears a directory that has no subdirectories left (read-only, hidden and
// system files included), removes it from its parent and searches the parent
// again, until it is back in the directory that holds the tree. `removed`
// receives the path of each directory right after its removal succeeded;
// `failed` the path where the walk stopped. 0 when the whole tree is gone, 1
// when the walk stopped early (nothing is tried again). Leaves the current
// directory of the tree's drive where the walk ended.
int delete_tree(BrowserContext& ctx, std::string path, std::vector<std::string>& removed, std::string& failed);

// Sets the deleted bit of every entry whose path is exactly `path`.
void mark_deleted_path(DirList& list, const std::string& path);
// The same for a whole set of paths, in one pass over the list.
void mark_deleted_paths(DirList& list, const std::vector<std::string>& paths);
// Sets the deleted bit of every entry recorded with one of `identities`,
// whichever path it was listed under.
void mark_deleted_identities(DirList& list, const std::vector<DirIdentity>& identities);

// True for a drive header ("C:") or a drive's root ("C:\"), which are never deleted.
bool is_drive_or_root(BrowserContext& ctx, const std::string& path);

// The Del action for entry `index`: refuses drive headers and roots with a
// message, asks for confirmation, removes the tree (the platform's tree remover
// when it has one, else the walk above), restores the current drive and
// directory, marks what was removed and reports a failure. True when the user
// confirmed (the list then needs redrawing), false otherwise. The screen is as
// before when it returns.
bool delete_action(BrowserContext& ctx, std::size_t index);

}  // namespace kav
