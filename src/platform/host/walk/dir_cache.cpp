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

// A record as a run holds it: its last field the size of its names (the file
// holds where they end instead).
void put_record(char* out, const KeptDir& d) {
    out = put_at(out, d.ino);
    out = put_at(out, d.parent);
    out = put_at(out, d.mtime.sec);
    out = put_at(out, d.ctime.sec);
    out = put_at(out, d.mtime.nsec);
    out = put_at(out, d.ctime.nsec);
    put_at(out, d.names_size);
}

// Where a record's last field lies.
constexpr std::size_t names_field = 40;

KeptDir get_record(const char* p) {
    KeptDir d;
    d.ino = get<uint64_t>(p);
    d.parent = get<uint64_t>(p + 8);
    d.mtime.sec = get<int64_t>(p + 16);
    d.ctime.sec = get<int64_t>(p + 24);
    d.mtime.nsec = get<uint32_t>(p + 32);
    d.ctime.nsec = get<uint32_t>(p + 36);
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

// Writes a file from pieces of any size through a buffer of its own.
class FileWriter {
public:
    FileWriter(int fd, uint64_t at, std::size_t capacity = std::size_t(1) << 16)
        : fd_(fd), at_(static_cast<off_t>(at)), capacity_(capacity), buffer_(new char[capacity]) {}
    void add(const char* data, std::size_t size) {
        while (size > 0 && ok_) {
            const std::size_t k = std::min(size, capacity_ - used_);
            std::memcpy(buffer_.get() + used_, data, k);
            used_ += k;
            data += k;
            size -= k;
            if (used_ == capacity_) flush();
        }
    }
    bool finish() {
        flush();
        return ok_;
    }

private:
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
    std::size_t capacity_;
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

ListingSpill::~ListingSpill() {
    if (fd_ >= 0) ::close(fd_);
}

bool ListingSpill::reserve(uint64_t records_bytes, uint64_t names_bytes, Run& run) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed()) return false;
    if (fd_ < 0 && folder_fd_ >= 0) {
        // A file without a name: nobody else can open it, and it is gone with
        // the walk however the walk ends.
#ifdef O_TMPFILE
        fd_ = ::openat(folder_fd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
        // A file system without such files: a new name of our own, removed at once.
        for (int tries = 0; fd_ < 0 && tries < 16; ++tries) {
            char name[64];
            std::snprintf(name, sizeof name, ".spill.%ld.%llx.%d", static_cast<long>(::getpid()),
                          static_cast<unsigned long long>(clock_now_ns()), tries);
            fd_ = ::openat(folder_fd_, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd_ >= 0) ::unlinkat(folder_fd_, name, 0);
            else if (errno != EEXIST) break;
        }
    }
    if (fd_ < 0) {
        failed_.store(true, std::memory_order_relaxed);
        return false;
    }
    run = Run{};
    run.records_at = end_;
    run.names_at = end_ + records_bytes;
    end_ += records_bytes + names_bytes;
    return true;
}

void ListingSpill::add(const Run& run) {
    std::lock_guard<std::mutex> lock(mutex_);
    runs_.push_back(run);
}

// Room taken at once for held listings; with no limit it doubles past that.
constexpr std::size_t first_room = std::size_t(64) << 20;

void FreshListings::add(const KeptDir& dir, const char* names) {
    const std::size_t names_size = dir.names_size;
    const std::size_t entry = ListingSpill::run_record_size + names_size;
    if (!bytes_.empty() && bytes_.size() + entry > hold_bytes_) spill();
    const std::size_t at = bytes_.size();
    // The room of the limit is taken once (its pages are used only as they
    // are filled), never more but for one listing larger than the limit.
    if (bytes_.capacity() < at + entry)
        bytes_.reserve(std::max(at + entry, std::min(hold_bytes_, std::max(first_room, bytes_.capacity() * 2))));
    bytes_.resize(at + entry);
    char* out = bytes_.data() + at;
    put_record(out, dir);
    if (names_size > 0) std::memcpy(out + ListingSpill::run_record_size, names, names_size);
    ++count_;
    held_peak_ = std::max(held_peak_, bytes_.size());
}

std::vector<uint32_t> FreshListings::sorted() const {
    std::vector<uint32_t> order;
    for (std::size_t at = 0; at < bytes_.size();
         at += ListingSpill::run_record_size + get<uint32_t>(bytes_.data() + at + names_field))
        order.push_back(static_cast<uint32_t>(at));
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const uint64_t ia = get<uint64_t>(bytes_.data() + a), ib = get<uint64_t>(bytes_.data() + b);
        return ia != ib ? ia < ib : a < b;
    });
    return order;
}

// The held listings, sorted, as one run of the spill; when the spill cannot
// take them they are lost to this walk (and the walk saves nothing).
void FreshListings::spill() {
    if (!spill_) return;
    const std::vector<uint32_t> order = sorted();
    const uint64_t records_bytes = order.size() * ListingSpill::run_record_size;
    ListingSpill::Run run;
    if (spill_->reserve(records_bytes, bytes_.size() - records_bytes, run)) {
        FileWriter records(spill_->fd(), run.records_at), names(spill_->fd(), run.names_at);
        for (uint32_t at : order) {
            const char* entry = bytes_.data() + at;
            const uint32_t size = get<uint32_t>(entry + names_field);
            records.add(entry, ListingSpill::run_record_size);
            names.add(entry + ListingSpill::run_record_size, size);
        }
        run.count = order.size();
        run.names_bytes = bytes_.size() - records_bytes;
        if (records.finish() && names.finish())
            spill_->add(run);
        else
            spill_->fail();
    }
    bytes_.clear();
}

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
    used_.reset();
}

uint64_t DirCache::ino_at(std::size_t i) const { return get<uint64_t>(records_ + i * record_size); }

std::pair<std::size_t, std::size_t> DirCache::names_span(std::size_t i) const {
    const std::size_t group = get<uint64_t>(table_ + i / group_records * group_entry_size);
    const std::size_t begin = i % group_records == 0 ? 0 : get<uint32_t>(records_ + (i - 1) * record_size + names_field);
    return {group + begin, group + get<uint32_t>(records_ + i * record_size + names_field)};
}

KeptDir DirCache::at(std::size_t i) const {
    KeptDir d = get_record(records_ + i * record_size);
    const auto [begin, end] = names_span(i);
    d.names_offset = begin;
    d.names_size = static_cast<uint32_t>(end - begin);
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
    spill_.set_folder(folder_fd_);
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
    used_ = std::make_unique<std::atomic<uint64_t>[]>(count_ / 64 + 1);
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
    // In the order of their inodes, each once, each record's names after the
    // one's before, and every name a name.
    uint64_t previous = first > 0 ? ino_at(first - 1) : 0;
    uint64_t at = begin;
    for (std::size_t i = first; i < last; ++i) {
        const char* r = records_ + i * record_size;
        const uint64_t ino = get<uint64_t>(r);
        if (ino <= previous || get<uint32_t>(r + 32) >= 1000000000 || get<uint32_t>(r + 36) >= 1000000000)
            return false;
        previous = ino;
        const uint64_t stop_at = begin + get<uint32_t>(r + names_field);
        if (stop_at < at || stop_at > end) return false;
        while (at < stop_at) {
            const void* stop = std::memchr(names_ + at, 0, stop_at - at);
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

std::size_t DirCache::find(uint64_t ino, std::size_t near) const {
    // The records lie in the order of their inodes.
    std::size_t low = 0, high = count_;
    constexpr std::size_t around = 16;
    if (near < count_) {
        const uint64_t there = ino_at(near);
        if (there < ino && (near + around >= count_ || ino_at(near + around) >= ino)) {
            low = near + 1;
            high = std::min(count_, near + around + 1);
        } else if (there >= ino && (near < around || ino_at(near - around) < ino)) {
            low = near < around ? 0 : near - around + 1;
            high = near + 1;
        }
    }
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

namespace {

// One listing as saving meets it: its record as the file holds it and its names.
struct Listing {
    uint64_t ino;
    const char* record;
    std::string_view names;
};

// Listings in the order of their inodes, from one place.
class ListingSource {
public:
    virtual ~ListingSource() = default;
    virtual bool next(Listing& l) = 0;
    bool ok() const { return ok_; }

protected:
    bool ok_ = true;
};

// One thread's held listings.
class HeldSource : public ListingSource {
public:
    explicit HeldSource(const FreshListings& f) : bytes_(f.bytes()), order_(f.sorted()) {}
    bool next(Listing& l) override {
        if (at_ == order_.size()) return false;
        const char* entry = bytes_.data() + order_[at_++];
        l = {get<uint64_t>(entry), entry,
             {entry + ListingSpill::run_record_size, get<uint32_t>(entry + names_field)}};
        return true;
    }

private:
    const std::vector<char>& bytes_;
    std::vector<uint32_t> order_;
    std::size_t at_ = 0;
};

bool read_all_at(int fd, char* data, std::size_t size, uint64_t at) {
    while (size > 0) {
        const ssize_t n = ::pread(fd, data, size, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
        at += static_cast<uint64_t>(n);
    }
    return true;
}

// One run of the spill, read through two small buffers (a listing larger than
// the names' buffer widens it for itself).
class RunSource : public ListingSource {
public:
    static constexpr std::size_t records_held = 512;
    static constexpr std::size_t names_held = std::size_t(1) << 15;
    RunSource(int fd, const ListingSpill::Run& run)
        : fd_(fd), run_(run), records_(records_held * ListingSpill::run_record_size), names_(names_held) {}
    bool next(Listing& l) override {
        if (!ok_ || taken_ == run_.count) return false;
        if (record_ == records_in_) {
            const uint64_t n = std::min<uint64_t>(records_held, run_.count - taken_);
            ok_ = read_all_at(fd_, records_.data(), n * ListingSpill::run_record_size,
                              run_.records_at + taken_ * ListingSpill::run_record_size);
            if (!ok_) return false;
            record_ = 0;
            records_in_ = n;
        }
        const char* r = records_.data() + record_++ * ListingSpill::run_record_size;
        ++taken_;
        const std::size_t size = get<uint32_t>(r + names_field);
        if (names_end_ - names_begin_ < size) {
            std::memmove(names_.data(), names_.data() + names_begin_, names_end_ - names_begin_);
            names_end_ -= names_begin_;
            names_begin_ = 0;
            if (names_.size() < size) names_.resize(size);
            const std::size_t n = std::min<uint64_t>(names_.size() - names_end_, run_.names_bytes - names_read_);
            if (names_end_ + n < size) ok_ = false;
            ok_ = ok_ && read_all_at(fd_, names_.data() + names_end_, n, run_.names_at + names_read_);
            if (!ok_) return false;
            names_read_ += n;
            names_end_ += n;
        }
        l = {get<uint64_t>(r), r, {names_.data() + names_begin_, size}};
        names_begin_ += size;
        return true;
    }

private:
    int fd_;
    ListingSpill::Run run_;
    std::vector<char> records_, names_;
    uint64_t taken_ = 0, record_ = 0, records_in_ = 0, names_read_ = 0;
    std::size_t names_begin_ = 0, names_end_ = 0;
};

// The listings of several sources in the order of their inodes; of those with
// the same inode, only the one of the first source.
class MergedSource {
    // Heap order: the source whose listing comes last on top is the one to
    // sink; of equal inodes the first source comes first.
    struct Later {
        const MergedSource* m;
        bool operator()(std::size_t a, std::size_t b) const {
            const uint64_t ia = m->heads_[a].ino, ib = m->heads_[b].ino;
            return ia != ib ? ia > ib : a > b;
        }
    };
    Later later() const { return Later{this}; }

public:
    explicit MergedSource(std::vector<std::unique_ptr<ListingSource>> sources) : sources_(std::move(sources)) {
        heads_.resize(sources_.size());
        for (std::size_t k = 0; k < sources_.size(); ++k)
            if (sources_[k]->next(heads_[k])) heap_.push_back(k);
        std::make_heap(heap_.begin(), heap_.end(), later());
    }
    bool next(Listing& l) {
        while (!heap_.empty()) {
            std::pop_heap(heap_.begin(), heap_.end(), later());
            const std::size_t k = heap_.back();
            l = heads_[k];
            // The source's next listing may move its buffers: the one given
            // out is copied first.
            record_.assign(l.record, l.record + ListingSpill::run_record_size);
            names_.assign(l.names.data(), l.names.size());
            l = {l.ino, record_.data(), names_};
            if (sources_[k]->next(heads_[k]))
                std::push_heap(heap_.begin(), heap_.end(), later());
            else
                heap_.pop_back();
            if (any_ && l.ino == last_) continue;
            any_ = true;
            last_ = l.ino;
            return true;
        }
        return false;
    }
    bool ok() const {
        for (const auto& s : sources_)
            if (!s->ok()) return false;
        return true;
    }

private:
    std::vector<std::unique_ptr<ListingSource>> sources_;
    std::vector<Listing> heads_;
    std::vector<std::size_t> heap_;
    std::vector<char> record_;
    std::string names_;
    uint64_t last_ = 0;
    bool any_ = false;
};

// How many runs are read at once; more are first merged into fewer.
constexpr std::size_t runs_at_once = 32;

enum : uint8_t { kept_unknown, kept_visiting, kept_stays, kept_dropped };

}  // namespace

// What saving works from: the walk's fresh listings (held by its threads and
// in the spill's runs), what is judged of each kept listing (two bits each)
// and the new file's sizes.
struct DirCache::Saving {
    std::vector<const FreshListings*> held;
    bool carry_kept = true;  // false: the kept file is not carried on at all
    std::vector<uint64_t> verdicts;
    bool changed = false;
    std::size_t count = 0;
    uint64_t names_bytes = 0;
    std::vector<uint64_t> group_begin, group_size;
    // The kept listings confirmed or listed otherwise than by use, in order.
    std::vector<std::size_t> confirmed_only, listed_only;

    uint8_t verdict(std::size_t i) const { return static_cast<uint8_t>(verdicts[i / 32] >> (i % 32 * 2) & 3); }
    void set_verdict(std::size_t i, uint8_t v) {
        uint64_t& w = verdicts[i / 32];
        w = (w & ~(uint64_t(3) << (i % 32 * 2))) | uint64_t(v) << (i % 32 * 2);
    }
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

// Whether the records of the sound groups lie in the order of their inodes,
// each inode once, across the groups too.
bool DirCache::kept_in_order() const {
    uint64_t previous = 0;
    bool any = false;
    for (std::size_t g = 0; g < groups_; ++g) {
        if (!group_sound(g)) continue;
        const uint64_t first = ino_at(g * group_records);
        if (any && first <= previous) return false;
        previous = ino_at(std::min(count_, (g + 1) * group_records) - 1);
        any = true;
    }
    return true;
}

// Which kept listings stay: those confirmed by this walk; not those read
// again; not those last seen in a kept directory read or used now that did
// not lead to them; not those whose group is damaged; the rest as their
// parent. (One whose parent has no kept listing stays until the parent has
// one: it is never used meanwhile, as no directory has its inode and times.)
void DirCache::judge_kept(Saving& s) const {
    s.verdicts.assign(count_ / 32 + 1, 0);
    for (std::size_t g = 0; g < groups_; ++g)
        if (!s.carry_kept || !group_sound(g))
            for (std::size_t i = g * group_records; i < std::min(count_, (g + 1) * group_records); ++i)
                s.set_verdict(i, kept_dropped);
    if (!s.carry_kept) return;
    // Used, or in the walk's sorted list of the others of that kind.
    auto used_or_in = [&](const std::vector<std::size_t>& only, std::size_t i) {
        return bit(used_, i) || std::binary_search(only.begin(), only.end(), i);
    };
    auto confirmed = [&](std::size_t i) { return used_or_in(s.confirmed_only, i); };
    auto listed = [&](std::size_t i) { return used_or_in(s.listed_only, i); };
    for (std::size_t i = 0; i < count_; ++i)
        if (confirmed(i) && s.verdict(i) != kept_dropped) s.set_verdict(i, kept_stays);
    // Up the parents to the first one judged or judged here, then the same
    // verdict for every one passed on the way: a loop, not a call per level.
    std::vector<std::size_t> trail;
    for (std::size_t i = 0; i < count_; ++i) {
        trail.clear();
        uint8_t verdict = kept_stays;
        for (std::size_t at_i = i;;) {
            const uint8_t now = s.verdict(at_i);
            if (now != kept_unknown) {
                verdict = now == kept_visiting ? uint8_t(kept_dropped) : now;
                break;
            }
            const uint64_t parent = get<uint64_t>(records_ + at_i * record_size + 8);
            const std::size_t p = parent ? find(parent) : none;
            if (listed(at_i) || (p != none && listed(p))) {
                verdict = kept_dropped;
                s.set_verdict(at_i, kept_dropped);
                break;
            }
            if (p == none) {
                verdict = kept_stays;
                s.set_verdict(at_i, kept_stays);
                break;
            }
            s.set_verdict(at_i, kept_visiting);
            trail.push_back(at_i);
            at_i = p;
        }
        for (std::size_t t : trail) s.set_verdict(t, verdict);
    }
}

// Runs beyond what is read at once are merged, the first ones into one new
// run at the end, until few enough are left.
bool DirCache::merge_runs(Saving&) {
    std::vector<ListingSpill::Run>& runs = spill_.runs();
    while (runs.size() > runs_at_once) {
        std::vector<std::unique_ptr<ListingSource>> sources;
        uint64_t records_bytes = 0, names_bytes = 0;
        for (std::size_t k = 0; k < runs_at_once; ++k) {
            sources.push_back(std::make_unique<RunSource>(spill_.fd(), runs[k]));
            records_bytes += runs[k].count * ListingSpill::run_record_size;
            names_bytes += runs[k].names_bytes;
        }
        ListingSpill::Run run;
        if (!spill_.reserve(records_bytes, names_bytes, run)) return false;
        MergedSource merged(std::move(sources));
        FileWriter records(spill_.fd(), run.records_at), names(spill_.fd(), run.names_at);
        Listing l;
        while (merged.next(l)) {
            records.add(l.record, ListingSpill::run_record_size);
            names.add(l.names.data(), l.names.size());
            ++run.count;
            run.names_bytes += l.names.size();
        }
        if (!merged.ok() || !records.finish() || !names.finish()) return false;
        runs.erase(runs.begin(), runs.begin() + runs_at_once);
        runs.push_back(run);
    }
    return true;
}

// Each listing of the new file in turn, and the kept ones that do not go
// there: visit(fresh listing or null, position of the kept listing of the same
// inode or `none`, the kept listing's names). A kept listing read again and found as it was comes back
// as a fresh one, so every inode appears once. False when a run could not be
// read back.
template <typename Visit>
bool DirCache::merge(Saving& s, Visit visit) const {
    std::vector<std::unique_ptr<ListingSource>> sources;
    for (const ListingSpill::Run& run : const_cast<ListingSpill&>(spill_).runs())
        sources.push_back(std::make_unique<RunSource>(spill_.fd(), run));
    for (const FreshListings* f : s.held) sources.push_back(std::make_unique<HeldSource>(*f));
    MergedSource fresh(std::move(sources));
    Listing f;
    bool have = fresh.next(f);
    // The kept listings in turn, their names followed along with them.
    std::size_t i = 0;
    std::string_view names;
    auto to_sound = [&] {
        while (i < count_ && (!s.carry_kept || !group_sound(i / group_records))) i += group_records - i % group_records;
        if (i >= count_) return;
        const auto [begin, end] = names_span(i);
        names = {names_ + begin, end - begin};
    };
    auto next_kept = [&] {
        ++i;
        to_sound();
    };
    to_sound();
    while (have || i < count_) {
        if (have && (i >= count_ || f.ino <= ino_at(i))) {
            const bool same = i < count_ && f.ino == ino_at(i);
            visit(&f, same ? i : none, same ? names : std::string_view());
            if (same) next_kept();
            have = fresh.next(f);
        } else {
            visit(nullptr, i, names);
            next_kept();
        }
    }
    return fresh.ok();
}

// The kept listings that stay and the fresh ones, merged in the order of
// their inodes, into a new file of our own, then renamed over the old name:
// a reader sees the old file or the new one, and a link or another user's
// file in its place is replaced, never written through.
bool DirCache::write_file(Saving& s, int64_t now_ns) const {
    const std::size_t groups = s.group_begin.size();
    const uint64_t body = header_size + groups * group_entry_size;

    char temp[96];
    std::snprintf(temp, sizeof temp, ".%s.%ld.%lx", file_name_.c_str(), static_cast<long>(::getpid()),
                  static_cast<unsigned long>(now_ns & 0xFFFFFFFF));
    const int fd = ::openat(folder_fd_, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::vector<uint64_t> sums;
    sums.reserve(groups);
    FileWriter records(fd, body, std::size_t(1) << 18), names(fd, body + s.count * record_size, std::size_t(1) << 18);
    // A group's sum takes its records, then its names: the names of the group
    // being written wait for its last record.
    std::string group_names;
    std::unique_ptr<PieceSum> sum;
    std::size_t k = 0;
    auto end_group = [&] {
        sum->add(group_names.data(), group_names.size());
        sums.push_back(sum->finish());
        group_names.clear();
    };
    char record[record_size];
    auto write = [&](const char* from, std::string_view n) {
        if (k % group_records == 0) {
            if (k > 0) end_group();
            sum = std::make_unique<PieceSum>(s.group_size[k / group_records]);
        }
        ++k;
        group_names.append(n);
        std::memcpy(record, from, names_field);
        put_at(record + names_field, static_cast<uint32_t>(group_names.size()));
        sum->add(record, record_size);
        records.add(record, record_size);
        names.add(n.data(), n.size());
    };
    const bool read_back = merge(s, [&](const Listing* f, std::size_t kept, std::string_view kept_names) {
        if (f)
            write(f->record, f->names);
        else if (s.verdict(kept) == kept_stays)
            write(records_ + kept * record_size, kept_names);
    });
    if (k > 0) end_group();
    bool ok = read_back && k == s.count && records.finish() && names.finish();

    std::string head(body, '\0');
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
    h = put_at(h, static_cast<uint64_t>(s.count));
    put_at(h, s.names_bytes);
    char* table = head.data() + header_size;
    for (std::size_t g = 0; g < groups && ok; ++g) {
        put_at(table + g * group_entry_size, s.group_begin[g]);
        put_at(table + g * group_entry_size + 8, sums[g]);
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
    std::size_t fresh_count = 0;
    Saving s;
    for (const Learnt* l : learnt) {
        s.held.push_back(&l->fresh);
        fresh_count += l->fresh.count();
    }
    if (nothing_learnt(learnt, fresh_count)) return false;
    for (const Learnt* l : learnt) {
        s.confirmed_only.insert(s.confirmed_only.end(), l->confirmed_only.begin(), l->confirmed_only.end());
        s.listed_only.insert(s.listed_only.end(), l->listed_only.begin(), l->listed_only.end());
    }
    std::sort(s.confirmed_only.begin(), s.confirmed_only.end());
    std::sort(s.listed_only.begin(), s.listed_only.end());
    // Listings that could not be set aside were lost: the file stays as it
    // was, which is never wrong (a kept listing is used only while its
    // directory is unchanged), only less complete.
    if (spill_.failed() || !merge_runs(s)) return false;

    // Every group is checked now: what is carried into the new file must be
    // as it was written. A file whose sound groups hold an inode twice is
    // not carried on at all.
    s.changed = (!loaded_ && fresh_count > 0) || damaged_.load(std::memory_order_relaxed);
    if (count_ > 0) {
        for (std::size_t g = 0; g < groups_; ++g) group_sound(g);
        if (!kept_in_order()) {
            s.carry_kept = false;
            s.changed = true;
        }
    }
    judge_kept(s);
    // The new file's sizes; and whether it differs from the kept one: a kept
    // listing dropped that no fresh one replaces, or a fresh one unlike the
    // kept one of its inode.
    bool differs = false;
    const bool read_back = merge(s, [&](const Listing* f, std::size_t kept, std::string_view kept_names) {
        std::string_view names;
        if (f) {
            if (kept == none || std::memcmp(records_ + kept * record_size + 8, f->record + 8, names_field - 8) != 0 ||
                kept_names != f->names)
                differs = true;
            names = f->names;
        } else if (s.verdict(kept) == kept_stays) {
            names = kept_names;
        } else {
            differs = true;
            return;
        }
        if (s.count % group_records == 0) {
            s.group_begin.push_back(s.names_bytes);
            s.group_size.push_back(0);
        }
        s.group_size.back() += record_size + names.size();
        s.names_bytes += names.size();
        ++s.count;
    });
    if (!read_back || !(s.changed || differs)) return false;
    return write_file(s, now_ns);
}

}  // namespace kav
