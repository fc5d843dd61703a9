/*
 * Removes a directory tree for the Del key and marks what went in the list. delete_action checks
 * the target and asks for Y. It then either hands the tree to the platform's tree remover or runs
 * delete_tree, which walks down by changing directories, with a Walk record holding the drive, the
 * tree's parent and the name to step into next. Either way, the removed directories are collected
 * first, the user's drive and directory are put back, and only then is the list marked: by
 * identity where an entry has one, by path otherwise.
 */
#include "browser/delete_tree.h"

#include <string_view>
#include <unordered_set>

#include "browser/notice.h"
#include "browser/browser_context.h"
#include "screen/keyboard.h"
#include "screen/screen.h"
#include "screen/strings.h"

namespace kav {

namespace {

// State shared by the walk's helpers. record is the disk's find transfer area, reused by every
// search. step_name names the subdirectory to enter next, or the current directory itself once
// descend_or_clear returns 0. home_parent is the directory holding the tree, in the disk's own
// spelling; the walk stops when it gets back there.
struct Walk {
    BrowserContext& ctx;
    Disk& disk;
    char sep;
    FindData record;
    std::string step_name;
    std::string home_parent;
    std::string drive;  // "C:"
};

bool is_dot(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// Returns the part after the last separator; with none, a leading drive such as "C:" is dropped.
// With '\' as separator, "C:\T\A" gives "A" and "C:T" gives "T".
std::string last_name(const std::string& path, char sep) {
    std::size_t p = path.find_last_of(sep);
    return p == std::string::npos ? path.substr(path.find(':') == 1 ? 2 : 0) : path.substr(p + 1);
}

// Joins drive, separator and what get_current_dir gives, so drive "C:" with "T\A" yields "C:\T\A".
// The walk compares these strings with home_parent, so both must be built this same way.
std::string current_path(Walk& w) {
    std::string dir;
    w.disk.get_current_dir(0, dir);
    return w.drive + w.sep + dir;
}

// 1 with step_name set when the current directory still has a subdirectory; 0
// after deleting its files.
int descend_or_clear(Walk& w) {
    // Set again on each call because both searches below write their results into w.record.
    Disk& d = w.disk;
    d.set_transfer_area(&w.record);
    // First pass looks only for the first real subdirectory. The walk enters it and searches this
    // directory again once that subtree is gone.
    for (int rc = d.find_first("*.*", ATTR_DIRECTORY | ATTR_HIDDEN | ATTR_SYSTEM); rc == 0; rc = d.find_next()) {
        if ((w.record.attrib & ATTR_DIRECTORY) && !is_dot(w.record.name)) {
            w.step_name = w.record.name;
            return 1;
        }
    }
    const int all = ATTR_READ_ONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY | ATTR_ARCHIVE;
    for (int rc = d.find_first("*.*", all); rc == 0; rc = d.find_next()) {
        if (is_dot(w.record.name)) continue;
        // Leaving only the archive bit clears read-only, hidden and system, so delete_file can
        // remove such files as well.
        d.set_attributes(w.record.name, ATTR_ARCHIVE);
        d.delete_file(w.record.name);
    }
    return 0;
}

}  // namespace

int delete_tree(BrowserContext& ctx, std::string path, std::vector<std::string>& removed, std::string& failed) {
    Disk& disk = *ctx.platform.disk;
    Walk w{ctx, disk, ctx.platform.profile.separator, {}, {}, {}, {}};
    if (ctx.platform.profile.upper_case_names)
        for (char& c : path)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    // Preset so that every early return below reports the whole tree as the place where the walk
    // stopped.
    failed = path;
    if (path.size() < 2 || path[1] != ':') return 1;
    w.drive = path.substr(0, 2);

    disk.set_transfer_area(&w.record);
    // The tree must exist and be a directory; both are checked before any change of drive.
    if (disk.find_first(path.c_str(), ATTR_DIRECTORY) != 0 || !(w.record.attrib & ATTR_DIRECTORY)) return 1;
    // Turns the drive letter into a drive number: 'C' gives 2.
    disk.select_drive(path[0] - 'A');
    if (disk.change_dir(path.c_str()) != 0) return 1;
    // Entering the tree and going back up yields its parent as the disk spells it, so the later
    // comparison with current_path matches exactly.
    if (disk.change_dir("..") != 0) return 1;
    w.home_parent = current_path(w);
    w.step_name = last_name(path, w.sep);
    if (disk.change_dir(w.step_name.c_str()) != 0) return 1;

    int more = 1;
    while (more == 1) {
        more = descend_or_clear(w);
        if (more == 1) {
            if (disk.change_dir(w.step_name.c_str()) != 0) {
                failed = current_path(w) + w.sep + w.step_name;
                return 1;
            }
            continue;
        }
        std::string here = current_path(w);
        // here is taken before leaving, so on failure it names the directory that stayed. Removing
        // step_name from the parent works because at this point step_name is the name of the
        // directory just left.
        if (disk.change_dir("..") != 0 || disk.remove_dir(w.step_name.c_str()) != 0) {
            failed = here;
            return 1;
        }
        removed.push_back(here);
        std::string now = current_path(w);
        w.step_name = last_name(now, w.sep);
        // more is 0 here; only a parent other than home_parent starts another round.
        if (now != w.home_parent) more = 1;
    }
    failed.clear();
    return 0;
}

void mark_deleted_path(DirList& list, const std::string& path) {
    for (DirEntry& e : list.entries())
        if (list.path_view(e) == path) e.flags |= ENTRY_DELETED;
}

void mark_deleted_paths(DirList& list, const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    // The set holds views into paths, so paths must outlive it. Each entry then costs one hash
    // lookup instead of a comparison with every path.
    std::unordered_set<std::string_view> gone(paths.begin(), paths.end());
    for (DirEntry& e : list.entries())
        if (gone.count(list.path_view(e))) e.flags |= ENTRY_DELETED;
}

namespace {

struct IdentityHash {
    std::size_t operator()(const DirIdentity& id) const {
        // Mixes inode and device into one value for the set below.
        return std::hash<uint64_t>()(id.inode * 0x9E3779B97F4A7C15ull ^ id.device);
    }
};

}  // namespace

void mark_deleted_identities(DirList& list, const std::vector<DirIdentity>& identities) {
    if (identities.empty()) return;
    std::unordered_set<DirIdentity, IdentityHash> gone(identities.begin(), identities.end());
    for (DirEntry& e : list.entries())
        if (gone.count(list.identity(e))) e.flags |= ENTRY_DELETED;
}

bool is_drive_or_root(BrowserContext& ctx, const std::string& path) {
    if (path.size() == 2 && path[1] == ':') return true;
    return path.size() == 3 && path[1] == ':' && path[2] == ctx.platform.profile.separator;
}

namespace {

// Whether `path` is `tree` or lies below it (both as the user sees paths,
// names joined by `sep`).
bool holds_path(const std::string& tree, const std::string& path, char sep) {
    if (path.compare(0, tree.size(), tree) != 0) return false;
    // The boundary test keeps "C:\AB" out of tree "C:\A". A tree ending in the separator, such as
    // the root "C:\", holds every path with that prefix.
    return path.size() == tree.size() || path[tree.size()] == sep || (!tree.empty() && tree.back() == sep);
}

}  // namespace

bool delete_action(BrowserContext& ctx, std::size_t index) {
    Screen& s = ctx.screen;
    Disk& disk = *ctx.platform.disk;
    // path is copied out of the list before any dialog opens; shown is the display form used in
    // every message.
    const std::string path(ctx.list.path_view(ctx.list[index]));
    const std::string shown = disk.display_path(path);
    // The whole screen is saved here and restored on each way out.
    save_whole_screen(ctx);
    ScreenOrigin centred(s, ScreenOrigin::centred(s), ScreenOrigin::centred_row(s));

    if (is_drive_or_root(ctx, path)) {
        show_notice(ctx, "DELETE DIRECTORY AND ALL SUBDIRECTORIES", "A drive or its root cannot be deleted:",
                    shown);
        restore_whole_screen(ctx);
        return false;
    }

    // Where the user was, so the walk's changes of directory do not stay.
    std::string before;
    {
        std::string dir;
        const int drive = disk.current_drive();
        disk.get_current_dir(0, dir);
        // The drive number goes back to a letter, 0 giving 'A', to rebuild the user's place as
        // "X:" plus separator plus directory.
        before = std::string(1, static_cast<char>('A' + drive)) + ":" + ctx.platform.profile.separator + dir;
    }
    // The user's shell would be left in a directory that is gone.
    const bool holds_current = ctx.platform.profile.warns_deleting_current_directory &&
                               disk.outside_directory().empty() && holds_path(shown, disk.display_path(before), ctx.platform.profile.separator);
    // The warning takes row 7, so the question and the window's bottom move down one row.
    const int question_row = holds_current ? 8 : 7;
    open_window(s, 5, 10, question_row + 1, 73, dialog_colour, dialog_colour, WINDOW_SHADOW,
                "DELETE DIRECTORY AND ALL SUBDIRECTORIES", "Press ESC to cancel");
    screen_put_text(s, 6, 11, dialog_colour, shown, 60, TextCut::Start);
    if (holds_current)
        screen_put_string(s, 7, 11, dialog_colour, "WARNING: your shell's current directory is in this tree!");
    screen_put_string(s, question_row, 11, dialog_colour, "DO YOU WISH TO DELETE THIS DIR AND ALL SUBS?(Y or N)->");
    screen_put_string(s, question_row, 65, input_colour, " ");
    char answer = 0;
    key_wait_for(s, &answer, "YyNn\x1b");
    // Only an answer of 'Y' goes on; every other accepted key restores the screen and returns
    // false.
    if (answer != 'Y') {
        restore_whole_screen(ctx);
        return false;
    }

    std::vector<std::string> removed;
    std::vector<DirIdentity> removed_identities;
    std::string failed;
    const char* told = nullptr;  // the first line of the notice, when one is needed
    if (ctx.platform.tree_remover != nullptr) {
        // Entries found with an identity are marked by it: one directory listed
        // under two drives is marked on both rows, and the paths of a deep tree
        // are never all held at once. The others are marked by path.
        std::unordered_set<std::string_view> unidentified;
        // Paths are kept only for entries without a known identity. The callback checks this set
        // to decide which removed paths need recording.
        for (const DirEntry& e : ctx.list.entries())
            if (!ctx.list.identity(e).known()) unidentified.insert(ctx.list.path_view(e));
        const int rc = ctx.platform.tree_remover->remove_tree(
            path, ctx.list.identity(ctx.list[index]),
            [&](const std::string& gone, const DirIdentity& identity) {
                if (identity.known()) removed_identities.push_back(identity);
                if (unidentified.count(gone)) removed.push_back(gone);
            },
            failed);
        if (rc == REMOVE_NOTHING_DELETED) told = "Nothing was deleted. Could not delete:";
        if (rc == REMOVE_PARTLY) told = "Some files were deleted; could not delete:";
    } else if (delete_tree(ctx, path, removed, failed) != 0) {
        if (!failed.empty()) failed = disk.display_path(failed);
        told = removed.empty() ? "Nothing was deleted. Could not delete:"
                               : "Some directories were deleted. Could not delete:";
    }

    // change_dir_and_drive gets a writable NUL-terminated copy. It runs whatever the outcome,
    // since either remover may have changed the current directory.
    std::vector<char> buffer(before.begin(), before.end());
    buffer.push_back('\0');
    change_dir_and_drive(ctx.platform, buffer.data());
    mark_deleted_paths(ctx.list, removed);
    mark_deleted_identities(ctx.list, removed_identities);

    if (told != nullptr) show_notice(ctx, "DELETE INCOMPLETE", told, failed);
    restore_whole_screen(ctx);
    // Returns true even after a failure, because some rows may now carry the deleted mark and the
    // list must be redrawn.
    return true;
}

}  // namespace kav
