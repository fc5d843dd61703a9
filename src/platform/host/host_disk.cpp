/*
 * Carries out DOS-style disk calls on the host filesystem. Drive-letter paths are turned into host
 * paths through the DriveMap, the POSIX call is made, and errno is mapped to a DOS error code.
 * Each drive keeps its own current directory in cwd_, relative to its root, and current_ picks the
 * default drive. Every method that takes a path goes through resolve first. A directory search
 * reads the whole listing in find_first and keeps it in a slot; the slot, its generation and the
 * next position are stored in the DTA's reserved bytes, so find_next continues through
 * fill_record. Handles are host file descriptors, returned as they are.
 */
#include "platform/host/host_disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/host/host_files.h"

namespace kav {

namespace {

// Caps the number of saved search slots. Once every slot is in use, find_first takes the least
// recently used one, and its old owner's next find_next sees a generation mismatch and ends.
constexpr std::size_t max_listings = 64;

// A failed read or write: a handle that is open but not for that direction is
// refused access, only a handle that is not open at all is invalid.
int transfer_error(int handle, int err) {
    // F_GETFD fails only on a descriptor that is not open. So EBADF on an open descriptor means it
    // was opened for the other direction, such as a write to an O_RDONLY handle.
    if (err == EBADF) return ::fcntl(handle, F_GETFD) < 0 ? DOS_INVALID_HANDLE : DOS_ACCESS_DENIED;
    return DOS_ACCESS_DENIED;
}

int lower(int c) { return std::tolower(static_cast<unsigned char>(c)); }

// Matches case-insensitively with '*' and '?', backtracking only to the most recent star. For "ab"
// against "*b", the star first takes nothing, 'b' fails against 'a', and the star then takes 'a'
// so 'b' matches.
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
            // After a mismatch, the last star swallows one more character of the name and the rest
            // of the mask is tried again from there.
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*mask == '*') ++mask;
    return *mask == 0;
}

// Lets find_first tell an exact name that is missing (file not found) from a pattern with no hits
// (no more files).
bool has_wildcard(const char* mask) { return std::strpbrk(mask, "*?") != nullptr; }

// The DOS error for a failed host call on `host` (ENOENT tells "file not found"
// from "path not found" by whether the parent directory exists).
int dos_error(int err, const std::string& host) {
    switch (err) {
        case ENOENT: {
            // The parent is the text before the last slash; "/foo" leaves it empty, which becomes
            // "/".
            std::string parent = host.substr(0, host.rfind('/'));
            if (parent.empty()) parent = "/";
            struct stat st;
            return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? DOS_FILE_NOT_FOUND
                                                                          : DOS_PATH_NOT_FOUND;
        }
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return DOS_PATH_NOT_FOUND;
        case EMFILE:
        case ENFILE: return DOS_TOO_MANY_OPEN_FILES;
        case EBADF: return DOS_INVALID_HANDLE;
        case EEXIST: return DOS_FILE_EXISTS;
        default: return DOS_ACCESS_DENIED;
    }
}

void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
uint32_t get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

// Packs DOS fields: the date holds years since 1980 in bits 9–15, the month in 5–8 and the day in
// 0–4; the time holds hours in 11–15, minutes in 5–10 and seconds/2 in 0–4. For 2024-03-15
// 10:30:45 that gives date (44<<9)|(3<<5)|15 = 22639 and time (10<<11)|(30<<5)|22 = 21462.
void host_time_to_dos(int64_t seconds, uint16_t& date, uint16_t& time) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // When localtime_r fails, a negative time is forced to year 1900 and any other to 2200, so the
    // clamps below pick the earliest or latest date.
    if (!localtime_r(&t, &tm)) tm.tm_year = seconds < 0 ? 0 : 300;
    const int year = tm.tm_year + 1900;
    if (year < 1980) {
        // The earliest DOS stamp is 1980-01-01 at 00:00:00.
        date = (0 << 9) | (1 << 5) | 1;
        time = 0;
        return;
    }
    if (year > 2107) {
        // The latest DOS stamp is 2107-12-31 at 23:59:58.
        date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
        time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
        return;
    }
    date = static_cast<uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    // tm_sec can reach 60 in a leap second; the min keeps the two-second field at 29 at most.
    time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | std::min(tm.tm_sec / 2, 29));
}

// `name` must not be null. An empty name never sets hidden, because name[0] is then the
// terminator.
uint8_t host_attributes(unsigned mode, const char* name) {
    uint8_t a = 0;
    if (S_ISDIR(mode)) a |= ATTR_DIRECTORY;
    if (!(mode & S_IWUSR)) a |= ATTR_READ_ONLY;
    if (name[0] == '.') a |= ATTR_HIDDEN;
    return a;
}

bool host_mask_match(const char* name, const char* mask) {
    // "*.*" matches every name, including names without a dot.
    if (std::strcmp(mask, "*.*") == 0) return true;
    const std::size_t n = std::strlen(mask);
    // A mask ending in ".*" matches a dotless name by its base alone: "READ*.*" matches "README"
    // as "READ*". Names with a dot are matched against the full mask.
    if (n >= 2 && mask[n - 2] == '.' && mask[n - 1] == '*' && !std::strchr(name, '.')) {
        std::string base(mask, n - 2);
        return glob_match(name, base.c_str());
    }
    return glob_match(name, mask);
}

// Finds the drive holding the host cwd, makes it current and stores the path inside it as that
// drive's directory. When no drive holds it, the first drive becomes current and outside_ keeps
// the host path. An empty map leaves current_ as it was.
HostDisk::HostDisk(DriveMap map, const std::string& cwd) : map_(std::move(map)) {
    std::string relative;
    const HostDrive* d = map_.locate(cwd, relative);
    if (!d) {
        // The roots may be given through symbolic links; compare their real paths.
        std::vector<HostDrive> real = map_.drives();
        for (HostDrive& r : real) {
            char buf[PATH_MAX];
            if (::realpath(r.root.c_str(), buf)) r.root = buf;
        }
        DriveMap real_map(std::move(real));
        d = real_map.locate(cwd, relative);
        // Maps back to the entry in map_, so the drive keeps its root as it was given rather than
        // the realpath form.
        if (d) d = map_.drive(d->letter);
    }
    if (d) {
        current_ = d->letter - 'A';
        cwd_[current_] = relative;
    } else if (!map_.drives().empty()) {
        current_ = map_.drives().front().letter - 'A';
        outside_ = cwd;
    }
}

HostDisk::~HostDisk() = default;

// Accepts "X:" paths, paths with a leading '/' (taken as host paths) and bare paths on the current
// drive. Text that is not rooted is appended to the drive's cwd_. For example, with C's root
// "/home/u", its cwd "games" and path "DATA/../x", the parts go games,DATA, then games, then
// games,x, giving relative "games/x" and host "/home/u/games/x".
bool HostDisk::resolve(const char* path, HostPathInfo& out) {
    std::string_view p = path ? path : "";
    int drive = current_;
    bool has_drive = false;
    if (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') {
        drive = std::toupper(static_cast<unsigned char>(p[0])) - 'A';
        p.remove_prefix(2);
        has_drive = true;
    } else if (!p.empty() && p[0] == '/') {
        // No drive and a leading '/': a host path (from PATH, HOME and the like).
        out.host = normalize_host_path(p, "/");
        const HostDrive* holder = map_.locate(out.host, out.relative);
        // A host path outside every drive gets drive -1 and an empty relative. change_dir refuses
        // such a result.
        out.drive = holder ? holder->letter - 'A' : -1;
        if (!holder) out.relative.clear();
        return true;
    }
    const HostDrive* d = map_.drive(static_cast<char>('A' + drive));
    // A drive letter with no mapping fails the resolve.
    if (!d) return false;

    // Collects the parts of cwd_ (unless `text` begins with `sep`, which makes it rooted) and of
    // `text`. It drops empty and "." parts, pops on "..", and joins the rest with '/'.
    auto build = [&](std::string_view text, char sep, std::string& relative) {
        std::vector<std::string_view> parts;
        auto add = [&](std::string_view t, char s) {
            std::size_t i = 0;
            // Using <= handles the final segment even when it is empty; setting i = end + 1 past
            // the size ends the loop.
            while (i <= t.size()) {
                std::size_t end = t.find(s, i);
                if (end == std::string_view::npos) end = t.size();
                std::string_view part = t.substr(i, end - i);
                if (part == "..") {
                    // A ".." above the drive root fails the whole resolve rather than staying at
                    // the root.
                    if (parts.empty()) return false;
                    parts.pop_back();
                } else if (!part.empty() && part != ".") {
                    parts.push_back(part);
                }
                i = end + 1;
            }
            return true;
        };
        // "C:foo" continues from C's current directory, while "C:\foo" and "C:/foo" start at the
        // root. cwd_ always uses '/' between its parts.
        if (text.empty() || text[0] != sep)
            if (!add(cwd_[drive], '/')) return false;
        if (!add(text, sep)) return false;
        relative.clear();
        for (std::string_view part : parts) {
            if (!relative.empty()) relative += '/';
            relative += part;
        }
        return true;
    };

    // "C:\" before names joined by '/' marks the root, as "C:/" does.
    std::string mixed;
    // "C:\games/x" becomes "/games/x", so it is read as rooted with '/' as the separator.
    if (has_drive && p.size() >= 2 && p[0] == '\\' && p.find('/') != std::string_view::npos) {
        mixed = "/";
        mixed += p.substr(1);
        p = mixed;
    }
    std::string relative;
    // With backslashes and no slash, the text is built both ways: split at '\\', and as one
    // literal name, since host names may contain backslashes.
    const bool dos_style = p.find('/') == std::string_view::npos && p.find('\\') != std::string_view::npos;
    if (dos_style) {
        std::string literal;
        const bool split_ok = build(p, '\\', relative);
        const bool literal_ok = build(p, '/', literal);
        struct stat st;
        // The literal form wins only if it builds, names something that exists, and the split form
        // either failed to build or names nothing. lstat makes a link itself count as existing.
        if (literal_ok && (!split_ok || ::lstat(DriveMap::join(d->root, relative).c_str(), &st) != 0) &&
            ::lstat(DriveMap::join(d->root, literal).c_str(), &st) == 0) {
            relative = literal;
        } else if (!split_ok) {
            return false;
        }
    } else if (!build(p, '/', relative)) {
        return false;
    }
    out.drive = drive;
    out.host = DriveMap::join(d->root, relative);
    out.relative = std::move(relative);
    return true;
}

// A drive root gives "C:/"; deeper paths give "C:/" followed by the relative path with '/'.
std::string HostDisk::drive_form(const HostPathInfo& info) const {
    if (info.drive < 0) return info.host;  // a host path outside every drive
    std::string s;
    s += static_cast<char>('A' + info.drive);
    s += ":/";
    s += info.relative;
    return s;
}

// A bare "C:" is shown with its host root after it. A clean absolute drive path is joined directly
// onto its root. Anything else is resolved, and a failed resolve returns the text unchanged.
std::string HostDisk::display_path(const std::string& drive_form) {
    if (drive_form.size() == 2 && drive_form[1] == ':') {
        if (const HostDrive* d = map_.drive(drive_form[0])) return drive_form + " " + d->root;
        return drive_form;
    }
    // The list's own paths are absolute and clean: map them without resolving.
    if (drive_form.size() >= 3 && drive_form[1] == ':' && drive_form[2] == '/') {
        const std::string_view rest = std::string_view(drive_form).substr(3);
        // A trailing slash, an empty part, "." or ".." makes the path unclean, so "C:/a//b" goes
        // through resolve instead.
        bool clean = rest.empty() || rest.back() != '/';
        for (std::size_t i = 0; clean && i < rest.size();) {
            std::size_t end = rest.find('/', i);
            if (end == std::string_view::npos) end = rest.size();
            const std::string_view part = rest.substr(i, end - i);
            clean = !part.empty() && part != "." && part != "..";
            i = end + 1;
        }
        if (clean)
            if (const HostDrive* d = map_.drive(drive_form[0])) return DriveMap::join(d->root, rest);
    }
    HostPathInfo info;
    if (!resolve(drive_form.c_str(), info)) return drive_form;
    return info.host;
}

// Only a text with a drive letter is resolved; other text is used as a host path. stat follows
// links. The file must be a regular file, owned by the effective user or root, and not writable by
// group or others. `reason` is set for each refusal.
bool HostDisk::settings_file_trusted(const char* path, std::string& reason) {
    std::string host = path ? path : "";
    if (host.size() >= 2 && std::isalpha(static_cast<unsigned char>(host[0])) && host[1] == ':') {
        HostPathInfo info;
        if (!resolve(path, info)) {
            reason = "it cannot be found";
            return false;
        }
        host = info.host;
    }
    struct stat st;
    if (::stat(host.c_str(), &st) != 0) {
        reason = "it cannot be read";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = "it is not a regular file";
        return false;
    }
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        reason = "it belongs to another user";
        return false;
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        reason = "others may write to it";
        return false;
    }
    return true;
}

int HostDisk::current_drive() { return current_; }

int HostDisk::select_drive(int drive) {
    // An unmapped or out-of-range drive leaves current_ unchanged. The result is 26 in every case.
    if (drive >= 0 && drive < 26 && map_.drive(static_cast<char>('A' + drive))) current_ = drive;
    return 26;
}

int HostDisk::get_current_dir(int drive, std::string& out) {
    // Here 0 means the current drive and 1 means A. The text has no drive and no leading slash,
    // and it is empty at the root.
    const int d = drive == 0 ? current_ : drive - 1;
    if (d < 0 || d >= 26 || !map_.drive(static_cast<char>('A' + d))) return DOS_INVALID_DRIVE;
    out = cwd_[d];
    return DOS_OK;
}

int HostDisk::change_dir(const char* path) {
    HostPathInfo info;
    // A host path outside every drive cannot become a current directory.
    if (!resolve(path, info) || info.drive < 0) return DOS_PATH_NOT_FOUND;
    struct stat st;
    // A directory without search (X_OK) permission is reported as not found, as is a name that is
    // not a directory.
    if (::stat(info.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || ::access(info.host.c_str(), X_OK) != 0)
        return DOS_PATH_NOT_FOUND;
    cwd_[info.drive] = info.relative;
    return DOS_OK;
}

int HostDisk::make_dir(const char* path) {
    HostPathInfo info;
    if (!resolve(path, info)) return DOS_PATH_NOT_FOUND;
    if (::mkdir(info.host.c_str(), 0777) == 0) return DOS_OK;
    const int e = errno;
    // An existing name is reported as access denied and a missing parent as path not found; other
    // errors go through dos_error.
    return e == EEXIST ? DOS_ACCESS_DENIED : e == ENOENT ? DOS_PATH_NOT_FOUND : dos_error(e, info.host);
}

int HostDisk::remove_dir(const char* path) {
    HostPathInfo info;
    if (!resolve(path, info)) return DOS_PATH_NOT_FOUND;
    // A drive's root can never be removed.
    if (info.drive >= 0 && info.relative.empty()) return DOS_CURRENT_DIRECTORY;  // a drive's root
    // Refuses any drive's current directory, compared as joined host path strings.
    for (const HostDrive& d : map_.drives())
        if (DriveMap::join(d.root, cwd_[d.letter - 'A']) == info.host) return DOS_CURRENT_DIRECTORY;
    if (::rmdir(info.host.c_str()) == 0) return DOS_OK;
    const int e = errno;
    return e == ENOENT || e == ENOTDIR ? DOS_PATH_NOT_FOUND : DOS_ACCESS_DENIED;
}

// Splits the path at its last '/', or at its last '\\' when there is no '/', into a directory and
// a mask. It then reads the whole directory and keeps the matches. For "C:\GAMES\*.EXE" the mask
// is "*.EXE" and the directory is "C:\GAMES\".
int HostDisk::find_first(const char* path, int attributes) {
    // Without a DTA set there is nowhere to keep the search state.
    if (!dta_) return DOS_PATH_NOT_FOUND;
    std::string_view p = path ? path : "";
    std::string prefix;
    if (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') {
        prefix = std::string(p.substr(0, 2));
        p.remove_prefix(2);
    }
    std::size_t cut = p.rfind('/');
    if (cut == std::string_view::npos && p.find('\\') != std::string_view::npos) cut = p.rfind('\\');
    const std::string mask(cut == std::string_view::npos ? p : p.substr(cut + 1));
    const std::string dir = prefix + std::string(cut == std::string_view::npos ? std::string_view{} : p.substr(0, cut + 1));
    // A path ending in a separator leaves no mask.
    if (mask.empty()) return DOS_PATH_NOT_FOUND;

    HostPathInfo info;
    if (!resolve(dir.c_str(), info)) return DOS_PATH_NOT_FOUND;
    // O_DIRECTORY makes a file name fail here. The descriptor is also used for the fstatat calls
    // below.
    const int fd = ::open(info.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno == EACCES ? DOS_ACCESS_DENIED : DOS_PATH_NOT_FOUND;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return DOS_PATH_NOT_FOUND;
    }
    std::vector<FindData> found;
    while (dirent* e = ::readdir(listing)) {
        const char* name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        // Skips names that would not fit in FindData::name together with their terminator.
        if (std::strlen(name) >= sizeof(FindData::name)) continue;
        if (!host_mask_match(name, mask.c_str())) continue;
        struct stat st;
        // AT_SYMLINK_NOFOLLOW reports a link as a link, so the next line drops it.
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;  // links, devices, pipes
        const uint8_t attrib = host_attributes(st.st_mode, name);
        // Directories and hidden entries are listed only when their bit is in `attributes`;
        // read-only files are always listed.
        if ((attrib & ATTR_DIRECTORY) && !(attributes & ATTR_DIRECTORY)) continue;
        if ((attrib & ATTR_HIDDEN) && !(attributes & ATTR_HIDDEN)) continue;
        FindData rec;
        rec.attrib = attrib;
        host_time_to_dos(st.st_mtime, rec.date, rec.time);
        // Sizes above 4 GiB are clamped to UINT32_MAX; directories report 0.
        rec.size = S_ISREG(st.st_mode) ? static_cast<uint32_t>(std::min<uint64_t>(st.st_size, UINT32_MAX)) : 0;
        std::strcpy(rec.name, name);
        found.push_back(rec);
    }
    ::closedir(listing);
    // No slot is taken when nothing matches.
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
            // The new slot's index equals the old size, which `slot` already holds.
            listings_.emplace_back();
        } else {
            // With all 64 slots in use, the one with the smallest last_used is evicted.
            slot = 0;
            for (std::size_t i = 1; i < listings_.size(); ++i)
                if (listings_[i].last_used < listings_[slot].last_used) slot = i;
        }
    }
    Listing& l = listings_[slot];
    // A new generation makes a DTA that still points at this reused slot fail, instead of reading
    // another search's entries.
    l.generation = ++generations_;
    l.last_used = ++use_clock_;
    l.in_use = true;
    l.entries = std::move(found);
    // Reserved bytes 0–3 hold the slot, 4–7 the generation and 8–11 the next position, all in host
    // byte order.
    put32(dta_->reserved, static_cast<uint32_t>(slot));
    put32(dta_->reserved + 4, l.generation);
    put32(dta_->reserved + 8, 0);
    // The first match is returned at once, which leaves the stored position at 1.
    return fill_record(*dta_);
}

int HostDisk::find_next() {
    if (!dta_) return DOS_NO_MORE_FILES;
    return fill_record(*dta_);
}

// Checks the slot and generation from the record, copies the entry at the stored position, and
// moves the position on by one.
int HostDisk::fill_record(FindData& record) {
    const uint32_t slot = get32(record.reserved);
    const uint32_t generation = get32(record.reserved + 4);
    const uint32_t position = get32(record.reserved + 8);
    if (slot >= listings_.size()) return DOS_NO_MORE_FILES;
    Listing& l = listings_[slot];
    // The slot was evicted, or this search had already finished.
    if (!l.in_use || l.generation != generation) return DOS_NO_MORE_FILES;
    if (position >= l.entries.size()) {
        // Running past the end frees the slot, so later calls also return no more files.
        l.in_use = false;
        l.entries.clear();
        return DOS_NO_MORE_FILES;
    }
    const FindData& e = l.entries[position];
    record.attrib = e.attrib;
    record.time = e.time;
    record.date = e.date;
    record.size = e.size;
    std::memcpy(record.name, e.name, sizeof record.name);
    put32(record.reserved + 8, position + 1);
    // Marks the slot as recently used, so least-recently-used eviction spares it.
    l.last_used = ++use_clock_;
    return DOS_OK;
}

int HostDisk::get_attributes(const char* path, int& attributes) {
    HostPathInfo info;
    if (!resolve(path, info)) return DOS_PATH_NOT_FOUND;
    struct stat st;
    if (::stat(info.host.c_str(), &st) != 0) return dos_error(errno, info.host);
    const std::size_t slash = info.host.rfind('/');
    // Uses the last part of the host path as the name. A drive root passes "", so it is never
    // hidden. stat follows links.
    attributes = host_attributes(st.st_mode, info.relative.empty() ? "" : info.host.c_str() + slash + 1);
    return DOS_OK;
}

int HostDisk::set_attributes(const char* path, int attributes) {
    HostPathInfo info;
    if (!resolve(path, info)) return DOS_PATH_NOT_FOUND;
    struct stat st;
    if (::stat(info.host.c_str(), &st) != 0) return dos_error(errno, info.host);
    // Keeps the permission bits and changes only the owner write bit; all other attribute bits are
    // ignored.
    mode_t mode = st.st_mode & 07777;
    mode = (attributes & ATTR_READ_ONLY) ? (mode & ~S_IWUSR) : (mode | S_IWUSR);
    if (::chmod(info.host.c_str(), mode) != 0) return DOS_ACCESS_DENIED;
    return DOS_OK;
}

int HostDisk::delete_file(const char* path) {
    HostPathInfo info;
    if (!resolve(path, info)) return DOS_PATH_NOT_FOUND;
    struct stat st;
    if (::lstat(info.host.c_str(), &st) != 0) return dos_error(errno, info.host);
    // lstat means a link to a directory is not refused here, and unlink then removes the link
    // itself.
    if (S_ISDIR(st.st_mode)) return DOS_ACCESS_DENIED;
    if (::unlink(info.host.c_str()) != 0) return dos_error(errno, info.host);
    return DOS_OK;
}

// Opening a directory O_RDONLY succeeds on POSIX, so the fstat check refuses it after the open.
int HostDisk::open_host(const char* path, int flags, unsigned mode, int& handle) {
    HostPathInfo info;
    if (!resolve(path, info)) return DOS_PATH_NOT_FOUND;
    const int fd = ::open(info.host.c_str(), flags | O_CLOEXEC, mode);
    if (fd < 0) return errno == EISDIR ? DOS_ACCESS_DENIED : dos_error(errno, info.host);
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return DOS_ACCESS_DENIED;
    }
    handle = fd;
    return DOS_OK;
}

// Stores `reason` in error_reason_ and passes the code through unchanged.
int HostDisk::failed(int dos_error, const std::string& reason) {
    error_reason_ = reason;
    return dos_error;
}

// Creating opens O_RDWR and plain opening uses O_WRONLY. Truncation happens after the open,
// through ftruncate.
int HostDisk::open_for_writing(const char* path, bool create, bool truncate, unsigned mode, int& handle) {
    error_reason_.clear();
    HostPathInfo info;
    if (!resolve(path, info)) return DOS_PATH_NOT_FOUND;
    std::string reason;
    const int fd = open_regular_for_writing(info.host.c_str(), create ? O_RDWR : O_WRONLY, create, mode, reason);
    if (fd < 0) {
        const int err = errno;
        // A link, FIFO, device or directory in the name's place is refused, not missing.
        const bool refused = err == ELOOP || err == EINVAL || err == ENXIO || err == EISDIR;
        return failed(refused ? DOS_ACCESS_DENIED : dos_error(err, info.host), reason);
    }
    // The descriptor is closed on a failed truncate, so no handle is returned.
    if (truncate && ::ftruncate(fd, 0) != 0) {
        const int err = errno;
        ::close(fd);
        return failed(DOS_ACCESS_DENIED, std::strerror(err));
    }
    handle = fd;
    return DOS_OK;
}

int HostDisk::open(const char* path, int mode, int& handle) {
    static const int flags[] = {O_RDONLY, O_WRONLY, O_RDWR};
    // The low three bits give the access mode: 0 read, 1 write, 2 both. Higher bits are ignored.
    if ((mode & 7) > 2) return DOS_INVALID_ACCESS;
    // What kav writes goes only into a regular file, never through a link and
    // never waiting on a FIFO or device.
    if ((mode & 7) != 0) return open_for_writing(path, false, false, 0, handle);
    return open_host(path, flags[mode & 7], 0, handle);
}

int HostDisk::create(const char* path, int attributes, int& handle) {
    // Only the read-only attribute changes the mode (0444). An existing file is truncated.
    const unsigned mode = (attributes & ATTR_READ_ONLY) ? 0444 : 0666;
    return open_for_writing(path, true, true, mode, handle);
}

// `path` names a directory. Up to 4096 names "KAV" plus five hex digits are tried, from a value
// mixed from the pid and unique_counter_ and kept to 20 bits. O_EXCL makes an existing name a
// retry. On success the name is appended to `path`, for example "C:\TMP" becomes
// "C:\TMP/KAV0A1B2".
int HostDisk::create_unique(std::string& path, int attributes, int& handle) {
    HostPathInfo info;
    if (!resolve(path.c_str(), info)) return DOS_PATH_NOT_FOUND;
    const unsigned mode = (attributes & ATTR_READ_ONLY) ? 0444 : 0666;
    for (int attempt = 0; attempt < 4096; ++attempt) {
        const uint32_t n = (static_cast<uint32_t>(::getpid()) * 2654435761u + unique_counter_++) & 0xFFFFF;
        char name[16];
        std::snprintf(name, sizeof name, "KAV%05X", static_cast<unsigned>(n));
        const std::string host = DriveMap::join(info.host == "/" ? "/" : info.host, name);
        const int fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            if (!path.empty() && path.back() != '/' && path.back() != '\\' && path.back() != ':') path += '/';
            path += name;
            handle = fd;
            return DOS_OK;
        }
        // Any error other than an existing name ends the attempts.
        if (errno != EEXIST) return dos_error(errno, host);
    }
    // All 4096 attempts hit existing names.
    return DOS_ACCESS_DENIED;
}

// Loops until `count` bytes are read or end of file, retrying on EINTR. On an error, `done` still
// holds the bytes read before it.
int HostDisk::read(int handle, void* buffer, std::size_t count, std::size_t& done) {
    done = 0;
    while (done < count) {
        const ssize_t n = ::read(handle, static_cast<char*>(buffer) + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return transfer_error(handle, errno);
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
        // A terminal gives back one line per read, so the loop stops after the first chunk.
        if (::isatty(handle)) break;  // a device gives one line at a time
    }
    return DOS_OK;
}

int HostDisk::write(int handle, const void* buffer, std::size_t count, std::size_t& done) {
    error_reason_.clear();
    done = 0;
    while (done < count) {
        const ssize_t n = ::write(handle, static_cast<const char*>(buffer) + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            return failed(transfer_error(handle, err), std::strerror(err));
        }
        done += static_cast<std::size_t>(n);
    }
    return DOS_OK;
}

int HostDisk::seek(int handle, int64_t offset, int whence, int64_t& position) {
    // whence 0, 1 and 2 map to SEEK_SET, SEEK_CUR and SEEK_END.
    static const int how[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (whence < 0 || whence > 2) return DOS_INVALID_FUNCTION;
    error_reason_.clear();
    const off_t at = ::lseek(handle, static_cast<off_t>(offset), how[whence]);
    // A seek before the start of the file fails with EINVAL, which is reported as access denied.
    if (at < 0) return failed(errno == EBADF ? DOS_INVALID_HANDLE : DOS_ACCESS_DENIED, std::strerror(errno));
    position = at;
    return DOS_OK;
}

int HostDisk::close(int handle) {
    // Only EBADF is reported; other close errors still return DOS_OK.
    if (::close(handle) != 0 && errno == EBADF) return DOS_INVALID_HANDLE;
    return DOS_OK;
}

int HostDisk::duplicate(int handle, int& copy) {
    // Takes the lowest free descriptor and sets close-on-exec on it.
    const int fd = ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return errno == EBADF ? DOS_INVALID_HANDLE : DOS_TOO_MANY_OPEN_FILES;
    copy = fd;
    return DOS_OK;
}

int HostDisk::force_duplicate(int handle, int target) {
    // dup2 closes `target` first if it is open; any failure is reported as an invalid handle.
    if (::dup2(handle, target) < 0) return DOS_INVALID_HANDLE;
    return DOS_OK;
}

int HostDisk::device_info(int handle, int& info) {
    struct stat st;
    if (::fstat(handle, &st) != 0) return DOS_INVALID_HANDLE;
    if (S_ISCHR(st.st_mode)) {
        // A character device gets 0x80, plus 0x01 for handle 0 and 0x02 for handle 1. Any other
        // handle reports the current drive number in the low six bits, not the file's own drive.
        info = 0x80 | (handle == 0 ? 0x01 : 0) | (handle == 1 ? 0x02 : 0);
    } else {
        info = current_ & 0x3F;
    }
    return DOS_OK;
}

// Here 1 means A. Errors come back as negative DOS codes; a cdrom drive returns 0 and every other
// kind returns 1.
int HostDisk::is_removable(int drive_number) {
    const HostDrive* d = drive_number >= 1 && drive_number <= 26
                             ? map_.drive(static_cast<char>('A' + drive_number - 1))
                             : nullptr;
    if (!d) return -DOS_INVALID_DRIVE;
    if (d->kind == DriveKind::network) return -DOS_INVALID_FUNCTION;  // redirected drives refuse
    return d->kind == DriveKind::cdrom ? 0 : 1;
}

int HostDisk::device_attributes(int drive_number, uint16_t& attributes) {
    const HostDrive* d = drive_number >= 1 && drive_number <= 26
                             ? map_.drive(static_cast<char>('A' + drive_number - 1))
                             : nullptr;
    if (!d) return DOS_INVALID_DRIVE;
    switch (d->kind) {
        case DriveKind::network:
        case DriveKind::cdrom: attributes = 0x1000; break;
        case DriveKind::substituted: attributes = 0x8000; break;
        case DriveKind::local: attributes = 0; break;
    }
    return DOS_OK;
}

// Here 0 means A, unlike the 1-based numbers above. `signature` is set whatever the drive, and
// `answer` is 1 only for a mapped cdrom drive.
void HostDisk::cdrom_drive_check(int drive, uint16_t& answer, uint16_t& signature) {
    signature = 0xADAD;
    const HostDrive* d = drive >= 0 && drive < 26 ? map_.drive(static_cast<char>('A' + drive)) : nullptr;
    answer = d && d->kind == DriveKind::cdrom ? 1 : 0;
}

}  // namespace kav
