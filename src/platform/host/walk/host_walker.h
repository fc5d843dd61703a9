// Room: the walk (src/platform/host/walk/). It owns the directory walk of a
// search (this header), the directory cache that serves only that walk
// (dir_cache.h) and the tree remover behind Del (tree_remover.h: what the
// remover may touch). It calls the disk room's host_disk.h and drive_map.h;
// other rooms use this header and tree_remover.h.
//
// The host's directory walk: finds directories by name as fast as this machine
// allows, with the answers in exactly the order of a plain depth-first walk.
//
// Each directory costs one openat, its getdents reads and one close; only a
// directory that `wanted` accepts (or whose entry type the file system does not
// give) is stat'ed. Several threads read directories at once, each depth first on
// subtrees it takes from the others; the calling thread follows the pre-order
// and calls `visit`, reading a directory itself whenever it gets there first.
// The walk stays on the start's file system (a mount point below the start is
// reported but not entered), follows no symbolic link, and skips directories it
// cannot open.
//
// With the directory cache on (see dir_cache.h; KAV_CACHE=off turns it off),
// each directory costs one statx instead: its kept listing stands in for
// reading it while its inode and both times are unchanged; every other
// directory is read as above and its listing kept for the next walk.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "platform/platform.h"

namespace kav {

class HostDisk;

// What a walk holds while it runs: the nodes of its tree (a directory waiting
// to be read, read and waiting for its turn, or on the path being followed),
// and how many reading threads wait for work. Read while a walk runs.
struct WalkGauge {
    std::atomic<std::size_t> live{0};  // nodes held now
    std::atomic<std::size_t> peak{0};  // the most held at once in the last walk
    std::atomic<int> idle{0};          // reading threads waiting
    // With kept listings, after a walk: the bytes of listings read anew that
    // its threads held in memory at most (each thread's most, added up), the
    // runs of them set aside in the cache folder, and the directories read
    // instead of a kept listing used.
    std::atomic<std::size_t> fresh_held_peak{0};
    std::atomic<std::size_t> spilled_runs{0};
    std::atomic<std::size_t> read{0};
};

class HostTreeWalker : public TreeWalker {
public:
    // How many directories the reading threads may have read before the walk's
    // order reaches them; beyond that they wait for it to come nearer.
    static constexpr std::size_t default_read_ahead = 16384;
    // How many bytes of listings read anew the walk's threads hold in memory
    // together before they set them aside in the cache folder.
    static constexpr std::size_t default_spill_after = std::size_t(8) << 20;

    // threads: how many threads read directories, the calling one included;
    // 0 takes the number of processors (KAV_WALK_THREADS overrides it).
    explicit HostTreeWalker(HostDisk& disk, int threads = 0);

    int walk(const std::string& start, int max_depth,
             const std::function<bool(std::string_view name)>& wanted,
             const std::function<void(const FindData& record, const std::string& path)>& visit) override;

    // The same walk from a host directory, the paths reported beginning with
    // `shown_start` (the drive form of that directory).
    int walk_host(const std::string& host_start, const std::string& shown_start, int max_depth,
                  const std::function<bool(std::string_view name)>& wanted,
                  const std::function<void(const FindData& record, const std::string& path)>& visit);

    void set_read_ahead(std::size_t directories) { read_ahead_ = directories > 0 ? directories : 1; }
    void set_spill_after(std::size_t bytes) { spill_after_ = bytes > 0 ? bytes : 1; }
    const WalkGauge& gauge() const { return gauge_; }

private:
    HostDisk& disk_;
    int threads_;
    std::size_t read_ahead_ = default_read_ahead;
    std::size_t spill_after_ = default_spill_after;
    WalkGauge gauge_;
};

}  // namespace kav
