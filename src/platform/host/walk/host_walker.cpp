#include "platform/host/walk/host_walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/host/walk/dir_cache.h"
#include "platform/host/walk/dir_records.h"
#include "platform/host/disk/drive_map.h"
#include "platform/host/disk/host_disk.h"

namespace kav {

namespace {

#ifndef STATX_MNT_ID_UNIQUE
#define STATX_MNT_ID_UNIQUE 0x00004000U
#endif

int64_t clock_ns(clockid_t clock) {
    timespec ts;
    ::clock_gettime(clock, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t now_ns() { return clock_ns(CLOCK_REALTIME); }
int64_t steady_ns() { return clock_ns(CLOCK_MONOTONIC); }

// What a directory's look asks for: its kind, attributes, identity and times.
constexpr unsigned look_fields = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_MTIME | STATX_CTIME;

// Threads that look at directories when kept listings were found out of
// memory: each look then waits for the disk, and more looks at once let the
// disk serve them together.
constexpr int cold_threads = 16;

// How long the calling thread looks again at a directory another reader is
// reading before it sleeps: a few directories' looks.
constexpr int64_t await_spin_ns = 20000;

void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

int64_t stamp_ns(const statx_timestamp& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

// A kept listing is used only when read at least this long after the
// directory's last change: time stamps are coarser than the changes they record.
constexpr int64_t settled_ns = 2000000000;

// The mount points below the start, as a tree of names: a directory whose path
// leads to none of them is never looked up at all.
struct MountTrie {
    bool mount = false;
    std::map<std::string, std::unique_ptr<MountTrie>, std::less<>> kids;

    const MountTrie* find(std::string_view name) const {
        auto it = kids.find(name);
        return it == kids.end() ? nullptr : it->second.get();
    }
};

// False when the mount table cannot be read. `boundaries` (real paths) are
// taken as mount points too: the roots of other drives, whose trees are theirs.
bool build_mount_trie(const std::string& real_start, const std::vector<std::string>& boundaries, MountTrie& trie) {
    std::ifstream in("/proc/self/mountinfo");
    if (!in) return false;
    std::stringstream text;
    text << in.rdbuf();
    const std::vector<MountEntry> mounts = parse_mountinfo(text.str());
    if (mounts.empty()) return false;
    std::vector<std::string> points = boundaries;
    for (const MountEntry& m : mounts) points.push_back(m.mount_point);
    const std::string prefix = real_start == "/" ? "/" : real_start + "/";
    for (const std::string& point : points) {
        if (point.size() <= prefix.size() || point.compare(0, prefix.size(), prefix) != 0) continue;
        MountTrie* node = &trie;
        std::string_view rest = std::string_view(point).substr(prefix.size());
        while (!rest.empty()) {
            const std::size_t slash = rest.find('/');
            const std::string_view part = rest.substr(0, slash);
            if (!part.empty()) {
                auto& kid = node->kids[std::string(part)];
                if (!kid) kid = std::make_unique<MountTrie>();
                node = kid.get();
            }
            rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        }
        if (node != &trie) node->mount = true;
    }
    return true;
}

enum : uint32_t { FREE = 0, PENDING = 1, CLAIMED = 2, DONE = 3 };

struct Node;

struct Child {
    uint32_t name_offset = 0;
    uint32_t name_length = 0;
    uint16_t date = 0;
    uint16_t time = 0;
    uint8_t attrib = ATTR_DIRECTORY;
    bool wanted = false;
    bool has_stat = false;
    bool mount = false;    // a mount point: reported, never opened
    Node* node = nullptr;  // the node that reads it
    DirIdentity identity;  // with has_stat
};

static_assert(std::is_trivially_copyable_v<Child>);

// A directory's subdirectories as its node holds them and, when read here
// rather than kept, their names after them: one block, sized to fit.
class NodeListing {
public:
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    Child* begin() { return at(); }
    Child* end() { return at() + count_; }
    const Child* begin() const { return at(); }
    const Child* end() const { return at() + count_; }
    Child& operator[](std::size_t i) { return at()[i]; }
    const Child& operator[](std::size_t i) const { return at()[i]; }
    // The names read here (none for a kept listing, whose names lie in the
    // kept file).
    const char* own_names() const { return block_ ? block_.get() + count_ * sizeof(Child) : nullptr; }
    std::size_t own_names_size() const { return names_size_; }

    void assign(const std::vector<Child>& children, const std::string* names) {
        count_ = static_cast<uint32_t>(children.size());
        names_size_ = names ? static_cast<uint32_t>(names->size()) : 0;
        const std::size_t bytes = count_ * sizeof(Child) + names_size_;
        block_.reset(bytes > 0 ? new char[bytes] : nullptr);
        if (count_ > 0) std::memcpy(block_.get(), children.data(), count_ * sizeof(Child));
        if (names_size_ > 0) std::memcpy(block_.get() + count_ * sizeof(Child), names->data(), names_size_);
    }
    void clear() {
        block_.reset();
        count_ = names_size_ = 0;
    }

private:
    // (new char[] is aligned for any object of its size, a Child included.)
    Child* at() const { return reinterpret_cast<Child*>(block_.get()); }
    std::unique_ptr<char[]> block_;
    uint32_t count_ = 0;
    uint32_t names_size_ = 0;
};

struct Node {
    // generation << 2 | phase. The generation tells a queued task that the node
    // has since been finished and reused. 32 bits, so waiting on it is a plain
    // futex wait.
    std::atomic<uint32_t> state{FREE};
    // What to read.
    Node* parent = nullptr;
    uint32_t name_offset = 0;  // in parent->names, NUL-terminated
    uint32_t name_length = 0;
    int depth = 0;
    uint32_t queued_by = 0;  // the thread whose queue holds its task
    const MountTrie* trie = nullptr;
    // What was read.
    bool failed = false;  // could not be opened: neither reported nor listed
    bool deep = false;    // its path from the start is too long for one lookup
    bool has_stat = false;  // with kept listings each directory's own look gives these
    uint8_t attrib = ATTR_DIRECTORY;
    int64_t mtime = 0;  // made a date and time only when reported
    uint64_t ino = 0;
    uint64_t device = 0;  // with has_stat
    int fd = -1;          // open while children still have to be opened from it
    std::atomic<int> pending_opens{0};
    // The children before this one have their nodes: a very wide directory's
    // come a batch at a time, as the walk's order nears them.
    uint32_t queued_to = 0;
    // The subdirectories' names, each ending in NUL: the listing's own when
    // read here, the kept listing's names where they lie when kept.
    const char* names = nullptr;
    NodeListing children;
};

struct Task {
    Node* node;
    uint32_t generation;
};

struct Queue {
    std::mutex mutex;
    std::deque<Task> tasks;
};

// What one reading thread reuses from directory to directory.
struct ThreadState {
    std::vector<char> buffer;  // sized when the thread first reads a directory
    std::string names;
    std::vector<Child> children;
    std::vector<Node*> kids;
    std::vector<Task> tasks;
    // The room a very wide directory took is let go once its listing is
    // handed on: kept, each thread would hold the widest it ever met.
    static constexpr std::size_t kept_room = 1024;
    void let_go_of_wide() {
        if (children.capacity() <= kept_room && names.capacity() <= kept_room * 16) return;
        std::string().swap(names);
        std::vector<Child>().swap(children);
        std::vector<Node*>().swap(kids);
        std::vector<Task>().swap(tasks);
    }
    // With kept listings: the path of the directory last looked in, each of
    // its directories with the path's length up to it (reused while the next
    // directory lies below the same ones), and what this thread learnt.
    struct Step {
        const Node* node;
        uint32_t generation;
        std::size_t length;
    };
    std::string path;
    std::vector<Step> chain;
    std::vector<Node*> climb;
    std::vector<const char*> steps;
    // Past PATH_MAX: a descriptor of the directory last looked in that way,
    // so the next one below it is reached in a few steps, not from the start.
    int deep_fd = -1;
    const Node* deep_node = nullptr;
    uint32_t deep_generation = 0;
    bool went_deep = false;  // the last place_in took that way
    int64_t clock = 0;
    uint32_t clock_uses = 0;
    std::size_t kept_near = DirCache::none;  // the kept listing this thread found last
    DirCache::Learnt learnt;
    // Set when the walk's order has caught up with what this reader queued:
    // it then leaps to the middle of its queue instead of taking what the
    // calling thread is about to need, so the two stop meeting at one place.
    // Not to the far end: what is read there waits long for the walk's order,
    // and the read-ahead room fills with it while the calling thread reads
    // everything between alone.
    std::atomic<bool> overtaken{false};
};

uint32_t phase(uint32_t s) { return s & 3; }

bool claim(const Task& t) {
    uint32_t expected = t.generation << 2 | PENDING;
    return t.node->state.compare_exchange_strong(expected, t.generation << 2 | CLAIMED, std::memory_order_acq_rel);
}

class Walk {
public:
    // Room for `capacity` threads, `threads` of them used unless raised before
    // the workers start.
    Walk(int max_depth, const std::function<bool(std::string_view)>& wanted, int threads, int capacity,
         std::size_t read_ahead, WalkGauge& gauge)
        : max_depth_(max_depth), wanted_(wanted), queues_(static_cast<std::size_t>(capacity)),
          states_(static_cast<std::size_t>(capacity)), active_(static_cast<std::size_t>(threads)),
          read_ahead_(read_ahead), resume_at_(read_ahead - read_ahead / 4), gauge_(gauge) {
        gauge_.live.store(0);
        gauge_.peak.store(0);
        gauge_.idle.store(0);
    }

    ~Walk() {
        stop_workers();
        for (ThreadState& s : states_)
            if (s.deep_fd >= 0) ::close(s.deep_fd);
    }

    bool use_dev_check = false;
    dev_t dev = 0;
    MountTrie trie;
    // Kept listings: null for the plain walk.
    DirCache* cache = nullptr;
    int root_fd = -1;              // the start, for lookups below kept directories
    uint64_t mount_id = 0;         // the start's mount
    unsigned mount_mask = 0;       // which mount identifier statx gives
    uint64_t root_parent_ino = 0;  // the start's parent on the same mount, else 0
    // A directory's link count is two plus its subdirectories (each one's ".."),
    // never two with any: so a directory of two links has nothing to list.
    bool links_count_subdirectories = false;

    ThreadState& state(std::size_t i) { return states_[i]; }
    std::size_t thread_count() const { return active_; }
    std::size_t capacity() const { return states_.size(); }
    void use_threads(std::size_t n) { active_ = std::min(n, states_.size()); }

    Node* allocate() {
        std::vector<Node*> one;
        allocate(1, one);
        return one[0];
    }

    // Takes `count` nodes under one lock: a directory's children come together.
    void allocate(std::size_t count, std::vector<Node*>& out) {
        out.clear();
        {
            std::lock_guard<std::mutex> lock(pool_mutex_);
            while (out.size() < count) {
                if (free_.empty()) {
                    // New nodes come in blocks: a heap block of their own each
                    // would cost its header too, and lie among the listings.
                    storage_.push_back(std::make_unique<Node[]>(nodes_per_block));
                    for (std::size_t i = nodes_per_block; i-- > 0;) free_.push_back(&storage_.back()[i]);
                }
                out.push_back(free_.back());
                free_.pop_back();
            }
        }
        const std::size_t live = gauge_.live.fetch_add(count, std::memory_order_relaxed) + count;
        std::size_t peak = gauge_.peak.load(std::memory_order_relaxed);
        while (live > peak && !gauge_.peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
        }
        for (Node* n : out) {
            n->parent = nullptr;
            n->queued_by = 0;
            n->failed = false;
            n->deep = false;
            n->has_stat = false;
            n->ino = 0;
            n->device = 0;
            n->fd = -1;
            n->names = nullptr;
            n->children.clear();
            n->queued_to = 0;
        }
    }

    // Only the calling thread releases, and it hands nodes back in batches so the
    // readers seldom wait for the pool.
    void release(Node* n) {
        const uint32_t gen = n->state.load(std::memory_order_relaxed) >> 2;
        n->state.store((gen + 1) << 2 | FREE, std::memory_order_relaxed);
        // A released node keeps no room for listings: the pool holds its nodes
        // alone, not the largest listings each of them has ever had, which
        // would grow with the walk.
        n->children.clear();
        gauge_.live.fetch_sub(1, std::memory_order_relaxed);
        released_.push_back(n);
        if (released_.size() >= 256) {
            std::lock_guard<std::mutex> lock(pool_mutex_);
            free_.insert(free_.end(), released_.begin(), released_.end());
            released_.clear();
        }
    }

    // The walk's order has reached a read directory: it no longer counts as
    // read ahead. Readers that stopped for room go on when enough was reached.
    void reached() {
        if (ahead_.fetch_sub(1) - 1 == resume_at_ && gauge_.idle.load() > 0) {
            epoch_.fetch_add(1, std::memory_order_acq_rel);
            epoch_.notify_all();
        }
    }

    void start_workers() {
        for (std::size_t i = 1; i < active_; ++i) workers_.emplace_back([this, i] { work(i); });
    }

    void stop_workers() {
        if (workers_.empty()) return;
        stop_.store(true);
        epoch_.fetch_add(1);
        epoch_.notify_all();
        for (std::thread& t : workers_) t.join();
        workers_.clear();
    }

    // Reads the directory of a claimed node (the start's descriptor given).
    void process(Node* node, std::size_t me, int start_fd = -1) {
        if (cache) {
            process_kept(node, me, start_fd);
            return;
        }
        int fd = start_fd;
        if (node->parent) {
            Node* parent = node->parent;
            fd = ::openat(parent->fd, parent->names + node->name_offset,
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (parent->pending_opens.fetch_sub(1, std::memory_order_acq_rel) == 1) ::close(parent->fd);
        }
        if (fd < 0) {
            node->failed = true;
        } else if (node->depth >= max_depth_) {
            ::close(fd);  // reported, not listed
        } else if (use_dev_check && !same_device(fd)) {
            ::close(fd);  // a mount point: reported, not entered
        } else if (links_count_subdirectories && has_no_subdirectories(fd)) {
            // One look at its link count instead of reading it to its end.
            states_[me].names.clear();
            states_[me].children.clear();
            publish(node, fd, me);
        } else {
            list(node, fd, me);
        }
        finish(node);
    }

    static bool has_no_subdirectories(int fd) {
        struct statx sx;
        return ::statx(fd, "", AT_EMPTY_PATH, STATX_NLINK, &sx) == 0 && (sx.stx_mask & STATX_NLINK) &&
               sx.stx_nlink == 2;
    }

    void finish(Node* node) {
        ahead_.fetch_add(1);
        const uint32_t gen = node->state.load(std::memory_order_relaxed) >> 2;
        node->state.store(gen << 2 | DONE);
        // Only the calling thread waits for a node, and seldom: a wake-up is
        // a system call, so it is made only for the node it waits on.
        if (awaited_.load() == node) node->state.notify_all();
    }

    // Waits until the node has been read, reading it here when nobody has yet.
    void ensure_done(Node* node) {
        uint32_t s = node->state.load(std::memory_order_acquire);
        if (phase(s) == DONE) return;
        if (node->queued_by != 0) states_[node->queued_by].overtaken.store(true, std::memory_order_relaxed);
        if (phase(s) == PENDING) {
            uint32_t expected = s;
            if (node->state.compare_exchange_strong(expected, (s >> 2) << 2 | CLAIMED, std::memory_order_acq_rel)) {
                process(node, 0);
                return;
            }
            s = expected;
        }
        // Another reader has it, most likely for the few microseconds one
        // directory takes: looking again for a while costs less than sleeping
        // and being woken, which is a system call on each side.
        for (const int64_t until = steady_ns() + await_spin_ns;;) {
            for (int k = 0; k < 16; ++k) {
                pause_briefly();
                if (phase(node->state.load(std::memory_order_acquire)) == DONE) return;
            }
            if (steady_ns() > until) break;
        }
        awaited_.store(node);
        s = node->state.load();
        while (phase(s) != DONE) {
            node->state.wait(s, std::memory_order_acquire);
            s = node->state.load(std::memory_order_acquire);
        }
        awaited_.store(nullptr, std::memory_order_relaxed);
    }

    // The walk's order is at the `at`th child of `node`: the next batch of its
    // children is queued once the order has come halfway through the last.
    void reaching_child(Node* node, std::size_t at) {
        if (node->queued_to < node->children.size() && at + child_batch / 2 >= node->queued_to)
            queue_children(node, 0);
    }

private:
    // Where a lookup of `leaf` in the directory `dir` starts: the directory's own
    // descriptor while it is open, else the start's descriptor and the path
    // from there, or, for a path too long for one lookup, a descriptor of `dir`
    // reached step by step (kept by the thread for the directories below it).
    // `owned` is a descriptor the caller closes, or -1.
    const char* place_in(Node* dir, const char* leaf, ThreadState& mine, int& dirfd, int& owned) {
        owned = -1;
        mine.went_deep = false;
        if (dir->fd >= 0) {
            dirfd = dir->fd;
            return leaf;
        }
        // Just below the last directory reached step by step: so is this one.
        for (const Node* n = dir; mine.deep_fd >= 0 && n && n->depth + 64 > dir->depth; n = n->parent)
            if (n == mine.deep_node && mine.deep_generation == n->state.load(std::memory_order_relaxed) >> 2) {
                mine.chain.clear();
                mine.went_deep = true;
                dirfd = deep_descriptor(dir, mine);
                return leaf;
            }
        const std::size_t leaf_length = std::strlen(leaf);
        // The path of `dir` from the start: kept from the last lookup up to the
        // deepest directory it shares with this one (the same node, not reused
        // since), and built on from there. The climb stops once the names
        // climbed over are too long for one lookup.
        mine.climb.clear();
        Node* known = dir;
        std::size_t climbed = 0;
        bool too_long = false;
        for (; known->parent; known = known->parent) {
            const auto d = static_cast<std::size_t>(known->depth);
            if (d < mine.chain.size() && mine.chain[d].node == known &&
                mine.chain[d].generation == known->state.load(std::memory_order_relaxed) >> 2)
                break;
            climbed += known->name_length + 1;
            if (climbed + leaf_length >= PATH_MAX - 1) {
                too_long = true;
                break;
            }
            mine.climb.push_back(known);
        }
        if (!too_long) {
            if (!known->parent) mine.chain.assign(1, {known, known->state.load(std::memory_order_relaxed) >> 2, 0});
            mine.chain.resize(static_cast<std::size_t>(known->depth) + 1);
            std::size_t length = mine.chain.back().length;
            for (auto it = mine.climb.rbegin(); it != mine.climb.rend(); ++it) {
                const Node* n = *it;
                length += n->name_length + 1;
                mine.chain.push_back({n, n->state.load(std::memory_order_relaxed) >> 2, length});
            }
            if (length + leaf_length < PATH_MAX - 1) {
                mine.path.resize(mine.chain[static_cast<std::size_t>(known->depth)].length);
                for (auto it = mine.climb.rbegin(); it != mine.climb.rend(); ++it) {
                    mine.path.append((*it)->parent->names + (*it)->name_offset, (*it)->name_length);
                    mine.path += '/';
                }
                mine.path.append(leaf, leaf_length);
                dirfd = root_fd;
                return mine.path.c_str();
            }
        }
        mine.chain.clear();  // the path was not built
        mine.went_deep = true;
        dirfd = deep_descriptor(dir, mine);
        return leaf;
    }

    // A descriptor of `dir`, whose path is too long for one lookup: opened one
    // name at a time from the thread's last such directory when `dir` lies a
    // few levels below it, else from the start. -1 when a step cannot be taken.
    int deep_descriptor(const Node* dir, ThreadState& mine) {
        constexpr int nearby = 256;
        if (mine.deep_fd >= 0 && mine.deep_node == dir &&
            mine.deep_generation == dir->state.load(std::memory_order_relaxed) >> 2)
            return mine.deep_fd;
        mine.steps.clear();
        int base = -1;
        const Node* n = dir;
        for (int hops = 0; n->parent && hops < nearby; ++hops) {
            mine.steps.push_back(n->parent->names + n->name_offset);
            n = n->parent;
            if (mine.deep_fd >= 0 && n == mine.deep_node &&
                mine.deep_generation == n->state.load(std::memory_order_relaxed) >> 2) {
                base = mine.deep_fd;
                break;
            }
        }
        if (base < 0) {
            mine.steps.clear();
            for (n = dir; n->parent; n = n->parent) mine.steps.push_back(n->parent->names + n->name_offset);
            base = root_fd;
        }
        int fd = base;
        for (auto it = mine.steps.rbegin(); fd >= 0 && it != mine.steps.rend(); ++it) {
            const int next = ::openat(fd, *it, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd != base) ::close(fd);
            fd = next;
        }
        if (fd == base) fd = ::dup(base);
        if (mine.deep_fd >= 0) ::close(mine.deep_fd);
        mine.deep_fd = fd;
        mine.deep_node = fd >= 0 ? dir : nullptr;
        mine.deep_generation = dir->state.load(std::memory_order_relaxed) >> 2;
        return fd;
    }

    // What one look at a directory with kept listings at hand found, and the
    // descriptors it holds.
    struct Look {
        int dirfd = -1;           // where the name is looked up
        int owned = -1;           // a descriptor opened on the way there
        const char* name = "";
        bool looked_at_opened = false;  // nothing kept: opened first, then looked at
        bool ok = false;
        bool other_mount = false;
        int fd = -1;    // open for reading
        int held = -1;  // a directory past one lookup's length, held for its subdirectories
        struct statx sx;
        std::size_t kept_at = DirCache::none;
        KeptDir kept_dir;
        bool kept = false;  // kept_dir stands in for reading the directory
    };

    // One directory with kept listings at hand: one look at it (identity, times,
    // date and attributes), then its kept listing when identity and times are
    // unchanged and it was read after its last change had settled; otherwise
    // it is opened and read as in the plain walk, and what was read is kept.
    void process_kept(Node* node, std::size_t me, int start_fd) {
        ThreadState& mine = states_[me];
        const int64_t read_at = reading_time(mine);
        Look look;
        look_at(node, mine, start_fd, look);
        if (look.ok) {
            note_look(node, look);
            if (!look.other_mount) choose_listing(node, start_fd, look, mine);
        }
        release_lookup(node, start_fd, look);
        take_listing(node, me, look, read_at);
        finish(node);
    }

    // A time no later than this directory's reading. The clock is read once
    // every so many directories: an earlier time is always safe (a listing
    // is kept only when read two seconds after its directory's last change).
    static int64_t reading_time(ThreadState& mine) {
        if (mine.clock_uses-- == 0) {
            mine.clock = now_ns();
            mine.clock_uses = 63;
        }
        return mine.clock;
    }

    // The look itself, from the parent's descriptor (or step by step below a
    // long path).
    void look_at(Node* node, ThreadState& mine, int start_fd, Look& look) {
        Node* parent = node->parent;
        look.dirfd = start_fd;
        int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;
        if (parent) {
            look.name = place_in(parent, parent->names + node->name_offset, mine, look.dirfd, look.owned);
            node->deep = parent->deep || mine.went_deep;
        } else {
            flags |= AT_EMPTY_PATH;
        }
        const int dirfd = look.dirfd;
        const char* name = look.name;
        struct statx& sx = look.sx;
        bool ok;
        // A directory past one lookup's length is held by a descriptor of its
        // own while its subdirectories are looked at, as a read one is: they
        // are then a step away, not a path's length.
        look.looked_at_opened = parent && cache->size() == 0;
        if (look.looked_at_opened) {
            // Nothing kept: open at once and look at what was opened.
            look.fd = dirfd >= 0 ? ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
            ok = look.fd >= 0 && ::statx(look.fd, "", AT_EMPTY_PATH, look_fields | mount_mask, &sx) == 0;
        } else if (node->deep) {
            look.held = dirfd >= 0 ? ::openat(dirfd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
            ok = look.held >= 0 && ::statx(look.held, "", AT_EMPTY_PATH, look_fields | mount_mask, &sx) == 0;
        } else {
            ok = dirfd >= 0 && ::statx(dirfd, name, flags, look_fields | mount_mask, &sx) == 0;
        }
        look.ok = ok && S_ISDIR(sx.stx_mode);
    }

    // What the look says of the directory itself.
    void note_look(Node* node, Look& look) {
        const struct statx& sx = look.sx;
        Node* parent = node->parent;
        node->ino = sx.stx_ino;
        node->device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
        node->has_stat = true;
        node->attrib = host_attributes(sx.stx_mode, parent ? parent->names + node->name_offset : "");
        node->mtime = sx.stx_mtime.tv_sec;
        // A file system mounted here since the mount table was read.
        look.other_mount = parent && (!(sx.stx_mask & mount_mask) || sx.stx_mnt_id != mount_id);
    }

    // The kept listing when identity and times are as kept; else the
    // directory opened to be read.
    void choose_listing(Node* node, int start_fd, Look& look, ThreadState& mine) {
        const struct statx& sx = look.sx;
        look.kept_at = cache->find(sx.stx_ino, mine.kept_near);
        if (look.kept_at != DirCache::none) {
            mine.kept_near = look.kept_at;
            look.kept_dir = cache->at(look.kept_at);
            look.kept = look.kept_dir.mtime == StampNs{sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec} &&
                        look.kept_dir.ctime == StampNs{sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec};
        }
        if (!look.kept && look.fd < 0) {
            look.fd = look.held >= 0     ? ::openat(look.held, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                      : node->parent ? ::openat(look.dirfd, look.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                     : start_fd;
            if (look.fd < 0) look.ok = false;
        }
    }

    // Closes what the look no longer needs: the held descriptor unless the
    // kept listing's subdirectories are looked at through it, the opened one
    // of a directory not to be read, the lookup's own, and the parent's once
    // its last subdirectory has been looked at.
    void release_lookup(Node* node, int start_fd, Look& look) {
        Node* parent = node->parent;
        if (look.held >= 0 &&
            !(look.ok && look.kept && !look.other_mount && look.kept_dir.names_size > 0 && node->depth < max_depth_)) {
            ::close(look.held);
            look.held = -1;
        }
        if ((!look.ok || look.other_mount) && look.fd >= 0 && look.fd != start_fd) {
            ::close(look.fd);
            look.fd = -1;
        }
        if (look.owned >= 0) ::close(look.owned);
        if (parent && parent->fd >= 0 && parent->pending_opens.fetch_sub(1, std::memory_order_acq_rel) == 1)
            ::close(parent->fd);
        if (!parent && look.fd != start_fd) ::close(start_fd);
    }

    // The node's listing from what was chosen: none (failed, another mount,
    // or below the depth limit), the kept one, or the directory read, which
    // is then kept when its last change has settled.
    void take_listing(Node* node, std::size_t me, Look& look, int64_t read_at) {
        ThreadState& mine = states_[me];
        const struct statx& sx = look.sx;
        Node* parent = node->parent;
        if (!look.ok) {
            node->failed = true;
        } else if (look.other_mount) {
            // reported, not entered
        } else if (node->depth >= max_depth_) {
            if (look.fd >= 0) ::close(look.fd);  // reported, not listed
            if (look.kept) mine.learnt.confirmed_only.push_back(look.kept_at);
        } else if (look.kept) {
            list_kept(node, look.kept_dir, me, look.held);
            cache->note_used(look.kept_at);
        } else {
            // A first search reads only directories that have subdirectories; it
            // still opens the others, as one that cannot be opened is not reported.
            if (look.looked_at_opened && links_count_subdirectories && (sx.stx_mask & STATX_NLINK) &&
                sx.stx_nlink == 2) {
                mine.names.clear();
                mine.children.clear();
                publish(node, look.fd, me);
            } else {
                list(node, look.fd, me);
            }
            ++mine.learnt.read;
            if (look.kept_at != DirCache::none) mine.learnt.listed_only.push_back(look.kept_at);
            const int64_t changed = std::max(stamp_ns(sx.stx_mtime), stamp_ns(sx.stx_ctime));
            if (read_at - changed >= settled_ns && node->children.own_names_size() <= DirCache::max_listing_bytes) {
                KeptDir d;
                d.ino = node->ino;
                d.parent = parent ? parent->ino : root_parent_ino;
                d.mtime = {sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
                d.ctime = {sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec};
                d.names_size = static_cast<uint32_t>(node->children.own_names_size());
                mine.learnt.fresh.add(d, node->children.own_names());
            }
        }
    }

    // The kept names as the node's listing, as if just read; the names are
    // used where they lie.
    void list_kept(Node* node, const KeptDir& kept, std::size_t me, int held) {
        ThreadState& mine = states_[me];
        std::vector<Child>& children = mine.children;
        children.clear();
        const char* names = cache->names(kept);
        for (const char *p = names, *end = names + kept.names_size; p < end;) {
            const std::size_t length = std::strlen(p);
            children.push_back(child_named(node, static_cast<std::size_t>(p - names), p, length));
            p += length + 1;
        }
        // A mount point is not looked at by its own node: its date comes from here.
        for (Child& c : children) {
            if (!c.mount || !c.wanted) continue;
            int dirfd = -1, owned = -1;
            const char* where = place_in(node, names + c.name_offset, mine, dirfd, owned);
            struct stat st;
            if (dirfd >= 0 && ::fstatat(dirfd, where, &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) == 0) {
                c.has_stat = true;
                c.identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
                c.attrib = host_attributes(st.st_mode, names + c.name_offset);
                host_time_to_dos(st.st_mtime, c.date, c.time);
            }
            if (owned >= 0) ::close(owned);
        }
        publish(node, held, me, names);
    }

    // A subdirectory of `node` whose name lies at `offset` in its listing's
    // names: whether the search wants it, and whether a mount point lies on it.
    Child child_named(const Node* node, std::size_t offset, const char* name, std::size_t length) {
        Child c;
        c.name_offset = static_cast<uint32_t>(offset);
        c.name_length = static_cast<uint32_t>(length);
        c.wanted = wanted_(std::string_view(name, length));
        const MountTrie* t = node->trie ? node->trie->find(std::string_view(name, length)) : nullptr;
        c.mount = t && t->mount;
        return c;
    }

    bool same_device(int fd) {
        struct stat st;
        return ::fstat(fd, &st) == 0 && st.st_dev == dev;
    }

    void list(Node* node, int fd, std::size_t me) {
        ThreadState& mine = states_[me];
        std::vector<char>& buf = mine.buffer;
        if (buf.empty()) buf.resize(1 << 16);
        // The listing is gathered in this thread's scratch space and copied to the
        // node once at its final size: one allocation each for names and children
        // instead of one per doubling, and no slack kept while the node waits.
        std::string& names = mine.names;
        std::vector<Child>& children = mine.children;
        names.clear();
        children.clear();
        auto entry = [&](const char* name, unsigned char type) {
            // Most entries are files: their type alone dismisses them, before any
            // other look at the name.
            if (type != DT_DIR && type != DT_UNKNOWN) return;
            if (is_dot_or_dot_dot(name)) return;
            const std::size_t length = std::strlen(name);
            if (length >= sizeof(FindData::name)) return;
            struct stat st;
            bool has_stat = false;
            if (type == DT_UNKNOWN) {
                if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0) return;
                if (!S_ISDIR(st.st_mode)) return;
                has_stat = true;
            }
            Child c = child_named(node, names.size(), name, length);
            names.append(name, length + 1);
            // With kept listings a subdirectory's own look gives its date.
            if (c.wanted && !has_stat && (!cache || c.mount))
                has_stat = ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) == 0;
            if (has_stat) {
                c.has_stat = true;
                c.identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
                c.attrib = host_attributes(st.st_mode, name);
                host_time_to_dos(st.st_mtime, c.date, c.time);
            }
            children.push_back(c);
        };

#ifdef __linux__
        // A read that fails ends the listing where it stands, as the end does.
        (void)read_records(fd, buf, [&](const LinuxDirent64& d) { entry(d.d_name, d.d_type); });
#else
        (void)buf;
        if (int copy = ::dup(fd); copy >= 0) {
            if (DIR* dir = ::fdopendir(copy)) {
                while (dirent* d = ::readdir(dir)) entry(d->d_name, d->d_type);
                ::closedir(dir);
            } else {
                ::close(copy);
            }
        }
#endif

        publish(node, fd, me);
    }

    // Hands the listing gathered in this thread's scratch space to the node and
    // queues its subdirectories. `fd` is the directory's own descriptor, kept
    // open for them (for a kept listing, whose names lie at `kept_names`, only
    // when its path is past one lookup), or -1.
    void publish(Node* node, int fd, std::size_t me, const char* kept_names = nullptr) {
        ThreadState& mine = states_[me];
        if (!mine.children.empty()) {
            node->children.assign(mine.children, kept_names ? nullptr : &mine.names);
            node->names = kept_names ? kept_names : node->children.own_names();
        }
        int opens = 0;
        for (const Child& c : node->children)
            if (!c.mount) ++opens;
        if (opens == 0) {
            if (fd >= 0) ::close(fd);
            mine.let_go_of_wide();
            return;
        }
        node->fd = fd;
        node->pending_opens.store(opens, std::memory_order_relaxed);
        queue_children(node, me);
        mine.let_go_of_wide();
    }

    // A directory's children each take a node once queued, and a very wide one
    // (tens of thousands) would have them all at once however far the walk's
    // order is from them: they are queued a batch at a time instead.
    static constexpr std::size_t child_batch = 1024;

    // Gives the next batch of the node's subdirectories their nodes and queues
    // them for reading.
    void queue_children(Node* node, std::size_t me) {
        ThreadState& mine = states_[me];
        const std::size_t from = node->queued_to;
        std::size_t to = from, count = 0;
        for (; to < node->children.size() && count < child_batch; ++to)
            if (!node->children[to].mount) ++count;
        node->queued_to = static_cast<uint32_t>(to);
        if (count == 0) return;
        allocate(count, mine.kids);
        std::vector<Task>& tasks = mine.tasks;
        tasks.clear();
        std::size_t next = 0;
        for (std::size_t i = from; i < to; ++i) {
            Child& c = node->children[i];
            if (c.mount) continue;
            Node* kid = mine.kids[next++];
            kid->parent = node;
            kid->name_offset = c.name_offset;
            kid->name_length = c.name_length;
            kid->depth = node->depth + 1;
            kid->queued_by = static_cast<uint32_t>(me);
            kid->trie = node->trie ? node->trie->find(std::string_view(node->names + c.name_offset, c.name_length))
                                   : nullptr;
            const uint32_t gen = kid->state.load(std::memory_order_relaxed) >> 2;
            kid->state.store(gen << 2 | PENDING, std::memory_order_release);
            c.node = kid;
            tasks.push_back({kid, gen});
        }
        if (active_ > 1) push(me, tasks);
    }

    // Children go on the back in reverse, so the owner takes the first one next
    // (depth first) while others steal from the front (the larger subtrees).
    void push(std::size_t me, const std::vector<Task>& tasks) {
        Queue& q = queues_[me];
        {
            std::lock_guard<std::mutex> lock(q.mutex);
            while (!q.tasks.empty()) {
                const Task& back = q.tasks.back();
                if (back.node->state.load(std::memory_order_relaxed) == (back.generation << 2 | PENDING)) break;
                q.tasks.pop_back();  // already taken by its reader
            }
            for (auto it = tasks.rbegin(); it != tasks.rend(); ++it) q.tasks.push_back(*it);
        }
        // Only a reader that found nothing to take is woken: one waiting for
        // room could take nothing, and each wake-up is a system call.
        epoch_.fetch_add(1);
        if (hungry_.load() > 0) epoch_.notify_all();
    }

    // A reader goes on depth first in its own queue (from its middle once
    // the walk's order has caught up with it), else takes from another's queue
    // the subdirectory after the one its owner takes next: close enough ahead
    // of the walk's order to be reached soon, far enough not to be met at once.
    bool take(std::size_t me, Task& task) {
        {
            Queue& q = queues_[me];
            const bool leap = states_[me].overtaken.exchange(false, std::memory_order_relaxed);
            std::lock_guard<std::mutex> lock(q.mutex);
            while (!q.tasks.empty()) {
                if (leap) {
                    // The front one takes its place: the order within the
                    // queue is only the order of reading, not of reporting.
                    std::swap(q.tasks[q.tasks.size() / 2], q.tasks.front());
                    task = q.tasks.front();
                    q.tasks.pop_front();
                } else {
                    task = q.tasks.back();
                    q.tasks.pop_back();
                }
                if (claim(task)) return true;
            }
        }
        for (std::size_t k = 1; k < active_; ++k) {
            Queue& q = queues_[(me + k) % active_];
            std::lock_guard<std::mutex> lock(q.mutex);
            while (q.tasks.size() >= 2) {
                const auto second = q.tasks.end() - 2;
                task = *second;
                q.tasks.erase(second);
                if (claim(task)) return true;
            }
            while (!q.tasks.empty()) {
                task = q.tasks.front();
                q.tasks.pop_front();
                if (claim(task)) return true;
            }
        }
        return false;
    }

    bool room() const { return ahead_.load() < read_ahead_; }

    void work(std::size_t me) {
        while (!stop_.load(std::memory_order_acquire)) {
            const uint32_t seen = epoch_.load(std::memory_order_acquire);
            Task task;
            // Past the read-ahead room a reader waits for the walk's order to
            // come nearer (it wakes the readers when it has), so what is held
            // stays bounded by what is in flight, not by what was walked.
            // Reading what the calling thread needs next instead would have
            // the two wait on each other at every directory.
            const bool had_room = room();
            if (had_room && take(me, task)) {
                process(task.node, me);
                continue;
            }
            gauge_.idle.fetch_add(1);
            if (had_room) hungry_.fetch_add(1);
            // Room made before this reader counted as idle was announced to nobody.
            const bool retry = !had_room && room();
            if (!retry && !stop_.load(std::memory_order_acquire)) epoch_.wait(seen, std::memory_order_acquire);
            if (had_room) hungry_.fetch_sub(1);
            gauge_.idle.fetch_sub(1);
        }
    }

    int max_depth_;
    const std::function<bool(std::string_view)>& wanted_;
    std::vector<Queue> queues_;
    std::vector<ThreadState> states_;
    std::size_t active_;
    std::vector<std::thread> workers_;
    std::atomic<uint32_t> epoch_{0};
    std::atomic<int> hungry_{0};  // readers waiting for something to take
    std::atomic<Node*> awaited_{nullptr};  // the node the calling thread waits for
    std::atomic<bool> stop_{false};
    // Directories read and not yet reached by the walk's order.
    std::atomic<std::size_t> ahead_{0};
    const std::size_t read_ahead_;
    const std::size_t resume_at_;
    WalkGauge& gauge_;
    std::mutex pool_mutex_;
    std::vector<Node*> free_;
    std::vector<Node*> released_;  // the calling thread's, not yet in free_
    static constexpr std::size_t nodes_per_block = 256;
    std::vector<std::unique_ptr<Node[]>> storage_;
};

int processor_count() {
#ifdef __linux__
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// Each thread keeps a descriptor open per level it is working in; make room.
void raise_open_file_limit() {
    rlimit lim;
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return;
    const rlim_t want = lim.rlim_max == RLIM_INFINITY ? 65536 : std::min<rlim_t>(lim.rlim_max, 65536);
    if (lim.rlim_cur < want) {
        lim.rlim_cur = want;
        ::setrlimit(RLIMIT_NOFILE, &lim);
    }
}

// The identity of the start's file system and mount, and the kept listings
// for it when the cache is on and the file system's times can be trusted.
void use_kept_listings(int start_fd, Walk& w, DirCache& cache) {
    const std::string folder = cache_folder_from_environment();
    if (folder.empty()) return;
    struct statfs fs;
    if (::fstatfs(start_fd, &fs) != 0 || !cache_trusts_file_system(static_cast<uint64_t>(fs.f_type))) return;
    struct statx sx;
    unsigned mask = STATX_MNT_ID_UNIQUE;
    if (::statx(start_fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | mask, &sx) != 0) return;
    if (!(sx.stx_mask & mask)) {
        mask = STATX_MNT_ID;
        if (::statx(start_fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | mask, &sx) != 0 || !(sx.stx_mask & mask)) return;
    }
    CacheIdentity id;
    id.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    id.mount_id = sx.stx_mnt_id;
    int fsid[2];
    std::memcpy(fsid, &fs.f_fsid, sizeof fsid);
    id.fs_id = uint64_t(uint32_t(fsid[0])) << 32 | uint32_t(fsid[1]);
    id.fs_type = static_cast<uint64_t>(fs.f_type);
    id.reader = reader_identity();
    // The mount's root: up from the start while ".." is on the same mount.
    id.root_ino = sx.stx_ino;
    uint64_t parent_ino = 0;
    int fd = ::dup(start_fd);
    for (int steps = 0; fd >= 0 && steps < 4096; ++steps) {
        struct statx up;
        if (::statx(fd, "..", AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | mask, &up) != 0 ||
            !(up.stx_mask & mask) || up.stx_mnt_id != id.mount_id || up.stx_ino == id.root_ino)
            break;
        if (steps == 0) parent_ino = up.stx_ino;
        id.root_ino = up.stx_ino;
        const int next = ::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    if (fd >= 0) ::close(fd);
    if (!cache.open(folder, id)) return;
    w.root_fd = ::dup(start_fd);
    if (w.root_fd < 0) return;
    w.cache = &cache;
    w.mount_id = id.mount_id;
    w.mount_mask = mask;
    w.root_parent_ino = parent_ino;
}

}  // namespace

HostTreeWalker::HostTreeWalker(HostDisk& disk, int threads) : disk_(disk), threads_(threads) {
    if (const char* env = std::getenv("KAV_WALK_THREADS")) {
        const int n = std::atoi(env);
        if (n > 0) threads_ = n;
    }
    if (threads_ <= 0) threads_ = processor_count();
    threads_ = std::min(threads_, 64);
}

int HostTreeWalker::walk(const std::string& start, int max_depth,
                         const std::function<bool(std::string_view name)>& wanted,
                         const std::function<void(const FindData& record, const std::string& path)>& visit) {
    HostPathInfo info;
    if (!disk_.resolve(start.c_str(), info)) return WALK_START_NOT_ENTERED;
    std::string shown = start;
    // The reported paths keep the start as given, without a trailing separator
    // (but "C:/" stays, so its children read "C:/A").
    while (shown.size() > 3 && shown.back() == '/') shown.pop_back();
    if (shown.size() == 2 && shown[1] == ':') shown += '/';
    return walk_host(info.host, shown, max_depth, wanted, visit);
}

namespace {

// Where the walk stops: the mounts below the start and drives whose roots lie
// inside it, by path; or, where the start's real path is not known, any
// directory of another device. False when the start cannot be looked at.
bool mark_boundaries(const HostDisk& disk, const std::string& host_start, int start_fd, Walk& w) {
    char real[PATH_MAX];
    // Drives whose roots lie inside this walk keep their trees: each directory
    // is found once, under the innermost drive, as a mount's is.
    std::vector<std::string> other_roots;
    for (const HostDrive& d : disk.drive_map().drives()) {
        char root[PATH_MAX];
        if (::realpath(d.root.c_str(), root)) other_roots.emplace_back(root);
    }
    if (!::realpath(host_start.c_str(), real) || !build_mount_trie(real, other_roots, w.trie)) {
        struct stat st;
        if (::fstat(start_fd, &st) != 0) return false;
        w.use_dev_check = true;
        w.dev = st.st_dev;
    }
    return true;
}

// The record of a directory found, as the walk knows it.
void fill_record(FindData& record, const Child& c, const std::string& host_start, const std::string& shown_start,
                 const std::string& path, const char* name) {
    record = FindData{};
    record.attrib = c.attrib;
    record.date = c.date;
    record.time = c.time;
    record.identity = c.identity;
    if (c.node && c.node->has_stat) {
        record.attrib = c.node->attrib;
        record.identity = {c.node->device, c.node->ino};
        host_time_to_dos(c.node->mtime, record.date, record.time);
    } else if (!c.has_stat) {
        // The first directory is reported even when not wanted.
        std::string host = host_start;
        if (host.back() != '/') host += '/';
        host.append(path, shown_start.size() + (shown_start.back() == '/' ? 0 : 1));
        struct stat st;
        if (::lstat(host.c_str(), &st) == 0) {
            record.attrib = host_attributes(st.st_mode, name);
            record.identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
            host_time_to_dos(st.st_mtime, record.date, record.time);
        }
    }
    std::memcpy(record.name, name, c.name_length);
    record.name[c.name_length] = 0;
}

// Follows the pre-order from the root, reading what the other threads have
// not read yet, and reports each directory wanted (and the first one); each
// node is released once its subtree has been reported.
void report_in_order(Walk& w, Node* root, const std::string& host_start, const std::string& shown_start,
                     const std::function<void(const FindData& record, const std::string& path)>& visit) {
    struct Frame {
        Node* node;
        std::size_t next;
        std::size_t path_length;
    };
    std::vector<Frame> stack;
    std::string path = shown_start;
    stack.push_back({root, 0, path.size()});
    bool any_reported = false;
    FindData record;
    while (!stack.empty()) {
        Frame& f = stack.back();
        Node* node = f.node;
        if (f.next == node->children.size()) {
            path.resize(f.path_length);
            stack.pop_back();
            w.release(node);
            continue;
        }
        w.reaching_child(node, f.next);
        const Child& c = node->children[f.next++];
        if (c.node) {
            w.ensure_done(c.node);
            w.reached();
            if (c.node->failed) {
                w.release(c.node);
                continue;
            }
        }
        const std::size_t before = path.size();
        if (path.back() != '/') path += '/';
        const char* name = node->names + c.name_offset;
        path.append(name, c.name_length);
        if (c.wanted || !any_reported) {
            fill_record(record, c, host_start, shown_start, path, name);
            visit(record, path);
        }
        any_reported = true;
        if (c.node && !c.node->children.empty()) {
            stack.push_back({c.node, 0, before});
        } else {
            if (c.node) w.release(c.node);
            path.resize(before);
        }
    }
}

// Keeps what the walk's threads learnt of the listings.
void save_kept_listings(Walk& w, DirCache& cache, WalkGauge& gauge) {
    std::vector<const DirCache::Learnt*> learnt;
    std::size_t held = 0, read = 0;
    for (std::size_t i = 0; i < w.thread_count(); ++i) {
        const DirCache::Learnt& l = w.state(i).learnt;
        learnt.push_back(&l);
        held += l.fresh.held_peak();
        read += l.read;
    }
    gauge.fresh_held_peak.store(held);
    gauge.spilled_runs.store(cache.spill().runs().size());
    gauge.read.store(read);
    cache.save(learnt, now_ns());
    ::close(w.root_fd);
}

}  // namespace

int HostTreeWalker::walk_host(const std::string& host_start, const std::string& shown_start, int max_depth,
                              const std::function<bool(std::string_view name)>& wanted,
                              const std::function<void(const FindData& record, const std::string& path)>& visit) {
    const int start_fd = ::open(host_start.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (start_fd < 0) return WALK_START_NOT_ENTERED;
    raise_open_file_limit();

    Walk w(max_depth, wanted, threads_, threads_ > 1 ? std::max(threads_, cold_threads) : threads_, read_ahead_,
           gauge_);
    if (!mark_boundaries(disk_, host_start, start_fd, w)) {
        ::close(start_fd);
        return WALK_START_NOT_ENTERED;
    }

    // Kept listings: only on a file system whose times can be trusted, and
    // only with the mount table known (a mount is then recognised by its path
    // as in the plain walk).
    // Only where the link count is known to keep that rule: ext2/3/4, xfs, tmpfs.
    struct statfs fs;
    w.links_count_subdirectories = ::fstatfs(start_fd, &fs) == 0 &&
                                   (fs.f_type == 0xEF53 || fs.f_type == 0x58465342 || fs.f_type == 0x01021994);
    DirCache cache;
    if (!w.use_dev_check) use_kept_listings(start_fd, w, cache);
    if (w.cache && cache.loaded() && cache.cold()) w.use_threads(w.capacity());
    if (w.cache) {
        // The listings read anew are held up to a share of the limit per
        // thread, then set aside in the cache folder until saving.
        const std::size_t share = std::max<std::size_t>(spill_after_ / w.thread_count(), 1);
        for (std::size_t i = 0; i < w.thread_count(); ++i) w.state(i).learnt.fresh.use_spill(&cache.spill(), share);
    }
    gauge_.fresh_held_peak.store(0);
    gauge_.spilled_runs.store(0);
    gauge_.read.store(0);

    Node* root = w.allocate();
    root->depth = 0;
    root->trie = &w.trie;
    root->state.store(CLAIMED, std::memory_order_relaxed);
    w.start_workers();
    w.process(root, 0, start_fd);
    w.reached();
    report_in_order(w, root, host_start, shown_start, visit);
    w.stop_workers();
    if (w.cache) save_kept_listings(w, cache, gauge_);
    return 0;
}

}  // namespace kav
