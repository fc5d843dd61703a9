#include "platform/host/walk/dir_cache.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

namespace kav {

namespace {

constexpr char magic[8] = {'k', 'a', 'v', 'd', 'i', 'r', 's', '\n'};
constexpr uint32_t byte_order = 0x01020304;
// Larger files are not the cache's: a walk never keeps that much.
constexpr uint64_t largest_file = uint64_t(1) << 32;

uint64_t mix(uint64_t h, uint64_t w) {
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

// A fast check sum of the file's bytes (its own field read as zero), in four
// independent lanes of 8 bytes so that the processor works on them together,
// fed a block at a time so that a file is summed as it is read.
class Checksum {
public:
    static constexpr std::size_t block = 32;
    explicit Checksum(std::size_t size) : size_(size) {
        for (int k = 0; k < 4; ++k) lane_[k] = 0x243F6A8885A308D3ull ^ size ^ (uint64_t(k) << 60);
    }
    // Whole blocks only.
    void feed(const char* data, std::size_t size) {
        for (std::size_t i = 0; i < size; i += block) {
            for (int k = 0; k < 4; ++k) {
                uint64_t w;
                std::memcpy(&w, data + i + 8 * k, 8);
                lane_[k] = mix(lane_[k], w);
            }
        }
    }
    // The last bytes, fewer than a block.
    uint64_t finish(const char* data, std::size_t size) {
        char rest[block] = {};
        std::memcpy(rest, data, size);
        feed(rest, block);
        uint64_t h = mix(size_, size);
        for (uint64_t l : lane_) h = mix(h, l);
        return h;
    }

private:
    uint64_t size_;
    uint64_t lane_[4];
};

// The sum of a whole file whose own field holds zero.
uint64_t file_checksum(const char* file, std::size_t size) {
    Checksum sum(size);
    const std::size_t whole = size / Checksum::block * Checksum::block;
    sum.feed(file, whole);
    return sum.finish(file + whole, size - whole);
}

// The sum of a file given as pieces of any size, fed as they come.
class PieceSum {
public:
    explicit PieceSum(std::size_t size) : sum_(size) {}
    void add(const char* data, std::size_t size) {
        if (carried_ > 0) {
            const std::size_t k = std::min(Checksum::block - carried_, size);
            std::memcpy(carry_ + carried_, data, k);
            carried_ += k;
            data += k;
            size -= k;
            if (carried_ < Checksum::block) return;
            sum_.feed(carry_, Checksum::block);
            carried_ = 0;
        }
        const std::size_t whole = size / Checksum::block * Checksum::block;
        sum_.feed(data, whole);
        std::memcpy(carry_, data + whole, size - whole);
        carried_ = size - whole;
    }
    uint64_t finish() { return sum_.finish(carry_, carried_); }

private:
    Checksum sum_;
    char carry_[Checksum::block];
    std::size_t carried_ = 0;
};

template <typename T>
void put(std::string& out, T value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T>
T get(const char* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

template <typename T>
char* put_at(char* out, T value) {
    std::memcpy(out, &value, sizeof value);
    return out + sizeof value;
}

void put_record(char* out, const KeptDir& d) {
    out = put_at(out, d.ino);
    out = put_at(out, d.parent);
    out = put_at(out, d.mtime.sec);
    out = put_at(out, d.ctime.sec);
    out = put_at(out, d.mtime.nsec);
    out = put_at(out, d.ctime.nsec);
    put_at(out, d.count);
}

KeptDir get_record(const char* p) {
    KeptDir d;
    d.ino = get<uint64_t>(p);
    d.parent = get<uint64_t>(p + 8);
    d.mtime.sec = get<int64_t>(p + 16);
    d.ctime.sec = get<int64_t>(p + 24);
    d.mtime.nsec = get<uint32_t>(p + 32);
    d.ctime.nsec = get<uint32_t>(p + 36);
    d.count = get<uint32_t>(p + 40);
    return d;
}

int64_t clock_now_ns() {
    timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Creates each missing directory of an absolute path, 0700.
void make_folders(const std::string& path) {
    for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return;
        if (at == std::string::npos) return;
    }
}

// A set of inodes, open addressing (0 is no inode).
class InodeSet {
public:
    explicit InodeSet(const std::vector<uint64_t>& inodes) {
        std::size_t capacity = 16;
        while (capacity < inodes.size() * 2) capacity *= 2;
        slots_.assign(capacity, 0);
        for (uint64_t ino : inodes) {
            if (ino == 0) continue;
            std::size_t slot = position(ino);
            while (slots_[slot] != 0 && slots_[slot] != ino) slot = (slot + 1) & (slots_.size() - 1);
            slots_[slot] = ino;
        }
    }
    bool count(uint64_t ino) const {
        if (ino == 0) return false;
        for (std::size_t slot = position(ino); slots_[slot] != 0; slot = (slot + 1) & (slots_.size() - 1))
            if (slots_[slot] == ino) return true;
        return false;
    }

private:
    std::size_t position(uint64_t ino) const { return (ino * 0x9E3779B97F4A7C15ull >> 20) & (slots_.size() - 1); }
    std::vector<uint64_t> slots_;
};

std::size_t names_size(const char* names, uint32_t count) {
    const char* p = names;
    for (uint32_t i = 0; i < count; ++i) p += std::strlen(p) + 1;
    return static_cast<std::size_t>(p - names);
}

}  // namespace

std::string cache_folder_from_environment() {
    if (const char* setting = std::getenv("KAV_CACHE")) {
        std::string s = setting;
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (s == "off" || s == "0" || s == "no" || s == "false") return {};
    }
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/kav";
    const char* home = std::getenv("HOME");
    std::string base = home && home[0] == '/' ? home : "";
    if (base.empty()) {
        if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') base = pw->pw_dir;
    }
    if (base.empty()) return {};
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return (base == "/" ? "" : base) + "/.cache/kav";
}

bool cache_trusts_file_system(uint64_t fs_type) {
    switch (fs_type) {
        case 0xEF53:      // ext2, ext3, ext4
        case 0x58465342:  // xfs
        case 0x9123683E:  // btrfs
        case 0xF2F52010:  // f2fs
        case 0x01021994:  // tmpfs
        case 0xCA451A4E:  // bcachefs
        case 0x3153464A:  // jfs
            return true;
        default:
            return false;
    }
}

uint64_t reader_identity() {
    uint64_t h = mix(0x452821E638D01377ull, ::geteuid());
    h = mix(h, ::getegid());
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(0, ::getgroups(0, nullptr))));
    const int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
    groups.resize(static_cast<std::size_t>(std::max(0, n)));
    std::sort(groups.begin(), groups.end());
    for (gid_t g : groups) h = mix(h, g);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) == 0) {
        h = mix(h, data[0].effective);
        h = mix(h, data[1].effective);
    }
    return h;
}

std::string cache_file_name(const CacheIdentity& id) {
    char name[64];
    std::snprintf(name, sizeof name, "dirs-%llx-%llx", static_cast<unsigned long long>(id.device),
                  static_cast<unsigned long long>(id.root_ino));
    return name;
}

FreshListings::~FreshListings() {
    for (auto [data, size] : records_.blocks) ::munmap(data, size);
    for (auto [data, size] : names_.blocks) ::munmap(data, size);
}

char* FreshListings::Spool::take(std::size_t size) {
    if (room_size < size) {
        constexpr std::size_t first = std::size_t(1) << 16, largest = std::size_t(1) << 20;
        std::size_t block = blocks.empty() ? first : std::min(blocks.back().second * 2, largest);
        block = std::max(block, size);
        void* m = ::mmap(nullptr, block, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (m == MAP_FAILED) throw std::bad_alloc();
        blocks.emplace_back(static_cast<char*>(m), block);
        room = static_cast<char*>(m);
        room_size = block;
        pieces.emplace_back(room, 0);
    }
    char* at = room;
    room += size;
    room_size -= size;
    pieces.back() = std::string_view(pieces.back().data(), pieces.back().size() + size);
    return at;
}

void FreshListings::add(const KeptDir& dir, const char* names, std::size_t names_size) {
    put_record(records_.take(DirCache::record_size), dir);
    if (names_size > 0) std::memcpy(names_.take(names_size), names, names_size);
    ++count_;
}

namespace {

// Each fresh listing in turn: its record and its names.
template <typename Visit>
void each_fresh(const std::vector<const FreshListings*>& fresh, Visit visit) {
    for (const FreshListings* f : fresh) {
        const std::vector<std::string_view>& names = f->names();
        std::size_t piece = 0, at = 0;
        for (std::string_view records : f->records()) {
            for (std::size_t r = 0; r < records.size(); r += DirCache::record_size) {
                const char* record = records.data() + r;
                const uint32_t count = get<uint32_t>(record + 40);
                if (count == 0) {
                    visit(record, "", std::size_t(0));
                    continue;
                }
                if (at == names[piece].size()) {
                    ++piece;
                    at = 0;
                }
                const char* first = names[piece].data() + at;
                const std::size_t size = names_size(first, count);
                visit(record, first, size);
                at += size;
            }
        }
    }
}

// Writes all pieces in order; false on any failure.
bool write_pieces(int fd, std::vector<iovec>& pieces) {
    std::size_t next = 0;
    while (next < pieces.size()) {
        const int batch = static_cast<int>(std::min<std::size_t>(pieces.size() - next, IOV_MAX));
        ssize_t n = ::writev(fd, pieces.data() + next, batch);
        if (n <= 0) return false;
        while (n > 0) {
            iovec& p = pieces[next];
            const std::size_t used = std::min(static_cast<std::size_t>(n), p.iov_len);
            p.iov_base = static_cast<char*>(p.iov_base) + used;
            p.iov_len -= used;
            n -= static_cast<ssize_t>(used);
            if (p.iov_len == 0) ++next;
        }
        while (next < pieces.size() && pieces[next].iov_len == 0) ++next;
    }
    return true;
}

}  // namespace

uint64_t DirCache::checksum_of(const std::string& file) {
    if (file.size() < header_size) return 0;
    std::string copy = file;
    std::memset(copy.data() + header_size - 8, 0, 8);
    return file_checksum(copy.data(), copy.size());
}

DirCache::~DirCache() {
    if (folder_fd_ >= 0) ::close(folder_fd_);
    forget();
}

void DirCache::forget() {
    if (file_) ::munmap(file_, file_size_);
    file_ = nullptr;
    file_size_ = 0;
    records_ = nullptr;
    count_ = 0;
    names_at_.clear();
    names_ = "";
}

uint64_t DirCache::ino_at(std::size_t i) const { return get<uint64_t>(records_ + i * record_size); }

KeptDir DirCache::at(std::size_t i) const {
    KeptDir d = get_record(records_ + i * record_size);
    d.names_offset = names_at_[i];
    return d;
}

bool DirCache::open(const std::string& folder, const CacheIdentity& id) {
    if (folder.empty() || folder[0] != '/') return false;
    id_ = id;
    file_name_ = cache_file_name(id);
    make_folders(folder);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return false;
    }
    if ((st.st_mode & 07777) != 0700) ::fchmod(fd, 0700);
    folder_fd_ = fd;
    const int file = ::openat(folder_fd_, file_name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file >= 0) {
        loaded_ = load(file);
        ::close(file);
        if (!loaded_) forget();
    }
    if (!loaded_) build_index();
    return true;
}

bool DirCache::header_fits(const char* p, uint64_t size) const {
    if (std::memcmp(p, magic, 8) != 0 || get<uint32_t>(p + 8) != version || get<uint32_t>(p + 12) != byte_order)
        return false;
    CacheIdentity stored;
    stored.device = get<uint64_t>(p + 16);
    stored.mount_id = get<uint64_t>(p + 24);
    stored.fs_id = get<uint64_t>(p + 32);
    stored.fs_type = get<uint64_t>(p + 40);
    stored.root_ino = get<uint64_t>(p + 48);
    stored.reader = get<uint64_t>(p + 56);
    const int64_t saved_at = get<int64_t>(p + 64);
    const uint64_t count = get<uint64_t>(p + 72);
    const uint64_t names_bytes = get<uint64_t>(p + 80);
    if (!(stored == id_)) return false;
    // A clock set back since the file was written could give a new change the
    // time of an old one.
    if (saved_at > clock_now_ns()) return false;
    if (count > size / record_size || names_bytes > size) return false;
    return header_size + count * record_size + names_bytes == size;
}

bool DirCache::load(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0)
        return false;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size < header_size || size > largest_file) return false;
    // The header alone first: a file of another kind, version or owner, or
    // whose sizes do not add up to its own, is refused before a byte of its
    // body is read or mapped (a damaged file may be gigabytes of nothing).
    char header[header_size];
    for (std::size_t got = 0; got < header_size;) {
        const ssize_t n = ::pread(fd, header + got, header_size - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    if (!header_fits(header, size)) return false;
    // The file's own pages, mapped and used in place: a copy costs a fault on
    // the first touch of every fresh page, which on a virtual machine costs
    // more than the reading. kav only ever replaces a cache file, never
    // writes one in place, and the file is the user's own and no one else's
    // to write, so what was checked stays as it was while it is used.
    if (void* view = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0); view != MAP_FAILED) {
        file_ = static_cast<char*>(view);
        file_size_ = size;
        // A file mostly out of memory says the directories likely left it too
        // since the last walk.
        const long page = ::sysconf(_SC_PAGESIZE);
        std::vector<unsigned char> resident((size + page - 1) / page);
        if (::mincore(view, size, resident.data()) == 0) {
            std::size_t in = 0;
            for (unsigned char r : resident) in += r & 1;
            cold_ = in * 2 < resident.size();
        }
#ifdef MADV_POPULATE_READ
        ::madvise(view, size, MADV_POPULATE_READ);  // all pages at once, not a fault each
#endif
    } else {
        // A file system that cannot map files: read into memory of our own.
        void* room = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (room == MAP_FAILED) return false;
        file_ = static_cast<char*>(room);
        file_size_ = size;
        for (std::size_t got = 0; got < size;) {
            const ssize_t n = ::pread(fd, file_ + got, size - got, static_cast<off_t>(got));
            if (n <= 0) return false;
            got += static_cast<std::size_t>(n);
        }
    }
    // What was judged above is what is used.
    if (std::memcmp(header, file_, header_size) != 0) return false;
    // The sum's own field counts as zero.
    uint64_t stored_sum;
    std::memcpy(&stored_sum, header + header_size - 8, 8);
    std::memset(header + header_size - 8, 0, 8);
    static_assert(header_size % Checksum::block == 0);
    Checksum sum(size);
    sum.feed(header, header_size);
    const std::size_t whole = size / Checksum::block * Checksum::block;
    sum.feed(file_ + header_size, whole - header_size);
    if (sum.finish(file_ + whole, size - whole) != stored_sum) return false;
    const char* p = file_;
    const uint64_t count = get<uint64_t>(p + 72);
    const uint64_t names_bytes = get<uint64_t>(p + 80);

    // The records and names are used where they lie; only where each
    // record's names begin is noted, checking every name on the way.
    const char* records = p + header_size;
    const char* names = records + count * record_size;
    names_at_.resize(count);
    uint64_t at = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const char* r = records + i * record_size;
        if (get<uint64_t>(r) == 0 || get<uint32_t>(r + 32) >= 1000000000 || get<uint32_t>(r + 36) >= 1000000000)
            return false;
        names_at_[i] = static_cast<uint32_t>(at);
        for (uint32_t k = get<uint32_t>(r + 40); k > 0; --k) {
            const void* end = at < names_bytes ? std::memchr(names + at, 0, names_bytes - at) : nullptr;
            if (!end) return false;
            const uint64_t length = static_cast<uint64_t>(static_cast<const char*>(end) - (names + at));
            if (length == 0 || length > 255 || std::memchr(names + at, '/', length)) return false;
            at += length + 1;
        }
    }
    if (at != names_bytes) return false;
    records_ = records;
    count_ = count;
    names_ = names;
    return build_index();  // false when an inode has two listings
}

bool DirCache::build_index() {
    std::size_t capacity = 16;
    while (capacity < count_ * 2) capacity *= 2;
    index_.assign(capacity, UINT32_MAX);
    const std::size_t mask = capacity - 1;
    for (std::size_t i = 0; i < count_; ++i) {
        const uint64_t ino = ino_at(i);
        std::size_t slot = (ino * 0x9E3779B97F4A7C15ull >> 20) & mask;
        while (index_[slot] != UINT32_MAX) {
            if (ino_at(index_[slot]) == ino) return false;
            slot = (slot + 1) & mask;
        }
        index_[slot] = static_cast<uint32_t>(i);
    }
    return true;
}

std::size_t DirCache::find(uint64_t ino) const {
    if (index_.empty()) return none;
    const std::size_t mask = index_.size() - 1;
    for (std::size_t slot = (ino * 0x9E3779B97F4A7C15ull >> 20) & mask; index_[slot] != UINT32_MAX;
         slot = (slot + 1) & mask) {
        if (ino_at(index_[slot]) == ino) return index_[slot];
    }
    return none;
}

bool DirCache::save(const std::vector<const Learnt*>& learnt, int64_t now_ns) {
    if (folder_fd_ < 0) return false;
    std::vector<const FreshListings*> fresh;
    std::size_t fresh_count = 0, confirmed_count = 0;
    for (const Learnt* l : learnt) {
        fresh.push_back(&l->fresh);
        fresh_count += l->fresh.count();
        confirmed_count += l->confirmed.size();
    }
    // Every kept listing confirmed and nothing read anew: nothing to write.
    if (fresh_count == 0 && confirmed_count == count_ && loaded_) {
        std::vector<uint8_t> seen(count_, 0);
        std::size_t distinct = 0;
        for (const Learnt* l : learnt)
            for (uint32_t i : l->confirmed)
                if (i < seen.size() && !seen[i]) {
                    seen[i] = 1;
                    ++distinct;
                }
        if (distinct == count_) return false;
    }
    // The names of the kept listing at a position, as they lie in the file.
    const std::size_t names_end = count_ > 0 ? file_size_ - header_size - count_ * record_size : 0;
    auto kept_names = [&](std::size_t i) -> std::string_view {
        const std::size_t end = i + 1 < count_ ? names_at_[i + 1] : names_end;
        return {names_ + names_at_[i], end - names_at_[i]};
    };

    bool changed = !loaded_ && fresh_count > 0;
    std::vector<uint8_t> state(count_, 0);
    std::size_t kept = 0;
    if (count_ > 0) {
        std::vector<uint64_t> listed;
        for (const Learnt* l : learnt) listed.insert(listed.end(), l->listed.begin(), l->listed.end());
        const InodeSet listed_set(listed);
        std::vector<uint64_t> fresh_inodes;
        fresh_inodes.reserve(fresh_count);
        each_fresh(fresh, [&](const char* record, const char*, std::size_t) {
            fresh_inodes.push_back(get<uint64_t>(record));
        });
        const InodeSet fresh_set(fresh_inodes);

        // Which kept listings stay: those confirmed by this walk; not those read
        // again; not those last seen in a directory read or used now that did
        // not lead to them; the rest as their parent.
        enum : uint8_t { UNKNOWN, VISITING, KEEP, DROP };
        for (const Learnt* l : learnt)
            for (uint32_t i : l->confirmed)
                if (i < state.size()) state[i] = KEEP;
        // Up the parents to the first one judged or judged here, then the same
        // verdict for every one passed on the way: a loop, not a call per level.
        std::vector<std::size_t> trail;
        auto judge = [&](std::size_t i) -> uint8_t {
            trail.clear();
            uint8_t verdict = KEEP;
            for (std::size_t at_i = i;;) {
                if (state[at_i] != UNKNOWN) {
                    verdict = state[at_i] == VISITING ? uint8_t(DROP) : state[at_i];
                    break;
                }
                const KeptDir d = at(at_i);
                if (fresh_set.count(d.ino) || listed_set.count(d.ino) || listed_set.count(d.parent)) {
                    verdict = DROP;
                    state[at_i] = DROP;
                    break;
                }
                const std::size_t p = d.parent ? find(d.parent) : none;
                if (p == none) {
                    verdict = KEEP;
                    state[at_i] = KEEP;
                    break;
                }
                state[at_i] = VISITING;
                trail.push_back(at_i);
                at_i = p;
            }
            for (std::size_t t : trail) state[t] = verdict;
            return verdict;
        };
        for (std::size_t i = 0; i < count_; ++i) {
            if (judge(i) == KEEP) {
                ++kept;
            } else if (!fresh_set.count(ino_at(i))) {
                changed = true;
            }
        }
        for (uint8_t& s : state) s = s == KEEP;
    }
    // A listing read again and found as it was changes nothing.
    if (!changed) {
        each_fresh(fresh, [&](const char* record, const char* names, std::size_t size) {
            if (changed) return;
            const std::size_t where = find(get<uint64_t>(record));
            changed = where == none ||
                      std::memcmp(records_ + where * record_size + 8, record + 8, record_size - 8) != 0 ||
                      kept_names(where) != std::string_view(names, size);
        });
    }
    if (!changed) return false;

    // The file as pieces where they lie: the header, the kept records in runs,
    // the fresh records, then the names in the same order. Those read again
    // and found as they were were not kept above and come back as fresh ones,
    // so every inode appears once.
    std::vector<iovec> pieces;
    auto piece = [&](const char* data, std::size_t size) {
        if (size == 0) return;
        if (!pieces.empty() && static_cast<const char*>(pieces.back().iov_base) + pieces.back().iov_len == data)
            pieces.back().iov_len += size;
        else
            pieces.push_back({const_cast<char*>(data), size});
    };
    char header[header_size] = {};
    piece(header, header_size);
    for (std::size_t i = 0; i < count_; ++i)
        if (state[i]) piece(records_ + i * record_size, record_size);
    for (const FreshListings* f : fresh)
        for (std::string_view p : f->records()) piece(p.data(), p.size());
    for (std::size_t i = 0; i < count_; ++i)
        if (state[i]) {
            const std::string_view n = kept_names(i);
            piece(n.data(), n.size());
        }
    for (const FreshListings* f : fresh)
        for (std::string_view p : f->names()) piece(p.data(), p.size());
    const uint64_t count = kept + fresh_count;
    std::size_t total = 0;
    for (const iovec& p : pieces) total += p.iov_len;
    const uint64_t names_bytes = total - header_size - count * record_size;

    char* h = header;
    std::memcpy(h, magic, 8);
    h = put_at(h + 8, version);
    h = put_at(h, byte_order);
    h = put_at(h, id_.device);
    h = put_at(h, id_.mount_id);
    h = put_at(h, id_.fs_id);
    h = put_at(h, id_.fs_type);
    h = put_at(h, id_.root_ino);
    h = put_at(h, id_.reader);
    h = put_at(h, now_ns);
    h = put_at(h, count);
    put_at(h, names_bytes);
    PieceSum sum(total);
    for (const iovec& p : pieces) sum.add(static_cast<const char*>(p.iov_base), p.iov_len);
    const uint64_t check = sum.finish();
    std::memcpy(header + header_size - 8, &check, 8);

    // A new file of our own, then renamed over the old name: a reader sees the
    // old file or the new one, and a link or another user's file in its place
    // is replaced, never written through.
    char temp[96];
    std::snprintf(temp, sizeof temp, ".%s.%ld.%lx", file_name_.c_str(), static_cast<long>(::getpid()),
                  static_cast<unsigned long>(now_ns & 0xFFFFFFFF));
    const int fd = ::openat(folder_fd_, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = write_pieces(fd, pieces);
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::renameat(folder_fd_, temp, folder_fd_, file_name_.c_str()) == 0;
    if (!ok) ::unlinkat(folder_fd_, temp, 0);
    return ok;
}

}  // namespace kav
