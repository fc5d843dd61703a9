// The host walker's kept listings: for each directory of one file system, its
// identity (inode), its parent's inode, its modification and change times in
// nanoseconds and the names of its subdirectories in the order the directory
// gave them. A later walk takes a kept listing instead of reading the directory
// only when the directory's inode and both times are unchanged; a listing read
// less than two seconds after the directory's last change is never kept (a
// change in the same clock tick as the reading would leave the times as they
// were).
//
// The records lie in the order of their inodes, so that a directory's listing
// is found by a search of the file where it lies, and each group of records
// with their names has a check sum of its own, checked when first used: a
// search below one directory reads and checks only the listings it uses, not
// the whole file system's.
//
// One file per user and file system in $XDG_CACHE_HOME/kav/ (~/.cache/kav/):
// the folder 0700, the files 0600, written through a new temporary file and a
// rename, never through a link. A file that is damaged, cut short, of another
// version, byte order, user or file system, not the user's own or writable by
// others is ignored (and replaced by the next save).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kav {

struct StampNs {
    int64_t sec = 0;
    uint32_t nsec = 0;
    bool operator==(const StampNs&) const = default;
};

// What one directory's kept listing says.
struct KeptDir {
    uint64_t ino = 0;
    uint64_t parent = 0;  // the inode of the directory it was found in; 0 unknown
    StampNs mtime, ctime;
    uint32_t count = 0;         // subdirectory names
    uint64_t names_offset = 0;  // in the cache's name bytes: `count` names, each ending in NUL
};

// Which file system (and which mount of it) the kept listings belong to, and who
// read them: a kept listing is used only under the same identity.
struct CacheIdentity {
    uint64_t device = 0;
    uint64_t mount_id = 0;
    uint64_t fs_id = 0;    // the file system's own identifier (from statfs)
    uint64_t fs_type = 0;  // its magic number
    uint64_t root_ino = 0; // the inode of the mount's root
    uint64_t reader = 0;   // user, groups and capabilities of the reading process
    bool operator==(const CacheIdentity&) const = default;
};

// The user's cache folder for kav: "$XDG_CACHE_HOME/kav" (an absolute
// XDG_CACHE_HOME), else "$HOME/.cache/kav"; empty when KAV_CACHE is "off" (or
// "0", "no", "false") or no home is known.
std::string cache_folder_from_environment();

// True for the local file systems whose directory times move with every change
// of their entries and metadata; everything else (network, FUSE, FAT, overlay,
// unknown) is always read.
bool cache_trusts_file_system(uint64_t fs_type);

// A hash of the calling process's user, groups and capabilities: whether a
// directory can be opened depends on them.
uint64_t reader_identity();

// The name of a file system's cache file inside the folder.
std::string cache_file_name(const CacheIdentity& id);

// The listings one thread of a walk read anew, gathered in the file's own
// record form and name order, so that saving writes them where they lie
// instead of copying them again. Its room is taken in large blocks, their
// pages mapped at once: nothing is copied as it grows.
class FreshListings {
public:
    FreshListings() = default;
    FreshListings(const FreshListings&) = delete;
    FreshListings& operator=(const FreshListings&) = delete;
    ~FreshListings();

    // One listing: `dir.count` names, each ending in NUL, `names_size` bytes
    // in all (dir.names_offset is not used).
    void add(const KeptDir& dir, const char* names, std::size_t names_size);
    std::size_t count() const { return count_; }
    // The records and the names, in order, as pieces of whole records and of
    // whole listings.
    const std::vector<std::string_view>& records() const { return records_.pieces; }
    const std::vector<std::string_view>& names() const { return names_.pieces; }

private:
    struct Spool {
        std::vector<std::string_view> pieces;  // the last one still growing
        char* room = nullptr;
        std::size_t room_size = 0;
        std::vector<std::pair<char*, std::size_t>> blocks;
        char* take(std::size_t size);
    };
    Spool records_, names_;
    std::size_t count_ = 0;
};

// The kept listings of one file system, loaded from the folder, then replaced
// there after a walk.
class DirCache {
public:
    // Opens (creating it, 0700, where missing) the folder and loads the file for
    // `id`. False when the folder cannot be used at all (not a directory of the
    // user's own, a link): then nothing is loaded or saved. A missing or unusable
    // file leaves the cache empty.
    bool open(const std::string& folder, const CacheIdentity& id);
    ~DirCache();

    bool usable() const { return folder_fd_ >= 0; }
    // True when a file was loaded and accepted.
    bool loaded() const { return loaded_; }
    // True when the loaded file was not in memory before it was read: the
    // directories' own data is then likely on the disk only too.
    bool cold() const { return cold_; }

    static constexpr std::size_t none = SIZE_MAX;
    // The position of the kept listing of an inode, or `none` (also when its
    // group fails its check). Safe on several threads at once.
    std::size_t find(uint64_t ino) const;
    std::size_t size() const { return count_; }
    // The kept listing at a position `find` gave, read from the file's record
    // in place.
    KeptDir at(std::size_t i) const;
    const char* names(const KeptDir& d) const { return names_ + d.names_offset; }

    // What one thread of a walk learnt: listings read anew (only trusted ones),
    // the positions of kept listings found valid (used, or not needed below
    // the depth limit), and the inodes whose listing it read or used (a kept
    // directory last seen in one of those and not met this time is gone; not
    // noted when nothing was loaded).
    struct Learnt {
        FreshListings fresh;
        std::vector<uint32_t> confirmed;
        std::vector<uint64_t> listed;
        std::size_t read = 0;  // directories read instead of a kept listing used
    };
    // Writes the file when what the walk's threads learnt differs from what
    // was loaded. Returns true when it wrote.
    bool save(const std::vector<const Learnt*>& learnt, int64_t now_ns);

    // The file's layout: a header, then a table of `group_entry_size` bytes per
    // group of `group_records` records (where the group's names begin, from the
    // start of the names, and the check sum of the group's records and names),
    // then `record_size` bytes per directory in the order of their inodes, then
    // the names in the same order. The header's last field is the check sum of
    // the header and the table. `seal` sets every check sum of a whole file
    // to what its bytes now are.
    static void seal(std::string& file);
    static constexpr uint32_t version = 3;
    static constexpr std::size_t header_size = 96;
    static constexpr std::size_t record_size = 44;
    static constexpr std::size_t group_records = 256;
    static constexpr std::size_t group_entry_size = 16;

private:
    bool load(int fd);
    // Whether a file header is this cache's own (kind, version, byte order,
    // identity, a past time) and its sizes add up to `size`.
    bool header_fits(const char* header, uint64_t size) const;
    // Whether a group's records and names are as written: checked once, on
    // first use, which also notes where each of its records' names begin.
    bool group_sound(std::size_t group) const;
    bool check_group(std::size_t group) const;
    // The inodes of the records of sound groups, each once; false when one
    // appears twice.
    bool build_index();
    std::size_t find_in_index(uint64_t ino) const;
    std::string_view kept_names(std::size_t i) const;
    uint64_t ino_at(std::size_t i) const;
    void forget();

    // The steps of saving.
    struct Saving;
    bool nothing_learnt(const std::vector<const Learnt*>& learnt, std::size_t fresh_count) const;
    bool judge_kept(const std::vector<const Learnt*>& learnt, Saving& s, std::vector<uint8_t>& keep) const;
    bool fresh_differs(const Saving& s) const;
    bool write_file(const Saving& s, const std::vector<uint8_t>& keep, int64_t now_ns) const;

    int folder_fd_ = -1;
    CacheIdentity id_;
    std::string file_name_;
    bool loaded_ = false;
    bool cold_ = false;
    // The file as read, records and names used in place.
    char* file_ = nullptr;
    std::size_t file_size_ = 0;
    const char* table_ = nullptr;
    std::size_t groups_ = 0;
    const char* records_ = nullptr;
    std::size_t count_ = 0;
    const char* names_ = "";
    std::size_t names_bytes_ = 0;
    // Per group: unknown, being checked, sound or damaged.
    std::unique_ptr<std::atomic<uint8_t>[]> group_state_;
    // Each record's names, as offsets into names_; set as its group is checked.
    std::unique_ptr<uint32_t[]> names_at_;
    mutable std::atomic<bool> damaged_{false};
    mutable std::atomic<std::size_t> groups_checked_{0};
    std::vector<uint32_t> index_;  // for saving: open addressing, UINT32_MAX empty
};

}  // namespace kav
