// Room: the disk (src/platform/host/disk/). It owns the disk service in drive
// form and its parts (finding entries, files, trust checks of files kav reads,
// names shown on the screen), the map of drive letters to host directories
// (drive_map.h) and the files kav writes (host_files.h). Other rooms use this
// header, drive_map.h and host_files.h; it calls nothing of the other rooms.
//
// The disk services over the host's file systems, in drive form. Each drive
// letter stands for a host directory (see drive_map.h); each drive keeps its own
// current directory here, as DOS does, so the process's working directory is
// never changed.
//
// Separators: the program joins names with '/', and '\' is an ordinary character
// of a host name, so a path that contains a '/' is taken literally. A path
// without any '/' but with a '\' is what a user types in the DOS manner
// ("C:\work\src", "work\src"): there '\' separates names, unless only the literal
// reading names something that exists.
//
// A path with no drive that begins with '/' is a host path as it stands (the
// program meets those in PATH, HOME and XDG_CONFIG_HOME); every path the program
// builds itself carries its drive.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/disk/drive_map.h"
#include "platform/platform.h"

namespace kav {

// A drive-form path resolved to its drive and host path.
struct HostPathInfo {
    int drive = -1;          // 0 = A; -1 for a host path outside every drive
    std::string relative;    // names below the drive's root joined by '/'
    std::string host;        // the host path
};

// The DOS packed date and time of a host time stamp in local time, clamped to
// 1980-01-01 00:00:00 .. 2107-12-31 23:59:58.
void host_time_to_dos(int64_t seconds, uint16_t& date, uint16_t& time);

// DOS attributes of a host entry: directory bit, R when the owner may not write,
// H for a name beginning with '.'.
uint8_t host_attributes(unsigned mode, const char* name);

// The DOS error for a failed host call on `host` (ENOENT tells "file not found"
// from "path not found" by whether the parent directory exists).
int host_dos_error(int err, const std::string& host);

// DOS-style mask test of a name, ignoring ASCII case: '*' any run, '?' one
// character; "*.*" matches every name and a mask "NAME.*" matches "NAME".
bool host_mask_match(const char* name, const char* mask);

class HostDisk : public Disk {
public:
    // The current drive is the one whose root contains `cwd` (that drive's
    // current directory is `cwd`); without one, the lowest mapped letter at its
    // root. Other drives start at their roots.
    HostDisk(DriveMap map, const std::string& cwd);
    ~HostDisk() override;

    const DriveMap& drive_map() const { return map_; }

    // Resolves a drive-form path (absolute or relative to a drive's current
    // directory) or a host path. False when the drive is not mapped or ".."
    // climbs above its root.
    bool resolve(const char* path, HostPathInfo& out);
    // The drive form of a resolved path ("C:/home/me", "C:/" for a root).
    std::string drive_form(const HostPathInfo& info) const;

    int current_drive() override;
    int select_drive(int drive) override;
    int get_current_dir(int drive, std::string& out) override;
    int change_dir(const char* path) override;
    int make_dir(const char* path) override;
    int remove_dir(const char* path) override;

    void set_transfer_area(FindData* record) override { dta_ = record; }
    FindData* transfer_area() override { return dta_; }
    int find_first(const char* path, int attributes) override;
    int find_next() override;

    int get_attributes(const char* path, int& attributes) override;
    int set_attributes(const char* path, int attributes) override;
    int delete_file(const char* path) override;

    int open(const char* path, int mode, int& handle) override;
    int create(const char* path, int attributes, int& handle) override;
    int create_unique(std::string& path, int attributes, int& handle) override;
    int read(int handle, void* buffer, std::size_t count, std::size_t& done) override;
    int write(int handle, const void* buffer, std::size_t count, std::size_t& done) override;
    int seek(int handle, int64_t offset, int whence, int64_t& position) override;
    int close(int handle) override;
    int duplicate(int handle, int& copy) override;
    int force_duplicate(int handle, int target) override;
    int device_info(int handle, int& info) override;

    int is_removable(int drive_number) override;
    int device_attributes(int drive_number, uint16_t& attributes) override;
    void cdrom_drive_check(int drive, uint16_t& answer, uint16_t& signature) override;

    void set_critical_error_ignore(bool ignore) override { ignore_critical_ = ignore; }
    bool take_critical_error() override { return false; }

    std::string display_path(const std::string& drive_form) override;
    // `path` in drive form or as a host path.
    int open_settings_file(const char* path, int& handle, std::string& distrust) override;
    std::string error_reason() override { return error_reason_; }
    std::string outside_directory() override { return outside_; }

private:
    struct Listing {
        uint32_t generation = 0;
        uint64_t last_used = 0;
        bool in_use = false;
        std::vector<FindData> entries;
    };

    int fill_record(FindData& record);
    int open_host(const char* path, int flags, unsigned mode, int& handle);
    // Opening for writing: only a regular file or (with `create`) a new one.
    int open_for_writing(const char* path, bool create, bool truncate, unsigned mode, int& handle);
    // Remembers the system's reason for a failure and returns `dos_error`.
    int failed(int dos_error, const std::string& reason);

    DriveMap map_;
    std::array<std::string, 26> cwd_;  // per drive, relative to its root
    int current_ = 2;
    FindData* dta_ = nullptr;
    std::vector<Listing> listings_;
    uint64_t use_clock_ = 0;
    uint32_t generations_ = 0;
    uint32_t unique_counter_ = 0;
    bool ignore_critical_ = false;
    std::string error_reason_;
    std::string outside_;  // the start directory when no drive holds it
};

}  // namespace kav
