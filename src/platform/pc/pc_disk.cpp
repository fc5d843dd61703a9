/*
 * Simulates a DOS disk for tests: up to 26 drives, each an in-memory tree of PcNode directories
 * and files. Path calls go through locate, which splits a path into drive, directory and last
 * component, and often then through resolve_node or resolve_dir before the operation runs. Handle
 * calls go from the current job file table to a shared system file table entry and then to the
 * file's shared body. A find search keeps its state in the caller's find record. Free space is
 * charged and returned on every size change, and tests can inject failures per path and build or
 * inspect trees directly.
 */
#include "platform/pc/pc_disk.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kav {

namespace {

// Marks a job file table slot with no open file; new_handle looks for it and close writes it back.
constexpr uint8_t kFreeHandle = 0xFF;

bool is_sep(char c) { return c == '\\' || c == '/'; }

// Converts only ASCII letters to upper case; every other byte passes through unchanged.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper(std::string s) {
    for (char& c : s) c = upper(c);
    return s;
}

// Characters DOS refuses in a name (wildcards are handled by the caller).
bool valid_name_char(char c) {
    // The cast keeps bytes above 0x7F from turning negative. The control-character test runs
    // first, so a NUL byte is refused before strchr could match the string's own terminator.
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20) return false;
    return std::strchr("\"*+,./:;<=>?[\\]|", c) == nullptr;
}

bool has_wildcard(const std::string& s) { return s.find_first_of("?*") != std::string::npos; }

// Drops trailing blanks from each half and adds the dot only when an extension remains: "FOO
// TXT" gives "FOO.TXT" and "README     " gives "README".
std::string fcb_to_name(const char fcb[11]) {
    std::string name(fcb, 8), ext(fcb + 8, 3);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    return ext.empty() ? name : name + "." + ext;
}

// The stored form of a name given by a caller, or "" when DOS would refuse it.
std::string normal_name(const std::string& given) {
    // Going through the padded form folds case and cuts over-long parts, so "readme.text" is
    // stored as "README.TEX". Dot names give "" and callers handle them on their own.
    char fcb[11];
    if (given == "." || given == ".." || !dos_name_fcb(given, fcb, false)) return {};
    return fcb_to_name(fcb);
}

bool dot_name(const std::string& s) { return s == "." || s == ".."; }

void put16(uint8_t* p, uint16_t v) { p[0] = v & 0xFF; p[1] = v >> 8; }
// Both helpers are little-endian. get32 builds from the high byte down, so bytes 78 56 34 12 read
// as 0x12345678.
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void put32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = (v >> (8 * i)) & 0xFF; }
uint32_t get32(const uint8_t* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// The find record's reserved bytes: the search as DOS keeps it there.
enum : int {
    // find_first zeroes the whole reserved area, so a search that failed there reads as none
    // running.
    R_DRIVE = 0,     // drive + 1; 0 = no search running
    R_PATTERN = 1,   // 11 characters
    R_ATTR = 12,
    R_INDEX = 13,    // next entry, 16 bits
    // Looked up in dirs_by_id_ rather than stored as a pointer, so a directory removed mid-search
    // ends the search instead of being read after it is freed.
    R_DIR = 15,      // the directory's key, 32 bits
};

const char* device_name(const std::string& last) {
    // Only the part before the first dot is compared, so "con.txt" names the console too. The
    // literal is returned so callers can test its first letter.
    std::string base = upper(last.substr(0, last.find('.')));
    for (const char* dev : {"CON", "AUX", "PRN", "NUL"})
        if (base == dev) return dev;
    return nullptr;
}

}  // namespace

bool dos_name_fcb(const std::string& name, char out[11], bool pattern) {
    std::memset(out, ' ', 11);
    if (name == "." || name == "..") {
        // The dot names bypass validation, because valid_name_char refuses '.'.
        std::memcpy(out, name.data(), name.size());
        return true;
    }
    std::size_t i = 0;
    int pos = 0;
    while (i < name.size() && name[i] != '.') {
        char c = upper(name[i]);
        if (pattern && c == '*') {
            while (pos < 8) out[pos++] = '?';
        } else {
            if (!(pattern && c == '?') && !valid_name_char(c)) return false;
            if (pos < 8) out[pos++] = c;
        }
        ++i;
    }
    // Nothing came before a dot, as in ".TXT" or an empty name.
    if (i == 0) return false;
    if (i < name.size()) {
        ++i;  // the dot
        // The extension always starts at byte 8 whatever the base's length. A second dot later
        // fails valid_name_char.
        pos = 8;
        for (; i < name.size(); ++i) {
            char c = upper(name[i]);
            if (pattern && c == '*') {
                while (pos < 11) out[pos++] = '?';
            } else {
                if (!(pattern && c == '?') && !valid_name_char(c)) return false;
                if (pos < 11) out[pos++] = c;
            }
        }
    }
    return true;
}

bool dos_fcb_match(const char pattern[11], const char name[11]) {
    // A '?' matches any byte, blank included, so the pattern from "A*" matches the name "A" as
    // well as "ABC".
    for (int i = 0; i < 11; ++i)
        if (pattern[i] != '?' && pattern[i] != name[i]) return false;
    return true;
}

PcNode::~PcNode() {
    // A body can outlive its node through an open entry's shared pointer. Clearing owner here
    // stops release_sft from stamping a destroyed node.
    if (body && body->owner == this) body->owner = nullptr;
}

PcDisk::PcDisk() {
    // Every slot starts free before the five standard handles are filled in below.
    std::memset(own_jft_, kFreeHandle, sizeof own_jft_);
    sft_.resize(20);
    // Standard input alone, console output and error share one entry, then the
    // auxiliary device and the printer, as DOS opens them for the first program.
    sft_[0].kind = Open::Stdin;
    sft_[0].refs = 1;
    sft_[1].kind = Open::Con;
    sft_[1].refs = 2;
    sft_[2].kind = Open::Aux;
    sft_[2].refs = 1;
    sft_[3].kind = Open::Prn;
    sft_[3].refs = 1;
    // Handles 0 to 4 map to entries 0, 1, 1, 2 and 3. That is why entry 1 starts with two
    // references.
    const uint8_t first[5] = {0, 1, 1, 2, 3};
    std::memcpy(own_jft_, first, 5);
}

PcDisk::~PcDisk() = default;

// ---------------------------------------------------------------------------
// drives

PcDisk::Drive* PcDisk::drive_at(int index) {
    // Both an out-of-range index and an absent drive give null, so each caller's null test covers
    // both.
    if (index < 0 || index >= 26 || drives_[index].kind == PcDriveKind::Absent) return nullptr;
    return &drives_[index];
}

const PcDisk::Drive* PcDisk::drive_at(int index) const {
    if (index < 0 || index >= 26 || drives_[index].kind == PcDriveKind::Absent) return nullptr;
    return &drives_[index];
}

int PcDisk::last_drive() const {
    // An explicit setting wins. Otherwise the count is the highest present drive letter but never
    // below five: with only A and C present, highest is 3 and the result is 5.
    if (last_drive_ > 0) return last_drive_;
    int highest = 0;
    for (int i = 0; i < 26; ++i)
        if (drives_[i].kind != PcDriveKind::Absent) highest = i + 1;
    return std::max(5, highest);
}

int PcDisk::critical() {
    // Both branches return the fail result. Ignore mode leaves a pending flag for
    // take_critical_error; the other mode counts the simulated question.
    if (ignore_critical_) {
        critical_pending_ = true;
        ++ignored_;
    } else {
        // DOS would put its Abort, Retry, Fail question to the user here; the
        // simulated user answers Fail.
        ++asked_user_;
    }
    return DOS_FAIL_ON_INT24;
}

int PcDisk::current_drive() { return current_; }

int PcDisk::select_drive(int drive) {
    int count = last_drive();
    // The drive count comes back whether or not the switch happened. An absent or out-of-range
    // drive leaves current_ as it was.
    if (drive >= 0 && drive < count && drive_at(drive)) current_ = drive;
    return count;
}

int PcDisk::get_current_dir(int drive, std::string& out) {
    // Drive 0 means the default drive and 1 means A, unlike the zero-based indexes used
    // internally.
    int index = drive == 0 ? current_ : drive - 1;
    Drive* d = drive_at(index);
    if (!d) return DOS_INVALID_DRIVE;
    if (!d->media) return critical();
    // node_path gives the path without drive or leading backslash, so the root yields "".
    out = node_path(d->cwd);
    return DOS_OK;
}

void PcDisk::set_drive(char letter, PcDriveKind kind, bool media) {
    // A letter outside A to Z is ignored.
    int i = upper(letter) - 'A';
    if (i < 0 || i >= 26) return;
    Drive& d = drives_[i];
    if (kind == PcDriveKind::Absent) {
        // Making a drive absent drops its whole tree. Each directory's id leaves dirs_by_id_
        // first, so find records pointing into it end cleanly. Setting a kind on a drive that
        // already has a tree keeps that tree.
        std::function<void(PcNode*)> forget = [&](PcNode* n) {
            if (!n) return;
            dirs_by_id_.erase(n->id);
            for (auto& s : n->slots) forget(s.get());
        };
        forget(d.root.get());
        d.root.reset();
        d.cwd = nullptr;
    } else if (!d.root) {
        // A new drive starts with an empty root that is also its current directory.
        d.root = new_dir("", nullptr);
        d.cwd = d.root.get();
    }
    d.kind = kind;
    d.media = media;
}

void PcDisk::set_write_protected(char letter, bool on) {
    int i = upper(letter) - 'A';
    if (i >= 0 && i < 26) drives_[i].write_protected = on;
}

void PcDisk::set_media(char letter, bool present) {
    int i = upper(letter) - 'A';
    if (i >= 0 && i < 26) drives_[i].media = present;
}

PcDriveKind PcDisk::drive_kind(char letter) const {
    int i = upper(letter) - 'A';
    return (i >= 0 && i < 26) ? drives_[i].kind : PcDriveKind::Absent;
}

void PcDisk::set_free_space(char letter, uint64_t bytes) {
    int i = upper(letter) - 'A';
    if (i >= 0 && i < 26) drives_[i].free = bytes;
}

uint64_t PcDisk::free_space(char letter) const {
    int i = upper(letter) - 'A';
    // Letters outside A to Z report no free space.
    return (i >= 0 && i < 26) ? drives_[i].free : 0;
}

int PcDisk::is_removable(int drive_number) {
    // Answers 0 for removable and 1 for fixed or substituted drives. Errors come back negated, so
    // callers tell them apart by sign.
    const Drive* d = drive_at(drive_number == 0 ? current_ : drive_number - 1);
    if (!d) return -DOS_INVALID_DRIVE;
    switch (d->kind) {
    case PcDriveKind::Removable: return 0;
    case PcDriveKind::Fixed:
    case PcDriveKind::Substituted: return 1;
    default: return -DOS_INVALID_FUNCTION;  // redirected drives do not answer
    }
}

int PcDisk::device_attributes(int drive_number, uint16_t& attributes) {
    const Drive* d = drive_at(drive_number == 0 ? current_ : drive_number - 1);
    if (!d) return DOS_INVALID_DRIVE;
    // Each drive kind gets one fixed attribute word. Any kind not listed falls to the last word.
    switch (d->kind) {
    case PcDriveKind::Removable: attributes = 0x0842; break;
    case PcDriveKind::Fixed: attributes = 0x0042; break;
    case PcDriveKind::Substituted: attributes = 0x8000; break;
    default: attributes = 0x1000; break;  // network, and the CD-ROM extension's drives
    }
    return DOS_OK;
}

void PcDisk::cdrom_drive_check(int drive, uint16_t& answer, uint16_t& signature) {
    // A cdrom_extension_ of 1 forces the extension present, a negative value infers it from any
    // CD-ROM drive, and any other value means absent.
    bool installed = cdrom_extension_ == 1;
    if (cdrom_extension_ < 0)
        installed = std::any_of(std::begin(drives_), std::end(drives_),
                                [](const Drive& d) { return d.kind == PcDriveKind::CdRom; });
    if (!installed) {
        // signature is left untouched on this path.
        answer = 0x150B;  // nobody answers: the words come back as they went in
        return;
    }
    signature = 0xADAD;
    // drive here is a zero-based index (0 is A), unlike the one-based drive numbers of the other
    // calls.
    answer = (drive >= 0 && drive < 26 && drives_[drive].kind == PcDriveKind::CdRom) ? 0xFFFF : 0;
}

void PcDisk::set_critical_error_ignore(bool ignore) { ignore_critical_ = ignore; }

bool PcDisk::take_critical_error() {
    // Reads and clears the flag, so a second call returns false until another ignored error.
    bool was = critical_pending_;
    critical_pending_ = false;
    return was;
}

// ---------------------------------------------------------------------------
// tree

std::unique_ptr<PcNode> PcDisk::new_dir(const std::string& name, PcNode* parent) {
    // Ids come from a counter that is only ever incremented here. The directory is registered
    // before the caller attaches it to a parent.
    auto n = std::make_unique<PcNode>();
    n->name = name;
    n->attrib = ATTR_DIRECTORY;
    n->parent = parent;
    n->id = next_id_++;
    stamp(n->date, n->time);
    dirs_by_id_[n->id] = n.get();
    return n;
}

PcNode* PcDisk::child(PcNode* dir, const std::string& name) const {
    // Empty slots of deleted entries and volume labels are skipped, so a label never matches or
    // hides a file name.
    for (auto& s : dir->slots)
        if (s && !(s->attrib & ATTR_VOLUME) && s->name == name) return s.get();
    return nullptr;
}

PcNode* PcDisk::add_child(PcNode* dir, std::unique_ptr<PcNode> node) {
    node->parent = dir;
    PcNode* raw = node.get();
    // The first empty slot is reused before the list grows, which decides where a new entry
    // appears in find order.
    for (auto& s : dir->slots)
        if (!s) {
            s = std::move(node);
            return raw;
        }
    dir->slots.push_back(std::move(node));
    return raw;
}

void PcDisk::unlink_child(PcNode* node) {
    PcNode* dir = node->parent;
    // Ids are dropped before the node is destroyed so searches into it stop. Other entries keep
    // their slot positions, so running searches' indexes stay valid.
    if (node->is_dir()) dirs_by_id_.erase(node->id);
    for (auto& s : dir->slots)
        if (s.get() == node) {
            s.reset();
            break;
        }
    // Trailing free slots are forgotten, as a directory's end marker moves back.
    while (!dir->slots.empty() && !dir->slots.back()) dir->slots.pop_back();
}

std::string PcDisk::node_path(const PcNode* node) {
    std::string path;
    // Walks up to the root, whose name is empty, without including it: a node at C:\DOS\UTIL gives
    // "DOS\UTIL".
    for (const PcNode* n = node; n && n->parent; n = n->parent)
        path = path.empty() ? n->name : n->name + "\\" + path;
    return path;
}

std::string PcDisk::full_path(int drive, const PcNode* node) const {
    // The root yields "C:\", the same text key keeps for a root, so fault lookups match at every
    // level.
    return std::string(1, static_cast<char>('A' + drive)) + ":\\" + node_path(node);
}

bool PcDisk::is_any_cwd(const PcNode* node) const {
    // Checks every present drive, not only the current one, so remove_dir refuses a directory that
    // any drive stands in.
    for (const Drive& d : drives_)
        if (d.kind != PcDriveKind::Absent && d.cwd == node) return true;
    return false;
}

void PcDisk::stamp(uint16_t& date, uint16_t& time) const {
    if (stamp_) {
        stamp_(date, time);
    } else {
        // The date word packs years since 1980 shifted by 9, the month by 5, and the day, so this
        // is 0x0021.
        date = (0 << 9) | (1 << 5) | 1;  // 1 January 1980
        time = 0;
    }
}

std::string PcDisk::key(const std::string& path) {
    // Normalises a test's spelling: "c:/dos/" becomes "C:\DOS", and trimming stops at three
    // characters so "C:\" keeps its backslash.
    std::string k = upper(path);
    std::replace(k.begin(), k.end(), '/', '\\');
    while (k.size() > 3 && k.back() == '\\') k.pop_back();
    return k;
}

int PcDisk::fault(const std::map<std::string, int>& table, int drive, const PcNode* node) const {
    // Gives 0 when no failure is registered for the node's full path, so callers can return any
    // non-zero result directly.
    if (table.empty()) return 0;
    auto it = table.find(full_path(drive, node));
    return it == table.end() ? 0 : it->second;
}

// Takes a path apart: its drive, the directory its last separator leads to, and
// its final component. Errors: 3 for a missing drive or directory, 83 after a
// critical error.
int PcDisk::locate(const char* path, Where& where) {
    // The loop puts each separator-terminated piece into parts and leaves the text after the last
    // separator in part. For "C:\DOS\UTIL\X.COM" it walks DOS and UTIL and returns X.COM. A
    // doubled separator makes an empty step, which normal_name refuses.
    std::string p = path ? path : "";
    std::size_t i = 0;
    int drive = current_;
    if (p.size() >= 2 && p[1] == ':') {
        drive = upper(p[0]) - 'A';
        i = 2;
    }
    Drive* d = drive_at(drive);
    if (!d) return DOS_PATH_NOT_FOUND;
    if (!d->media) return critical();
    PcNode* dir = d->cwd;
    // A separator right after the drive starts at the root; otherwise the walk starts in that
    // drive's current directory.
    if (i < p.size() && is_sep(p[i])) {
        dir = d->root.get();
        ++i;
    }
    std::vector<std::string> parts;
    std::string part;
    for (; i < p.size(); ++i) {
        if (is_sep(p[i])) {
            parts.push_back(part);
            part.clear();
        } else {
            part += p[i];
        }
    }
    for (const std::string& step : parts) {
        if (step == ".") continue;
        if (step == "..") {
            // ".." at the root is an error, not a step that stays in place.
            if (!dir->parent) return DOS_PATH_NOT_FOUND;
            dir = dir->parent;
            continue;
        }
        std::string name = normal_name(step);
        if (name.empty()) return DOS_PATH_NOT_FOUND;
        PcNode* next = child(dir, name);
        if (!next || !next->is_dir()) return DOS_PATH_NOT_FOUND;
        dir = next;
    }
    where.drive = drive;
    where.dir = dir;
    where.last = upper(part);
    return DOS_OK;
}

// The entry a path names. "." , ".." and an empty final component name the
// directory itself (`named` false). Errors: 2 no such entry, 3, 83.
int PcDisk::resolve_node(const char* path, PcNode*& node, int& drive, bool allow_root) {
    Where w;
    if (int e = locate(path, w)) return e;
    drive = w.drive;
    // "C:\DOS\" and "C:\DOS\." both name DOS itself. A found child returns early, so allow_root
    // only affects these directory forms.
    if (w.last.empty() || w.last == ".") {
        node = w.dir;
    } else if (w.last == "..") {
        if (!w.dir->parent) return DOS_PATH_NOT_FOUND;
        node = w.dir->parent;
    } else {
        std::string name = normal_name(w.last);
        if (name.empty()) return DOS_FILE_NOT_FOUND;
        node = child(w.dir, name);
        if (!node) return DOS_FILE_NOT_FOUND;
        return DOS_OK;
    }
    // With allow_root false, "C:\" gives file not found; get_attributes relies on this.
    if (!allow_root && !node->parent) return DOS_FILE_NOT_FOUND;
    return DOS_OK;
}

// ---------------------------------------------------------------------------
// directories

// A path that must name a directory (a drive's root included): 0, the
// critical-error result, or path not found.
int PcDisk::resolve_dir(const char* path, PcNode*& node, int& drive) {
    int e = resolve_node(path, node, drive, true);
    // The critical-error result passes through unchanged. A missing entry and an entry that is a
    // file both become path not found.
    if (e == DOS_FAIL_ON_INT24) return e;
    if (e || !node->is_dir()) return DOS_PATH_NOT_FOUND;
    return DOS_OK;
}

int PcDisk::change_dir(const char* path) {
    PcNode* node = nullptr;
    int drive = 0;
    if (int e = resolve_dir(path, node, drive)) return e;
    // The current directory must fit the drive's 64-character directory text.
    if (node_path(node).size() + 1 > kDirLimit) return DOS_PATH_NOT_FOUND;
    drives_[drive].cwd = node;
    return DOS_OK;
}

int PcDisk::make_dir(const char* path) {
    Where w;
    if (int e = locate(path, w)) return e;
    // Creating "." or ".." is access denied rather than path not found.
    if (dot_name(w.last)) return DOS_ACCESS_DENIED;
    std::string name = normal_name(w.last);
    if (name.empty()) return DOS_PATH_NOT_FOUND;
    if (child(w.dir, name)) return DOS_ACCESS_DENIED;
    std::string parent = node_path(w.dir);
    // Leading backslash, parent text, a separator unless the parent is the root, then the name:
    // parent "DOS" and name "NEW" give 1+3+1+3 = 8.
    std::size_t length = 1 + parent.size() + (parent.empty() ? 0 : 1) + name.size();
    if (length > kDirLimit) return DOS_PATH_NOT_FOUND;
    // Write protection is tested after every name check, so a bad name on a protected disk reports
    // the name error.
    if (write_protected(w.drive)) return critical();
    add_child(w.dir, new_dir(name, w.dir));
    return DOS_OK;
}

int PcDisk::remove_dir(const char* path) {
    PcNode* node = nullptr;
    int drive = 0;
    if (int e = resolve_dir(path, node, drive)) return e;
    // The injected failure comes before every other check, so it wins even for a current
    // directory.
    if (int f = fault(fail_remove_, drive, node)) return f;
    if (is_any_cwd(node)) return DOS_CURRENT_DIRECTORY;
    if (!node->parent) return DOS_ACCESS_DENIED;
    // Any occupied slot counts, a volume label included; emptied slots do not.
    for (auto& s : node->slots)
        if (s) return DOS_ACCESS_DENIED;
    if (write_protected(drive)) return critical();
    unlink_child(node);
    return DOS_OK;
}

// ---------------------------------------------------------------------------
// find first / find next

void PcDisk::set_transfer_area(FindData* record) { area_ = record ? record : &own_area_; }

FindData* PcDisk::transfer_area() { return area_; }

int PcDisk::find_first(const char* path, int attributes) {
    FindData& rec = *area_;
    // Cleared before anything can fail, so after a failed find_first, find_next answers no more
    // files.
    std::memset(rec.reserved, 0, sizeof rec.reserved);
    Where w;
    if (int e = locate(path, w)) return e;
    // A path ending in a separator, such as "C:\DOS\", has nothing to match.
    if (w.last.empty()) return DOS_PATH_NOT_FOUND;
    char pattern[11];
    if (!dos_name_fcb(w.last, pattern, true)) return DOS_PATH_NOT_FOUND;
    if (int f = fault(fail_find_, w.drive, w.dir)) return f;
    rec.reserved[R_DRIVE] = static_cast<uint8_t>(w.drive + 1);
    std::memcpy(rec.reserved + R_PATTERN, pattern, 11);
    rec.reserved[R_ATTR] = static_cast<uint8_t>(attributes);
    put16(rec.reserved + R_INDEX, 0);
    put32(rec.reserved + R_DIR, w.dir->id);
    int r = find_entry(rec);
    // A plain name that matches nothing reports file not found; a pattern with no match reports no
    // more files.
    if (r == DOS_NO_MORE_FILES && !has_wildcard(w.last)) return DOS_FILE_NOT_FOUND;
    return r;
}

int PcDisk::find_next() {
    FindData& rec = *area_;
    if (rec.reserved[R_DRIVE] == 0) return DOS_NO_MORE_FILES;
    return find_entry(rec);
}

int PcDisk::find_entry(FindData& rec) {
    // Indexes count "." and ".." first in subdirectories only, so in a subdirectory slot 0 is
    // index 2. The index saved after each match makes find_next resume just past it.
    auto it = dirs_by_id_.find(get32(rec.reserved + R_DIR));
    if (it == dirs_by_id_.end()) return DOS_NO_MORE_FILES;  // the directory is gone
    const Drive* d = drive_at(rec.reserved[R_DRIVE] - 1);
    if (!d) return DOS_NO_MORE_FILES;
    // The media test runs on every call, so removing the disk mid-search gives a critical error.
    if (!d->media) return critical();
    const PcNode* dir = it->second;
    const char* pattern = reinterpret_cast<const char*>(rec.reserved + R_PATTERN);
    const int want = rec.reserved[R_ATTR];
    const std::size_t dots = dir->parent ? 2 : 0;
    std::size_t index = get16(rec.reserved + R_INDEX);
    while (index < dir->slots.size() + dots) {
        std::string name;
        uint8_t attrib;
        // The dot entries report the directory's own date and time.
        uint16_t date = dir->date, time = dir->time;
        uint32_t size = 0;
        if (index < dots) {
            name = index == 0 ? "." : "..";
            attrib = ATTR_DIRECTORY;
        } else {
            const PcNode* e = dir->slots[index - dots].get();
            if (!e) {
                ++index;
                continue;
            }
            name = e->name;
            attrib = e->attrib;
            date = e->date;
            time = e->time;
            if (e->body) size = static_cast<uint32_t>(e->body->bytes.size());
        }
        ++index;
        // Ordinary files always; hidden, system and directory entries only when
        // asked for; the volume label only when it alone is asked for.
        if (want == ATTR_VOLUME) {
            if (!(attrib & ATTR_VOLUME)) continue;
        } else {
            if (attrib & ATTR_VOLUME) continue;
            // With want equal to ATTR_HIDDEN, a hidden file is reported but a hidden directory is
            // not, because the directory bit was not asked for.
            if (attrib & (ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY) & ~want) continue;
        }
        char fcb[11];
        // Dot entries pass dos_name_fcb literally, so "*.*", all '?', matches them.
        if (!dos_name_fcb(name, fcb, true) || !dos_fcb_match(pattern, fcb)) continue;
        put16(rec.reserved + R_INDEX, static_cast<uint16_t>(index));
        rec.attrib = attrib;
        rec.time = time;
        rec.date = date;
        rec.size = size;
        std::memset(rec.name, 0, 13);
        // At most 12 bytes are copied into a zeroed 13-byte field, so the name always ends with a
        // zero.
        std::memcpy(rec.name, name.data(), std::min<std::size_t>(name.size(), 12));
        return DOS_OK;
    }
    // The index is parked at the end, capped to 16 bits.
    put16(rec.reserved + R_INDEX, static_cast<uint16_t>(std::min<std::size_t>(index, 0xFFFF)));
    return DOS_NO_MORE_FILES;
}

// ---------------------------------------------------------------------------
// attributes, delete

int PcDisk::get_attributes(const char* path, int& attributes) {
    PcNode* node = nullptr;
    int drive = 0;
    // Refuses the root; "." inside a subdirectory names that directory.
    if (int e = resolve_node(path, node, drive, false)) return e;
    attributes = node->attrib;
    return DOS_OK;
}

int PcDisk::set_attributes(const char* path, int attributes) {
    Where w;
    if (int e = locate(path, w)) return e;
    // An empty or dot final name is access denied here, not file not found.
    if (w.last.empty() || dot_name(w.last)) return DOS_ACCESS_DENIED;
    std::string name = normal_name(w.last);
    if (name.empty()) return DOS_FILE_NOT_FOUND;
    PcNode* node = child(w.dir, name);
    if (!node) return DOS_FILE_NOT_FOUND;
    // The volume and directory bits are not the caller's to change.
    if ((attributes & ATTR_VOLUME) || ((attributes & ATTR_DIRECTORY) && !node->is_dir()))
        return DOS_ACCESS_DENIED;
    if (write_protected(w.drive)) return critical();
    // Only read-only, hidden, system and archive come from the caller, and the directory bit is
    // the node's own. A directory bit passed for a directory is therefore simply ignored.
    node->attrib = static_cast<uint8_t>((attributes & (ATTR_READ_ONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_ARCHIVE)) |
                                        (node->attrib & ATTR_DIRECTORY));
    return DOS_OK;
}

int PcDisk::delete_file(const char* path) {
    Where w;
    if (int e = locate(path, w)) return e;
    if (w.last.empty() || dot_name(w.last)) return DOS_ACCESS_DENIED;
    std::string name = normal_name(w.last);
    if (name.empty()) return DOS_FILE_NOT_FOUND;
    PcNode* node = child(w.dir, name);
    if (!node) return DOS_FILE_NOT_FOUND;
    if (node->is_dir()) return DOS_ACCESS_DENIED;
    // The injected failure comes before the read-only test, and write protection is checked last.
    if (int f = fault(fail_delete_, w.drive, node)) return f;
    if (node->attrib & ATTR_READ_ONLY) return DOS_ACCESS_DENIED;
    if (write_protected(w.drive)) return critical();
    // The length goes back to the drive's free space. A handle still open on the file keeps the
    // body alive after the node is gone.
    if (node->body) drives_[w.drive].free += node->body->bytes.size();
    unlink_child(node);
    return DOS_OK;
}

// ---------------------------------------------------------------------------
// handles

int PcDisk::sft_of(int handle, SftEntry*& entry) {
    // Resolves through whichever table jft_ currently points at. The handle must be in range, its
    // slot used, the index inside the table and the entry referenced.
    if (handle < 0 || handle >= jft_size_) return DOS_INVALID_HANDLE;
    uint8_t index = jft_[handle];
    if (index == kFreeHandle || index >= sft_.size() || sft_[index].refs == 0) return DOS_INVALID_HANDLE;
    entry = &sft_[index];
    return DOS_OK;
}

int PcDisk::alloc_sft() {
    // The lowest unreferenced entry, or -1 when all are in use.
    for (std::size_t i = 0; i < sft_.size(); ++i)
        if (sft_[i].refs == 0) return static_cast<int>(i);
    return -1;
}

int PcDisk::new_handle(int sft_index, int& handle) {
    // The lowest free handle number is taken. References are left for the caller to add.
    for (int h = 0; h < jft_size_; ++h)
        if (jft_[h] == kFreeHandle) {
            jft_[h] = static_cast<uint8_t>(sft_index);
            handle = h;
            return DOS_OK;
        }
    return DOS_TOO_MANY_OPEN_FILES;
}

void PcDisk::release_sft(int index) {
    SftEntry& e = sft_[index];
    // Other handles sharing the entry keep it alive. The last close stamps a written file's node
    // only if the node still exists, then resets the entry.
    if (--e.refs > 0) return;
    if (e.kind == Open::File && e.written && e.body && e.body->owner) {
        // Closing a written file stamps it and marks it for backup.
        stamp(e.body->owner->date, e.body->owner->time);
        e.body->owner->attrib |= ATTR_ARCHIVE;
    }
    e = SftEntry{};
}

void PcDisk::set_system_files(int count) {
    // Growing is immediate. Shrinking drops only unused entries from the end and stops at
    // max(count, 4): with 20 entries, count 8 and entry 12 in use, 13 remain.
    if (count > static_cast<int>(sft_.size())) sft_.resize(count);
    while (static_cast<int>(sft_.size()) > std::max(count, 4) && sft_.back().refs == 0) sft_.pop_back();
}

void PcDisk::set_handle_table(uint8_t* table, int count) {
    // The caller's table is used in place, not copied, so handle changes land in its memory. At
    // most 255 handles are used, and a null table or non-positive count returns to the disk's own
    // 20 slots.
    if (table && count > 0) {
        jft_ = table;
        jft_size_ = std::min(count, 255);
    } else {
        jft_ = own_jft_;
        jft_size_ = 20;
    }
}

void PcDisk::set_console(std::function<void(char)> out, std::function<int()> in_byte,
                         std::function<bool()> in_is_device) {
    // Any hook may be empty: reads then stop, writes are dropped, and standard input counts as a
    // device.
    con_out_ = std::move(out);
    con_in_ = std::move(in_byte);
    con_in_device_ = std::move(in_is_device);
}

int PcDisk::open(const char* path, int mode, int& handle) {
    // Only access modes 0 to 2 are accepted; the bits above the low four are ignored.
    if ((mode & 0x0F) > 2) return DOS_INVALID_ACCESS;
    mode &= 0x0F;
    Where w;
    if (int e = locate(path, w)) return e;
    SftEntry entry;
    entry.mode = mode;
    entry.drive = w.drive;
    // A device name wins in any directory, such as "C:\DOS\CON", though locate has already
    // required the directory to exist.
    if (const char* dev = device_name(w.last)) {
        // The first letter picks the kind, and "NUL" falls through to the last.
        entry.kind = dev[0] == 'C' ? Open::Con : dev[0] == 'A' ? Open::Aux : dev[0] == 'P' ? Open::Prn : Open::Nul;
    } else {
        if (w.last.empty() || dot_name(w.last)) return DOS_ACCESS_DENIED;
        std::string name = normal_name(w.last);
        if (name.empty()) return DOS_FILE_NOT_FOUND;
        PcNode* node = child(w.dir, name);
        if (!node) return DOS_FILE_NOT_FOUND;
        if (node->is_dir()) return DOS_ACCESS_DENIED;
        if (int f = fault(fail_open_, w.drive, node)) return f;
        // A read-only file opens only in mode 0.
        if (mode != 0 && (node->attrib & ATTR_READ_ONLY)) return DOS_ACCESS_DENIED;
        entry.kind = Open::File;
        entry.body = node->body;
    }
    int index = alloc_sft();
    if (index < 0) return DOS_TOO_MANY_OPEN_FILES;
    entry.refs = 1;
    sft_[index] = entry;
    if (int e = new_handle(index, handle)) {
        // If the handle table is full, the entry just filled is cleared so no referenced entry is
        // left without a handle.
        sft_[index] = SftEntry{};
        return e;
    }
    return DOS_OK;
}

int PcDisk::create(const char* path, int attributes, int& handle) {
    Where w;
    if (int e = locate(path, w)) return e;
    // A device name opens the device read-write instead of creating a file.
    if (device_name(w.last)) return open(path, 2, handle);
    if (w.last.empty() || dot_name(w.last)) return DOS_PATH_NOT_FOUND;
    std::string name = normal_name(w.last);
    if (name.empty()) return DOS_PATH_NOT_FOUND;
    PcNode* node = child(w.dir, name);
    if (node && (node->is_dir() || (node->attrib & ATTR_READ_ONLY))) return DOS_ACCESS_DENIED;
    // The would-be path is built by hand because the file may not exist yet and fault needs a
    // node. A root parent already ends in a separator.
    if (!fail_open_.empty()) {
        std::string parent = full_path(w.drive, w.dir);
        auto it = fail_open_.find(parent + (parent.size() > 3 ? "\\" : "") + name);
        if (it != fail_open_.end()) return it->second;
    }
    // A free handle and a free system entry come first, so a refusal leaves no file.
    int index = alloc_sft();
    if (index < 0) return DOS_TOO_MANY_OPEN_FILES;
    int slot = -1;
    for (int h = 0; h < jft_size_ && slot < 0; ++h)
        if (jft_[h] == kFreeHandle) slot = h;
    if (slot < 0) return DOS_TOO_MANY_OPEN_FILES;
    // Write protection is checked only after both resources are known free.
    if (write_protected(w.drive)) return critical();

    // The archive bit is always set, and only read-only, hidden and system come from the caller.
    uint8_t attrib = static_cast<uint8_t>((attributes & (ATTR_READ_ONLY | ATTR_HIDDEN | ATTR_SYSTEM)) | ATTR_ARCHIVE);
    if (node) {
        // An existing file's length goes back to free space. The body is shared, so handles
        // already open on it see it emptied.
        drives_[w.drive].free += node->body->bytes.size();
        node->body->bytes.clear();
    } else {
        auto n = std::make_unique<PcNode>();
        n->name = name;
        n->body = std::make_shared<PcFileBody>();
        node = add_child(w.dir, std::move(n));
        // The back link lets release_sft stamp this node when the last handle closes.
        node->body->owner = node;
    }
    node->attrib = attrib;
    stamp(node->date, node->time);
    SftEntry entry;
    entry.kind = Open::File;
    entry.refs = 1;
    // Always read-write, so creating a read-only file still gives a writable handle.
    entry.mode = 2;
    entry.drive = w.drive;
    entry.body = node->body;
    sft_[index] = entry;
    jft_[slot] = static_cast<uint8_t>(index);
    handle = slot;
    return DOS_OK;
}

int PcDisk::create_unique(std::string& path, int attributes, int& handle) {
    std::string dir = path;
    // The directory must end in a separator for the invented name to land in it.
    if (!dir.empty() && !is_sep(dir.back()) && dir.back() != ':') dir += '\\';
    Where w;
    if (int e = locate(dir.c_str(), w)) return e;
    uint32_t n = ticks_ ? ticks_() : 0;
    char name[9];
    for (;;) {
        // Eight hex digits from the tick hook, counting up past names in use: ticks 0x1A give
        // "0000001A", or "0000001B" if that is taken. The caller's path changes only on success.
        std::snprintf(name, sizeof name, "%08X", n);
        if (!child(w.dir, name)) break;
        ++n;
    }
    std::string full = dir + name;
    if (int e = create(full.c_str(), attributes, handle)) return e;
    path = full;
    return DOS_OK;
}

int PcDisk::read(int handle, void* buffer, std::size_t count, std::size_t& done) {
    done = 0;
    SftEntry* e = nullptr;
    if (int r = sft_of(handle, e)) return r;
    auto* out = static_cast<uint8_t*>(buffer);
    switch (e->kind) {
    case Open::Stdin:
    case Open::Con: {
        // The keyboard gives at most one line per read; a redirected file gives
        // what was asked for.
        bool device = e->kind == Open::Con || !con_in_device_ || con_in_device_();
        // Stops at count, at end of input, or after a newline from a device. With no input hook it
        // returns success with nothing read.
        while (done < count && con_in_) {
            int c = con_in_();
            if (c < 0) break;
            out[done++] = static_cast<uint8_t>(c);
            if (device && c == '\n') break;
        }
        return DOS_OK;
    }
    case Open::File: {
        // A write-only handle cannot read. At or past the end, done stays 0 and the call still
        // succeeds.
        if (e->mode == 1) return DOS_ACCESS_DENIED;
        const auto& bytes = e->body->bytes;
        if (e->pos < static_cast<int64_t>(bytes.size())) {
            done = std::min<std::size_t>(count, bytes.size() - static_cast<std::size_t>(e->pos));
            std::memcpy(out, bytes.data() + e->pos, done);
            e->pos += static_cast<int64_t>(done);
        }
        return DOS_OK;
    }
    default:
        return DOS_OK;
    }
}

int PcDisk::write(int handle, const void* buffer, std::size_t count, std::size_t& done) {
    done = 0;
    SftEntry* e = nullptr;
    if (int r = sft_of(handle, e)) return r;
    const auto* in = static_cast<const uint8_t*>(buffer);
    switch (e->kind) {
    case Open::Stdin:
        // Redirected standard input refuses writes; as a device it falls through and writes to the
        // console.
        if (con_in_device_ && !con_in_device_()) return DOS_ACCESS_DENIED;
        [[fallthrough]];
    case Open::Con:
        for (std::size_t i = 0; i < count; ++i)
            if (con_out_) con_out_(static_cast<char>(in[i]));
        done = count;
        return DOS_OK;
    case Open::Aux:
    case Open::Prn:
        // The auxiliary device and the printer share one capture buffer.
        printer_.append(reinterpret_cast<const char*>(in), count);
        done = count;
        return DOS_OK;
    case Open::Nul:
        done = count;
        return DOS_OK;
    case Open::File: break;
    default: return DOS_INVALID_HANDLE;
    }
    // A read-only handle cannot write. Write protection is only tested for files.
    if (e->mode == 0) return DOS_ACCESS_DENIED;
    if (write_protected(e->drive)) return critical();
    auto& bytes = e->body->bytes;
    uint64_t& free = drives_[e->drive].free;
    const uint64_t size = bytes.size();
    const uint64_t pos = static_cast<uint64_t>(e->pos);
    // Set before any size check, so even an empty or disk-full write makes the last close stamp
    // the file.
    e->written = true;
    if (count == 0) {
        // A write of nothing sets the file's length to the position.
        if (pos > size) {
            // With size 100, position 150 and free 30, the 50-byte extension does not fit and the
            // file keeps its length.
            if (pos - size > free) return DOS_OK;  // the disk is full: nothing changes
            free -= pos - size;
        } else {
            free += size - pos;
        }
        bytes.resize(pos);
        return DOS_OK;
    }
    // A full disk takes what fits and reports the shorter count, as DOS does.
    uint64_t fits;
    // Past the end, the gap up to the position is charged first. Inside the file, overwritten
    // bytes cost nothing: size 100, position 90, count 30 and free 5 give 10+5 = 15 bytes, a
    // 105-byte file and no free space left.
    if (pos >= size) {
        uint64_t gap = pos - size;
        fits = gap > free ? 0 : std::min<uint64_t>(count, free - gap);
    } else {
        uint64_t within = std::min<uint64_t>(count, size - pos);
        fits = within + std::min<uint64_t>(count - within, free);
    }
    if (fits == 0) return DOS_OK;
    uint64_t end = pos + fits;
    if (end > size) {
        free -= end - size;
        // Bytes between the old end and the position come out zero.
        bytes.resize(end);
    }
    std::memcpy(bytes.data() + pos, in, fits);
    e->pos = static_cast<int64_t>(end);
    done = fits;
    return DOS_OK;
}

int PcDisk::seek(int handle, int64_t offset, int whence, int64_t& position) {
    SftEntry* e = nullptr;
    if (int r = sft_of(handle, e)) return r;
    if (whence < 0 || whence > 2) return DOS_INVALID_FUNCTION;
    // Devices always report position 0.
    if (e->kind != Open::File) {
        position = 0;
        return DOS_OK;
    }
    // whence 0 counts from the start, 1 from the current position, 2 from the end. A position past
    // the end is kept, and a later write fills the gap.
    int64_t base = whence == 0 ? 0 : whence == 1 ? e->pos : static_cast<int64_t>(e->body->bytes.size());
    int64_t target = base + offset;
    // A position before the start is refused; it could only corrupt later writes.
    if (target < 0 || target > 0xFFFFFFFFLL) return DOS_INVALID_FUNCTION;
    e->pos = target;
    position = target;
    return DOS_OK;
}

int PcDisk::close(int handle) {
    SftEntry* e = nullptr;
    if (int r = sft_of(handle, e)) return r;
    // The index is read before the slot is freed, because release_sft needs it.
    int index = jft_[handle];
    jft_[handle] = kFreeHandle;
    release_sft(index);
    return DOS_OK;
}

int PcDisk::duplicate(int handle, int& copy) {
    SftEntry* e = nullptr;
    if (int r = sft_of(handle, e)) return r;
    // The new handle shares the entry, and with it the file position. References rise only after a
    // handle is found.
    if (int r = new_handle(jft_[handle], copy)) return r;
    ++e->refs;
    return DOS_OK;
}

int PcDisk::force_duplicate(int handle, int target) {
    SftEntry* e = nullptr;
    if (int r = sft_of(handle, e)) return r;
    if (target < 0 || target >= jft_size_) return DOS_INVALID_HANDLE;
    // Must return before the close below, which would drop the entry this handle uses.
    if (target == handle) return DOS_OK;
    SftEntry* old = nullptr;
    // An open target is closed first, releasing its own entry.
    if (sft_of(target, old) == DOS_OK) close(target);
    jft_[target] = jft_[handle];
    ++e->refs;
    return DOS_OK;
}

int PcDisk::device_info(int handle, int& info) {
    SftEntry* e = nullptr;
    if (int r = sft_of(handle, e)) return r;
    switch (e->kind) {
    case Open::Stdin:
        // Redirected standard input is a file on the current drive.
        info = (!con_in_device_ || con_in_device_()) ? 0x80D3 : (0x0040 | current_);
        break;
    case Open::Con: info = 0x80D3; break;
    case Open::Nul: info = 0x8084; break;
    case Open::Aux: info = 0x80C0; break;
    case Open::Prn: info = 0x80A0; break;
    // The low six bits hold the drive index, and 0x0040 stays set only until the file is written.
    default: info = (e->written ? 0 : 0x0040) | (e->drive & 0x3F); break;
    }
    return DOS_OK;
}

// ---------------------------------------------------------------------------
// building and inspection

namespace {
// "C:\A\B" into its drive index and names; false when it is not a full path.
bool split_full(const std::string& path, int& drive, std::vector<std::string>& names) {
    // Empty pieces are skipped, so "C:" and "C:\" give no names. No separator is required after
    // the colon, so "C:DOS" reads as C:\DOS.
    if (path.size() < 2 || path[1] != ':') return false;
    drive = upper(path[0]) - 'A';
    if (drive < 0 || drive >= 26) return false;
    std::string part;
    for (std::size_t i = 2; i <= path.size(); ++i) {
        if (i == path.size() || is_sep(path[i])) {
            if (!part.empty()) names.push_back(part);
            part.clear();
        } else {
            part += path[i];
        }
    }
    return true;
}
}  // namespace

bool PcDisk::add_dir(const std::string& path, uint16_t date, uint16_t time, uint8_t attrib) {
    int drive = 0;
    std::vector<std::string> names;
    // Makes missing directories along the way without write-protect, length or media checks, and
    // fails if a file sits on the path.
    if (!split_full(path, drive, names) || !drive_at(drive)) return false;
    PcNode* dir = drives_[drive].root.get();
    for (const std::string& given : names) {
        std::string name = normal_name(given);
        if (name.empty()) return false;
        PcNode* next = child(dir, name);
        if (next && !next->is_dir()) return false;
        if (!next) next = add_child(dir, new_dir(name, dir));
        dir = next;
    }
    // Date, time and attributes go only to the last directory and never to a root. The volume bit
    // is stripped and the directory bit forced.
    if (!names.empty()) {
        dir->date = date;
        dir->time = time;
        dir->attrib = static_cast<uint8_t>((attrib & ~ATTR_VOLUME) | ATTR_DIRECTORY);
    }
    return true;
}

bool PcDisk::add_file(const std::string& path, const std::vector<uint8_t>& bytes, uint16_t date,
                      uint16_t time, uint8_t attrib) {
    int drive = 0;
    std::vector<std::string> names;
    if (!split_full(path, drive, names) || names.empty()) return false;
    std::string last = normal_name(names.back());
    if (last.empty()) return false;
    // Rebuilds the parent as "C:\A\B\" from the split names. Missing parents are made with the
    // current stamp and plain attributes.
    std::string parent = path.substr(0, 2) + "\\";
    for (std::size_t i = 0; i + 1 < names.size(); ++i) parent += names[i] + "\\";
    if (names.size() > 1) {
        uint16_t d, t;
        stamp(d, t);
        const PcNode* existing = lookup(parent);
        if (!existing && !add_dir(parent, d, t, 0)) return false;
    }
    PcNode* dir = const_cast<PcNode*>(lookup(parent));
    if (!dir || !dir->is_dir()) return false;
    PcNode* node = child(dir, last);
    if (node && node->is_dir()) return false;
    if (!node) {
        auto n = std::make_unique<PcNode>();
        n->name = last;
        n->body = std::make_shared<PcFileBody>();
        node = add_child(dir, std::move(n));
        node->body->owner = node;
    }
    // An existing file keeps its slot and body, so open handles see the new contents. Free space
    // is not charged.
    node->body->bytes = bytes;
    node->date = date;
    node->time = time;
    node->attrib = static_cast<uint8_t>(attrib & (ATTR_READ_ONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_ARCHIVE));
    return true;
}

bool PcDisk::add_volume_label(char letter, const std::string& label) {
    Drive* d = drive_at(upper(letter) - 'A');
    if (!d || label.empty()) return false;
    // Upper-cased and cut to 11 characters, then split 8+3 like a name: "MyDiskLabel1" is stored
    // as "MYDISKLA.BEL". Each call appends another label to the root.
    std::string raw = upper(label).substr(0, 11);
    auto n = std::make_unique<PcNode>();
    n->name = raw.size() > 8 ? raw.substr(0, 8) + "." + raw.substr(8) : raw;
    n->attrib = ATTR_VOLUME | ATTR_ARCHIVE;
    stamp(n->date, n->time);
    add_child(d->root.get(), std::move(n));
    return true;
}

bool PcDisk::set_drive_dir(const std::string& path) {
    auto* node = const_cast<PcNode*>(lookup(path));
    if (!node || !node->is_dir()) return false;
    // lookup already required a drive prefix and a present drive, so path[0] is a valid letter.
    drives_[upper(path[0]) - 'A'].cwd = node;
    return true;
}

bool PcDisk::set_current(const std::string& path) {
    if (!set_drive_dir(path)) return false;
    // Besides that drive's directory, this makes the drive the current one.
    current_ = upper(path[0]) - 'A';
    return true;
}

const PcNode* PcDisk::lookup(const std::string& path) const {
    int drive = 0;
    std::vector<std::string> names;
    // Names are normalised as DOS would, so case and over-long parts still match. "C:\" gives the
    // root, and media is not checked.
    if (!split_full(path, drive, names)) return nullptr;
    const Drive* d = drive_at(drive);
    if (!d) return nullptr;
    PcNode* node = d->root.get();
    for (const std::string& given : names) {
        if (!node->is_dir()) return nullptr;
        std::string name = normal_name(given);
        if (name.empty()) return nullptr;
        node = child(node, name);
        if (!node) return nullptr;
    }
    return node;
}

std::string PcDisk::dir_path(char letter) const {
    int i = upper(letter) - 'A';
    const Drive* d = drive_at(i);
    if (!d) return {};
    return full_path(i, d->cwd);
}

int PcDisk::open_files() const {
    int n = 0;
    // Only file entries count, not devices, and a file shared by duplicated handles counts once.
    for (const SftEntry& e : sft_)
        if (e.refs > 0 && e.kind == Open::File) ++n;
    return n;
}

int PcDisk::sft_references(int handle) const {
    // Gives -1 for an invalid handle. Right after construction, handle 1 on the disk's own table
    // reports 2.
    if (handle < 0 || handle >= jft_size_) return -1;
    uint8_t index = jft_[handle];
    if (index == kFreeHandle || index >= sft_.size() || sft_[index].refs == 0) return -1;
    return sft_[index].refs;
}

// Keys go through key, so any spelling of a path matches. Setting a path again replaces its error,
// and fault reads the tables on later calls.
void PcDisk::fail_remove(const std::string& path, int error) { fail_remove_[key(path)] = error; }
void PcDisk::fail_delete(const std::string& path, int error) { fail_delete_[key(path)] = error; }
void PcDisk::fail_open(const std::string& path, int error) { fail_open_[key(path)] = error; }
// Matched against the directory being searched, not the pattern.
void PcDisk::fail_find(const std::string& dir_path, int error) { fail_find_[key(dir_path)] = error; }

}  // namespace kav
