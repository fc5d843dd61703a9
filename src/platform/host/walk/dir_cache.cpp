#include "platform/host/walk/dir_cache.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <thread>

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

}  // namespace

namespace {

enum : uint8_t { group_unknown, group_checking, group_good, group_bad };
constexpr std::size_t populate_after = 64;

std::size_t groups_for(uint64_t count) { return static_cast<std::size_t>((count + DirCache::group_records - 1) / DirCache::group_records); }

// The sum of the header (its own field read as zero) and the group table.
uint64_t header_checksum(const char* header, const char* table, std::size_t table_size) {
    static_assert(DirCache::header_size % Checksum::block == 0);
    char copy[DirCache::header_size];
    std::memcpy(copy, header, DirCache::header_size);
    std::memset(copy + DirCache::header_size - 8, 0, 8);
    Checksum sum(DirCache::header_size + table_size);
    sum.feed(copy, DirCache::header_size);
    const std::size_t whole = table_size / Checksum::block * Checksum::block;
    sum.feed(table, whole);
    return sum.finish(table + whole, table_size - whole);
}

}  // namespace

void DirCache::seal(std::string& file) {
    if (file.size() < header_size) return;
    const uint64_t count = get<uint64_t>(file.data() + 72);
    const uint64_t names_bytes = get<uint64_t>(file.data() + 80);
    const std::size_t groups = groups_for(count);
    const std::size_t table_size = std::min(groups * group_entry_size, file.size() - header_size);
    const std::size_t records = header_size + groups * group_entry_size;
    if (records + count * record_size + names_bytes == file.size()) {
        const char* names = file.data() + records + count * record_size;
        for (std::size_t g = 0; g < groups; ++g) {
            char* entry = file.data() + header_size + g * group_entry_size;
            const uint64_t begin = get<uint64_t>(entry);
            const uint64_t end = g + 1 < groups ? get<uint64_t>(entry + group_entry_size) : names_bytes;
            if (begin > end || end > names_bytes) continue;
            const std::size_t first = g * group_records, last = std::min<std::size_t>(count, first + group_records);
            PieceSum sum((last - first) * record_size + (end - begin));
            sum.add(file.data() + records + first * record_size, (last - first) * record_size);
            sum.add(names + begin, end - begin);
            put_at(entry + 8, sum.finish());
        }
    }
    put_at(file.data() + header_size - 8, header_checksum(file.data(), file.data() + header_size, table_size));
}

DirCache::~DirCache() {
    if (folder_fd_ >= 0) ::close(folder_fd_);
    forget();
}

void DirCache::forget() {
    if (file_) ::munmap(file_, file_size_);
    file_ = nullptr;
    file_size_ = 0;
    table_ = nullptr;
    groups_ = 0;
    records_ = nullptr;
    count_ = 0;
    names_ = "";
    names_bytes_ = 0;
    group_state_.reset();
    names_at_.reset();
}

uint64_t DirCache::ino_at(std::size_t i) const { return get<uint64_t>(records_ + i * record_size); }

KeptDir DirCache::at(std::size_t i) const {
    KeptDir d = get_record(records_ + i * record_size);
    d.names_offset = names_at_[i];
    return d;
}

std::string_view DirCache::kept_names(std::size_t i) const {
    const std::size_t g = i / group_records;
    const std::size_t end = i + 1 < std::min(count_, (g + 1) * group_records)
                                ? names_at_[i + 1]
                                : (g + 1 < groups_ ? get<uint64_t>(table_ + (g + 1) * group_entry_size) : names_bytes_);
    return {names_ + names_at_[i], end - names_at_[i]};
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
    return header_size + groups_for(count) * group_entry_size + count * record_size + names_bytes == size;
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
    const uint64_t count = get<uint64_t>(file_ + 72);
    groups_ = groups_for(count);
    table_ = file_ + header_size;
    if (header_checksum(header, table_, groups_ * group_entry_size) != get<uint64_t>(header + header_size - 8))
        return false;
    // The records and names are checked a group at a time as they are first
    // used: a search below one directory pays for its own listings only.
    records_ = table_ + groups_ * group_entry_size;
    count_ = count;
    names_ = records_ + count * record_size;
    names_bytes_ = get<uint64_t>(file_ + 80);
    group_state_ = std::make_unique<std::atomic<uint8_t>[]>(groups_);
    names_at_.reset(new uint32_t[count_ > 0 ? count_ : 1]);  // left untouched until used
    return true;
}

bool DirCache::check_group(std::size_t g) const {
    const char* entry = table_ + g * group_entry_size;
    const uint64_t begin = get<uint64_t>(entry);
    const uint64_t end = g + 1 < groups_ ? get<uint64_t>(entry + group_entry_size) : names_bytes_;
    if (begin > end || end > names_bytes_) return false;
    const std::size_t first = g * group_records, last = std::min(count_, first + group_records);
    const std::size_t records_size = (last - first) * record_size;
    PieceSum sum(records_size + (end - begin));
    sum.add(records_ + first * record_size, records_size);
    sum.add(names_ + begin, end - begin);
    if (sum.finish() != get<uint64_t>(entry + 8)) return false;
    // In the order of their inodes, each once, and every name a name.
    uint64_t previous = first > 0 ? ino_at(first - 1) : 0;
    uint64_t at = begin;
    for (std::size_t i = first; i < last; ++i) {
        const char* r = records_ + i * record_size;
        const uint64_t ino = get<uint64_t>(r);
        if (ino <= previous || get<uint32_t>(r + 32) >= 1000000000 || get<uint32_t>(r + 36) >= 1000000000)
            return false;
        previous = ino;
        names_at_[i] = static_cast<uint32_t>(at);
        for (uint32_t k = get<uint32_t>(r + 40); k > 0; --k) {
            const void* stop = at < end ? std::memchr(names_ + at, 0, end - at) : nullptr;
            if (!stop) return false;
            const uint64_t length = static_cast<uint64_t>(static_cast<const char*>(stop) - (names_ + at));
            if (length == 0 || length > 255 || std::memchr(names_ + at, '/', length)) return false;
            at += length + 1;
        }
    }
    return at == end;
}

bool DirCache::group_sound(std::size_t g) const {
    std::atomic<uint8_t>& state = group_state_[g];
    uint8_t now = state.load(std::memory_order_acquire);
    if (now == group_unknown && state.compare_exchange_strong(now, group_checking, std::memory_order_acquire)) {
        const bool sound = check_group(g);
        if (!sound) damaged_.store(true, std::memory_order_relaxed);
#ifdef MADV_POPULATE_READ
        // A walk that uses this many groups likely uses most of the file: its
        // pages are read in at once, not a fault each.
        if (groups_checked_.fetch_add(1, std::memory_order_relaxed) == populate_after)
            ::madvise(file_, file_size_, MADV_POPULATE_READ);
#endif
        state.store(sound ? group_good : group_bad, std::memory_order_release);
        return sound;
    }
    // Another thread is checking it: a group is a few microseconds' work.
    while ((now = state.load(std::memory_order_acquire)) == group_checking) std::this_thread::yield();
    return now == group_good;
}

std::size_t DirCache::find(uint64_t ino) const {
    // The records lie in the order of their inodes.
    std::size_t low = 0, high = count_;
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (ino_at(mid) < ino)
            low = mid + 1;
        else
            high = mid;
    }
    if (low == count_ || ino_at(low) != ino || !group_sound(low / group_records)) return none;
    return low;
}

bool DirCache::build_index() {
    std::size_t capacity = 16;
    while (capacity < count_ * 2) capacity *= 2;
    index_.assign(capacity, UINT32_MAX);
    const std::size_t mask = capacity - 1;
    for (std::size_t i = 0; i < count_; ++i) {
        if (group_state_[i / group_records].load(std::memory_order_relaxed) != group_good) continue;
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

std::size_t DirCache::find_in_index(uint64_t ino) const {
    if (index_.empty()) return none;
    const std::size_t mask = index_.size() - 1;
    for (std::size_t slot = (ino * 0x9E3779B97F4A7C15ull >> 20) & mask; index_[slot] != UINT32_MAX;
         slot = (slot + 1) & mask) {
        if (ino_at(index_[slot]) == ino) return index_[slot];
    }
    return none;
}

// What saving works from: the walk's fresh listings in the order of their
// inodes.
struct DirCache::Saving {
    struct Fresh {
        uint64_t ino;
        const char* record;
        const char* names;
        std::size_t names_size;
    };
    std::vector<Fresh> fresh;
};

bool DirCache::nothing_learnt(const std::vector<const Learnt*>& learnt, std::size_t fresh_count) const {
    // Nothing read anew and every listing used was a kept one: the file holds
    // all the walk saw. A kept listing of a directory that is gone stays
    // until a later save drops it; it is never used, as no directory has its
    // inode and times.
    if (fresh_count > 0 || !loaded_ || damaged_.load(std::memory_order_relaxed)) return false;
    for (const Learnt* l : learnt)
        if (l->read > 0) return false;
    return true;
}

// Which kept listings stay (1 in `keep`): those confirmed by this walk; not
// those read again; not those last seen in a directory read or used now that
// did not lead to them; not those whose group is damaged; the rest as their
// parent. True when one is dropped that no fresh listing replaces.
bool DirCache::judge_kept(const std::vector<const Learnt*>& learnt, Saving& s, std::vector<uint8_t>& keep) const {
    keep.assign(count_, 0);
    std::vector<uint64_t> listed;
    for (const Learnt* l : learnt) listed.insert(listed.end(), l->listed.begin(), l->listed.end());
    const InodeSet listed_set(listed);
    std::vector<uint64_t> fresh_inodes;
    fresh_inodes.reserve(s.fresh.size());
    for (const Saving::Fresh& f : s.fresh) fresh_inodes.push_back(f.ino);
    const InodeSet fresh_set(fresh_inodes);

    enum : uint8_t { UNKNOWN, VISITING, KEEP, DROP };
    std::vector<uint8_t>& state = keep;
    for (std::size_t g = 0; g < groups_; ++g)
        if (!group_sound(g))
            for (std::size_t i = g * group_records; i < std::min(count_, (g + 1) * group_records); ++i) state[i] = DROP;
    for (const Learnt* l : learnt)
        for (uint32_t i : l->confirmed)
            if (i < state.size() && state[i] != DROP) state[i] = KEEP;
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
            const KeptDir d = get_record(records_ + at_i * record_size);
            if (fresh_set.count(d.ino) || listed_set.count(d.ino) || listed_set.count(d.parent)) {
                verdict = DROP;
                state[at_i] = DROP;
                break;
            }
            const std::size_t p = d.parent ? find_in_index(d.parent) : none;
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
    bool dropped = false;
    for (std::size_t i = 0; i < count_; ++i)
        if (judge(i) != KEEP && !fresh_set.count(ino_at(i))) dropped = true;
    for (uint8_t& k : state) k = k == KEEP;
    return dropped;
}

// Whether a listing read again differs from the kept one of its inode.
bool DirCache::fresh_differs(const Saving& s) const {
    for (const Saving::Fresh& f : s.fresh) {
        const std::size_t where = find_in_index(f.ino);
        if (where == none || std::memcmp(records_ + where * record_size + 8, f.record + 8, record_size - 8) != 0 ||
            kept_names(where) != std::string_view(f.names, f.names_size))
            return true;
    }
    return false;
}

namespace {

// Writes a file from pieces of any size through a buffer of its own.
class FileWriter {
public:
    FileWriter(int fd, off_t at) : fd_(fd), at_(at), buffer_(new char[capacity]) {}
    void add(const char* data, std::size_t size) {
        while (size > 0 && ok_) {
            const std::size_t k = std::min(size, capacity - used_);
            std::memcpy(buffer_.get() + used_, data, k);
            used_ += k;
            data += k;
            size -= k;
            if (used_ == capacity) flush();
        }
    }
    bool finish() {
        flush();
        return ok_;
    }

private:
    static constexpr std::size_t capacity = std::size_t(1) << 20;
    void flush() {
        for (std::size_t done = 0; done < used_ && ok_;) {
            const ssize_t n = ::pwrite(fd_, buffer_.get() + done, used_ - done, at_);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) ok_ = false;
            done += static_cast<std::size_t>(std::max<ssize_t>(n, 0));
            at_ += std::max<ssize_t>(n, 0);
        }
        used_ = 0;
    }
    int fd_;
    off_t at_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
    bool ok_ = true;
};

bool write_all_at(int fd, const char* data, std::size_t size, off_t at) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
        at += n;
    }
    return true;
}

}  // namespace

// The kept listings that stay and the fresh ones, merged in the order of
// their inodes, into a new file of our own, then renamed over the old name:
// a reader sees the old file or the new one, and a link or another user's
// file in its place is replaced, never written through.
bool DirCache::write_file(const Saving& s, const std::vector<uint8_t>& keep, int64_t now_ns) const {
    struct Piece {
        const char* record;
        std::string_view names;
    };
    // Each listing of the new file in turn. Those read again and found as they
    // were were not kept and come back as fresh ones, so every inode appears once.
    auto each = [&](auto visit) {
        std::size_t i = 0, f = 0;
        uint64_t last = 0;
        while (true) {
            while (i < count_ && !keep[i]) ++i;
            const bool kept_next = i < count_ && (f == s.fresh.size() || ino_at(i) < s.fresh[f].ino);
            Piece p;
            if (kept_next) {
                p = {records_ + i * record_size, kept_names(i)};
                ++i;
            } else if (f < s.fresh.size()) {
                p = {s.fresh[f].record, {s.fresh[f].names, s.fresh[f].names_size}};
                ++f;
            } else {
                break;
            }
            const uint64_t ino = get<uint64_t>(p.record);
            if (ino == last) continue;
            last = ino;
            visit(p);
        }
    };
    // Where each group's names begin, and the size of each group.
    std::size_t count = 0;
    uint64_t names_bytes = 0;
    std::vector<uint64_t> group_begin, group_size;
    each([&](const Piece& p) {
        if (count % group_records == 0) {
            group_begin.push_back(names_bytes);
            group_size.push_back(0);
        }
        group_size.back() += record_size + p.names.size();
        names_bytes += p.names.size();
        ++count;
    });
    const std::size_t groups = group_begin.size();
    const off_t body = static_cast<off_t>(header_size + groups * group_entry_size);

    char temp[96];
    std::snprintf(temp, sizeof temp, ".%s.%ld.%lx", file_name_.c_str(), static_cast<long>(::getpid()),
                  static_cast<unsigned long>(now_ns & 0xFFFFFFFF));
    const int fd = ::openat(folder_fd_, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::vector<PieceSum> sums;
    sums.reserve(groups);
    for (uint64_t size : group_size) sums.emplace_back(size);
    FileWriter out(fd, body);
    std::size_t k = 0;
    each([&](const Piece& p) {
        sums[k++ / group_records].add(p.record, record_size);
        out.add(p.record, record_size);
    });
    k = 0;
    each([&](const Piece& p) {
        sums[k++ / group_records].add(p.names.data(), p.names.size());
        out.add(p.names.data(), p.names.size());
    });
    bool ok = out.finish();

    std::string head(header_size + groups * group_entry_size, '\0');
    char* h = head.data();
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
    h = put_at(h, static_cast<uint64_t>(count));
    put_at(h, names_bytes);
    char* table = head.data() + header_size;
    for (std::size_t g = 0; g < groups; ++g) {
        put_at(table + g * group_entry_size, group_begin[g]);
        put_at(table + g * group_entry_size + 8, sums[g].finish());
    }
    put_at(head.data() + header_size - 8, header_checksum(head.data(), table, groups * group_entry_size));
    ok = ok && write_all_at(fd, head.data(), head.size(), 0);
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::renameat(folder_fd_, temp, folder_fd_, file_name_.c_str()) == 0;
    if (!ok) ::unlinkat(folder_fd_, temp, 0);
    return ok;
}

bool DirCache::save(const std::vector<const Learnt*>& learnt, int64_t now_ns) {
    if (folder_fd_ < 0) return false;
    std::vector<const FreshListings*> fresh;
    std::size_t fresh_count = 0;
    for (const Learnt* l : learnt) {
        fresh.push_back(&l->fresh);
        fresh_count += l->fresh.count();
    }
    if (nothing_learnt(learnt, fresh_count)) return false;

    Saving s;
    s.fresh.reserve(fresh_count);
    each_fresh(fresh, [&](const char* record, const char* names, std::size_t size) {
        s.fresh.push_back({get<uint64_t>(record), record, names, size});
    });
    std::sort(s.fresh.begin(), s.fresh.end(),
              [](const Saving::Fresh& a, const Saving::Fresh& b) { return a.ino < b.ino; });

    // Every group is checked now: what is carried into the new file must be
    // as it was written. A file whose sound groups hold an inode twice is
    // not carried on at all.
    std::vector<uint8_t> keep(count_, 0);
    bool changed = (!loaded_ && fresh_count > 0) || damaged_.load(std::memory_order_relaxed);
    if (count_ > 0) {
        for (std::size_t g = 0; g < groups_; ++g) group_sound(g);
        if (build_index()) {
            changed = judge_kept(learnt, s, keep) || changed;
        } else {
            index_.clear();
            changed = true;
        }
    }
    if (!changed) changed = fresh_differs(s);
    if (!changed) return false;
    return write_file(s, keep, now_ns);
}

}  // namespace kav
