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
#include <mutex>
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
    uint32_t names_size = 0;    // bytes of its subdirectories' names, each ending in NUL
    uint64_t names_offset = 0;  // where they begin in the cache's name bytes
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

// Where the listings a walk reads anew wait for saving once a thread holds
// more than its share of them: an unlinked file of the cache folder's own,
// made at the first need, holding runs of listings each in the order of their
// inodes. Shared by the walk's threads.
class ListingSpill {
public:
    ListingSpill() = default;
    ListingSpill(const ListingSpill&) = delete;
    ListingSpill& operator=(const ListingSpill&) = delete;
    ~ListingSpill();

    // One run: `count` records of `run_record_size` bytes (the file's record,
    // its last field the size of its names), then their names, each place in
    // the file.
    struct Run {
        uint64_t records_at = 0;
        uint64_t names_at = 0;
        uint64_t count = 0;
        uint64_t names_bytes = 0;
    };
    static constexpr std::size_t run_record_size = 44;

    // The folder the file is made in; -1 (the default) refuses every run.
    void set_folder(int folder_fd) { folder_fd_ = folder_fd; }
    // Room for a run of these sizes, the file made at the first call; false
    // when the file cannot be made. The run is written there, then added.
    bool reserve(uint64_t records_bytes, uint64_t names_bytes, Run& run);
    void add(const Run& run);
    // A run could not be written: its listings are lost to this walk.
    void fail() { failed_.store(true, std::memory_order_relaxed); }
    bool failed() const { return failed_.load(std::memory_order_relaxed); }
    int fd() const { return fd_; }
    std::vector<Run>& runs() { return runs_; }

private:
    int folder_fd_ = -1;
    int fd_ = -1;
    uint64_t end_ = 0;
    std::atomic<bool> failed_{false};
    std::mutex mutex_;
    std::vector<Run> runs_;
};

// The listings one thread of a walk read anew, held in memory up to a limit
// of bytes and then written to the spill as one run in the order of their
// inodes: what a walk holds stays the same however many directories it reads.
class FreshListings {
public:
    FreshListings() = default;
    FreshListings(const FreshListings&) = delete;
    FreshListings& operator=(const FreshListings&) = delete;

    // Where runs go and how many bytes are held before one is written (a
    // listing larger than that is held alone).
    void use_spill(ListingSpill* spill, std::size_t hold_bytes) {
        spill_ = spill;
        hold_bytes_ = hold_bytes;
    }
    // One listing: `dir.names_size` bytes of names, each ending in NUL
    // (dir.names_offset is not used).
    void add(const KeptDir& dir, const char* names);
    // Listings added, held or written.
    std::size_t count() const { return count_; }
    // The most bytes of listings held in memory at once.
    std::size_t held_peak() const { return held_peak_; }

    // The held listings as entries (a run record, then its names) in the
    // order of their inodes.
    const std::vector<char>& bytes() const { return bytes_; }
    std::vector<uint32_t> sorted() const;

private:
    void spill();
    ListingSpill* spill_ = nullptr;
    std::size_t hold_bytes_ = SIZE_MAX;
    std::vector<char> bytes_;
    std::size_t count_ = 0, held_peak_ = 0;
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
    // group fails its check). Safe on several threads at once. `near`, a
    // position found before, is looked around first: directories made
    // together have inodes close together and are mostly walked together.
    std::size_t find(uint64_t ino, std::size_t near = none) const;
    std::size_t size() const { return count_; }
    // The kept listing at a position `find` gave, read from the file's record
    // in place.
    KeptDir at(std::size_t i) const;
    const char* names(const KeptDir& d) const { return names_ + d.names_offset; }
    // The largest listing kept: a group's names are found by 32-bit offsets.
    static constexpr std::size_t max_listing_bytes = UINT32_MAX / 256;

    // What one thread of a walk learnt: listings read anew (only trusted
    // ones), how many directories it read instead of using a kept listing,
    // and the kept listings (by position) found valid but not used, as the
    // depth limit was reached there, and those read again. A kept listing
    // found valid is "confirmed"; a kept directory whose listing was read
    // again or used is "listed": a kept directory last seen in it and not
    // met this time is gone.
    struct Learnt {
        FreshListings fresh;
        std::size_t read = 0;
        std::vector<std::size_t> confirmed_only, listed_only;
    };
    // A kept listing used: confirmed and listed at once, as nearly every one
    // is. A bit each; the few others go to a thread's Learnt.
    void note_used(std::size_t i) { set_bit(used_, i); }
    // Where the walk's threads put what they cannot hold.
    ListingSpill& spill() { return spill_; }
    // Writes the file when what the walk's threads learnt differs from what
    // was loaded. Returns true when it wrote.
    bool save(const std::vector<const Learnt*>& learnt, int64_t now_ns);

    // The file's layout: a header, then a table of `group_entry_size` bytes per
    // group of `group_records` records (where the group's names begin, from the
    // start of the names, and the check sum of the group's records and names),
    // then `record_size` bytes per directory in the order of their inodes, then
    // the names in the same order. A record's last field is where its names
    // end, from the start of its group's names: any record's names are found
    // at once, without reading those before it. The header's last field is
    // the check sum of the header and the table. `seal` sets every check sum
    // of a whole file to what its bytes now are.
    static void seal(std::string& file);
    static constexpr uint32_t version = 4;
    static constexpr std::size_t header_size = 96;
    static constexpr std::size_t record_size = 44;
    static constexpr std::size_t group_records = 256;
    static_assert(max_listing_bytes * group_records <= UINT32_MAX);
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
    uint64_t ino_at(std::size_t i) const;
    void forget();

    // The steps of saving.
    struct Saving;
    bool nothing_learnt(const std::vector<const Learnt*>& learnt, std::size_t fresh_count) const;
    bool kept_in_order() const;
    void judge_kept(Saving& s) const;
    bool merge_runs(Saving& s);
    template <typename Visit>
    bool merge(Saving& s, Visit visit) const;
    bool write_file(Saving& s, int64_t now_ns) const;
    static void set_bit(const std::unique_ptr<std::atomic<uint64_t>[]>& bits, std::size_t i) {
        bits[i / 64].fetch_or(uint64_t(1) << (i % 64), std::memory_order_relaxed);
    }
    static bool bit(const std::unique_ptr<std::atomic<uint64_t>[]>& bits, std::size_t i) {
        return bits[i / 64].load(std::memory_order_relaxed) >> (i % 64) & 1;
    }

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
    // Where the names of a record of a sound group begin and end.
    std::pair<std::size_t, std::size_t> names_span(std::size_t i) const;
    mutable std::atomic<bool> damaged_{false};
    mutable std::atomic<std::size_t> groups_checked_{0};
    // Which kept listings the walk used, a bit for each.
    std::unique_ptr<std::atomic<uint64_t>[]> used_;
    ListingSpill spill_;
};

}  // namespace kav
