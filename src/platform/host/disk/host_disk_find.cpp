// Find first / next over host directories: a directory's entries are listed by
// find first and kept in a small cache of listings, which a find record names
// by slot and generation in its reserved bytes.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/host/disk/host_disk.h"

namespace kav {

namespace {

// This is the most listings held at once. When all are in use, find_first reuses the one untouched
// the longest.
constexpr std::size_t max_listings = 64;

int lower(int c) { return std::tolower(static_cast<unsigned char>(c)); }

// Matching backtracks: `star` remembers the last '*' in the mask and `resume` the name position it
// stands for. On a mismatch the '*' takes one more character. For example, "ab.c" against "*.c"
// fails at 'a' and then at 'b', then matches ".c". Trailing '*'s match the empty rest, so "AB*"
// matches "AB".
bool glob_match(const char* name, const char* mask) {
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*mask == '*') {
            star = mask++;
            resume = name;
        } else if (*mask && (*mask == '?' || lower(*mask) == lower(*name))) {
            ++mask;
            ++name;
        } else if (star) {
            mask = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*mask == '*') ++mask;
    return *mask == 0;
}

bool has_wildcard(const char* mask) { return std::strpbrk(mask, "*?") != nullptr; }

// memcpy reads and writes the reserved bytes in host byte order, at any alignment.
void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
uint32_t get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

void host_time_to_dos(int64_t seconds, uint16_t& date, uint16_t& time) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // If localtime_r fails, the year is forced to 1900 or 2200, so the clamps below give the
    // earliest or latest DOS stamp.
    if (!localtime_r(&t, &tm)) tm.tm_year = seconds < 0 ? 0 : 300;
    const int year = tm.tm_year + 1900;
    if (year < 1980) {
        date = (0 << 9) | (1 << 5) | 1;
        time = 0;
        return;
    }
    if (year > 2107) {
        date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
        time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
        return;
    }
    // The year offset 0..127 fills seven bits, the month four bits and the day five bits. Seconds
    // are stored in two-second units, so 45 s becomes 22, and a leap second of 60 is clamped to
    // 29.
    date = static_cast<uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | std::min(tm.tm_sec / 2, 29));
}

uint8_t host_attributes(unsigned mode, const char* name) {
    uint8_t a = 0;
    if (S_ISDIR(mode)) a |= ATTR_DIRECTORY;
    // Only the owner's write bit counts toward read-only. Group and other bits are not looked at.
    if (!(mode & S_IWUSR)) a |= ATTR_READ_ONLY;
    if (name[0] == '.') a |= ATTR_HIDDEN;
    return a;
}

bool host_mask_match(const char* name, const char* mask) {
    if (std::strcmp(mask, "*.*") == 0) return true;
    const std::size_t n = std::strlen(mask);
    // A dotless name is tested against the mask without its ".*", so "README" against "READ*.*" is
    // tested against "READ*". A name with a dot uses the whole mask.
    if (n >= 2 && mask[n - 2] == '.' && mask[n - 1] == '*' && !std::strchr(name, '.')) {
        std::string base(mask, n - 2);
        return glob_match(name, base.c_str());
    }
    return glob_match(name, mask);
}

int HostDisk::find_first(const char* path, int attributes) {
    if (!dta_) return DOS_PATH_NOT_FOUND;
    std::string_view p = path ? path : "";
    std::string prefix;
    // The directory and the mask are split at the last '/'. The last '\' is used only when there
    // is no '/'. For example, "C:work\*.TXT" gives the directory "C:work\" and the mask "*.TXT". A
    // path ending in a separator leaves an empty mask, which is refused.
    if (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') {
        prefix = std::string(p.substr(0, 2));
        p.remove_prefix(2);
    }
    std::size_t cut = p.rfind('/');
    if (cut == std::string_view::npos && p.find('\\') != std::string_view::npos) cut = p.rfind('\\');
    const std::string mask(cut == std::string_view::npos ? p : p.substr(cut + 1));
    const std::string dir = prefix + std::string(cut == std::string_view::npos ? std::string_view{} : p.substr(0, cut + 1));
    if (mask.empty()) return DOS_PATH_NOT_FOUND;

    HostPathInfo info;
    if (!resolve(dir.c_str(), info)) return DOS_PATH_NOT_FOUND;
    // O_DIRECTORY refuses anything that is not a directory. After fdopendir succeeds, the DIR owns
    // `fd`, and closedir closes it.
    const int fd = ::open(info.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno == EACCES ? DOS_ACCESS_DENIED : DOS_PATH_NOT_FOUND;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return DOS_PATH_NOT_FOUND;
    }
    std::vector<FindData> found;
    // The whole directory is read now, so find_next works only from the stored entries. The fd
    // stays valid for fstatat until closedir.
    while (dirent* e = ::readdir(listing)) {
        const char* name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        // A name must fit in FindData::name together with its terminating NUL, or it is skipped.
        if (std::strlen(name) >= sizeof(FindData::name)) continue;
        if (!host_mask_match(name, mask.c_str())) continue;
        struct stat st;
        // Because links are not followed, a symbolic link is seen as a link and dropped by the
        // type test below.
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;  // links, devices, pipes
        const uint8_t attrib = host_attributes(st.st_mode, name);
        if ((attrib & ATTR_DIRECTORY) && !(attributes & ATTR_DIRECTORY)) continue;
        if ((attrib & ATTR_HIDDEN) && !(attributes & ATTR_HIDDEN)) continue;
        FindData rec;
        rec.attrib = attrib;
        host_time_to_dos(st.st_mtime, rec.date, rec.time);
        // A regular file's size is capped at UINT32_MAX, and a directory reports 0.
        rec.size = S_ISREG(st.st_mode) ? static_cast<uint32_t>(std::min<uint64_t>(st.st_size, UINT32_MAX)) : 0;
        std::strcpy(rec.name, name);
        found.push_back(rec);
    }
    ::closedir(listing);
    // With no match, a mask with a wildcard reports "no more files" and a plain name reports "file
    // not found".
    if (found.empty()) return has_wildcard(mask.c_str()) ? DOS_NO_MORE_FILES : DOS_FILE_NOT_FOUND;

    // A free slot, else a new one, else the one unused the longest.
    std::size_t slot = listings_.size();
    for (std::size_t i = 0; i < listings_.size(); ++i)
        if (!listings_[i].in_use) {
            slot = i;
            break;
        }
    if (slot == listings_.size()) {
        if (listings_.size() < max_listings) {
            listings_.emplace_back();
        } else {
            slot = 0;
            for (std::size_t i = 1; i < listings_.size(); ++i)
                if (listings_[i].last_used < listings_[slot].last_used) slot = i;
        }
    }
    Listing& l = listings_[slot];
    // A fresh generation is stored in the record, so an older record that still names a reused
    // slot fails its generation check in fill_record.
    l.generation = ++generations_;
    l.last_used = ++use_clock_;
    l.in_use = true;
    l.entries = std::move(found);
    // The reserved bytes are laid out as the slot at 0, the generation at 4 and the next position
    // at 8.
    put32(dta_->reserved, static_cast<uint32_t>(slot));
    put32(dta_->reserved + 4, l.generation);
    put32(dta_->reserved + 8, 0);
    return fill_record(*dta_);
}

int HostDisk::find_next() {
    if (!dta_) return DOS_NO_MORE_FILES;
    return fill_record(*dta_);
}

int HostDisk::fill_record(FindData& record) {
    const uint32_t slot = get32(record.reserved);
    const uint32_t generation = get32(record.reserved + 4);
    const uint32_t position = get32(record.reserved + 8);
    // A record whose slot is out of range, freed or reused simply reports no more files.
    if (slot >= listings_.size()) return DOS_NO_MORE_FILES;
    Listing& l = listings_[slot];
    if (!l.in_use || l.generation != generation) return DOS_NO_MORE_FILES;
    // Reading past the last entry frees the slot, so a later find_next on the same record also
    // fails.
    if (position >= l.entries.size()) {
        l.in_use = false;
        l.entries.clear();
        return DOS_NO_MORE_FILES;
    }
    const FindData& e = l.entries[position];
    record.attrib = e.attrib;
    record.time = e.time;
    record.date = e.date;
    record.size = e.size;
    // The whole name array is copied. Each name was stored NUL-terminated, so the record's name is
    // terminated too.
    std::memcpy(record.name, e.name, sizeof record.name);
    put32(record.reserved + 8, position + 1);
    // Each record served marks the listing as recently used, which keeps an active search from
    // being evicted first.
    l.last_used = ++use_clock_;
    return DOS_OK;
}

}  // namespace kav
