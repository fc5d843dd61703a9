// The simulated PC's disks, directories, files and handles, by DOS's rules:
// 8.3 upper-case names, find first / find next with the search state inside the
// find record, per-drive current directories, the job file table and the system
// file table, the drive tests of IOCTL and the CD-ROM extension, and critical
// errors for a drive without a disk. Tests build drives and trees through it and
// inspect what the program left behind.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"

namespace kav {

enum class PcDriveKind { Absent, Removable, Fixed, CdRom, Network, Substituted };

struct PcNode;

// The bytes of a file. Shared between the directory entry and every open handle,
// so a file deleted while open stays readable through its handles, as on DOS.
struct PcFileBody {
    std::vector<uint8_t> bytes;
    PcNode* owner = nullptr;  // the directory entry, null once deleted
};

// One directory entry: a file, a directory or the volume label.
struct PcNode {
    std::string name;  // NAME.EXT as DOS shows it; "" for a drive's root
    uint8_t attrib = 0;
    uint16_t date = 0;
    uint16_t time = 0;
    PcNode* parent = nullptr;
    uint32_t id = 0;   // directories: the key a find record refers to
    // Directory slots in disk order. A freed slot stays as a null entry and is
    // reused by the next new entry, so listings keep DOS's order.
    std::vector<std::unique_ptr<PcNode>> slots;
    std::shared_ptr<PcFileBody> body;  // files

    ~PcNode();
    bool is_dir() const { return (attrib & ATTR_DIRECTORY) != 0; }
};

class PcDisk : public Disk {
public:
    PcDisk();
    ~PcDisk() override;
    PcDisk(const PcDisk&) = delete;
    PcDisk& operator=(const PcDisk&) = delete;

    // --- Disk
    int current_drive() override;
    int select_drive(int drive) override;
    int get_current_dir(int drive, std::string& out) override;
    int change_dir(const char* path) override;
    int make_dir(const char* path) override;
    int remove_dir(const char* path) override;
    void set_transfer_area(FindData* record) override;
    FindData* transfer_area() override;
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
    void set_critical_error_ignore(bool ignore) override;
    bool take_critical_error() override;

    // --- Building the machine
    // A drive of a kind; `media` false leaves a removable or CD-ROM drive empty.
    // Making a drive absent discards its tree.
    void set_drive(char letter, PcDriveKind kind, bool media = true);
    void set_media(char letter, bool present);
    // A write-protected disk: every change to it raises a critical error.
    void set_write_protected(char letter, bool on);
    PcDriveKind drive_kind(char letter) const;
    // Free bytes of a drive (a write that does not fit writes what fits).
    void set_free_space(char letter, uint64_t bytes);
    uint64_t free_space(char letter) const;
    // The number of drive letters select disk reports (LASTDRIVE); 0 = the
    // highest present drive, at least E.
    void set_last_drive(int count) { last_drive_ = count; }
    // Whether the CD-ROM extension answers; by default when a CD-ROM drive exists.
    void set_cdrom_extension(bool installed) { cdrom_extension_ = installed ? 1 : 0; }
    // Entries of the system file table (FILES=).
    void set_system_files(int count);
    // Directories along a full path, each made when missing; the last one gets
    // the date, time and attributes. Returns false on a path it cannot make.
    bool add_dir(const std::string& path, uint16_t date, uint16_t time, uint8_t attrib);
    bool add_file(const std::string& path, const std::vector<uint8_t>& bytes, uint16_t date,
                  uint16_t time, uint8_t attrib);
    bool add_volume_label(char letter, const std::string& label);
    // Current drive and a drive's current directory (full path, "C:\WORK").
    bool set_current(const std::string& path);
    bool set_drive_dir(const std::string& path);
    // Date and time stamped on new and written entries.
    void set_stamp(std::function<void(uint16_t& date, uint16_t& time)> stamp) { stamp_ = std::move(stamp); }
    // Hundredths since midnight, used for the names create-unique invents.
    void set_ticks(std::function<uint32_t()> ticks) { ticks_ = std::move(ticks); }
    // Devices behind the predefined handles: console output, and standard input
    // as bytes plus whether it is a character device.
    void set_console(std::function<void(char)> out, std::function<int()> in_byte,
                     std::function<bool()> in_is_device);
    // The job file table: by default the machine's own 20 entries; the launcher
    // may point it into a program's process header.
    void set_handle_table(uint8_t* table, int count);
    uint8_t* handle_table() { return jft_; }
    int handle_table_size() const { return jft_size_; }

    // --- Fault injection (full paths; the error code the operation returns)
    void fail_remove(const std::string& path, int error);
    void fail_delete(const std::string& path, int error);
    void fail_open(const std::string& path, int error);
    void fail_find(const std::string& dir_path, int error);

    // --- Inspection
    const PcNode* lookup(const std::string& path) const;  // full path, any case
    std::string dir_path(char letter) const;              // "C:\WORK"
    int critical_errors_asked() const { return asked_user_; }
    int critical_errors_ignored() const { return ignored_; }
    int open_files() const;                               // SFT entries in use for files
    int sft_references(int handle) const;                 // -1 for a free handle
    const std::string& printer_output() const { return printer_; }

    static constexpr int kDirLimit = 64;  // "\WORK\..." of a current directory

private:
    struct Drive {
        PcDriveKind kind = PcDriveKind::Absent;
        bool media = true;
        std::unique_ptr<PcNode> root;
        PcNode* cwd = nullptr;
        uint64_t free = 0x7FFFFFFF;
        bool write_protected = false;
    };
    enum class Open { Free, Stdin, Con, Aux, Prn, Nul, File };
    struct SftEntry {
        Open kind = Open::Free;
        int refs = 0;
        int mode = 0;
        int drive = 0;
        int64_t pos = 0;
        bool written = false;
        std::shared_ptr<PcFileBody> body;
    };
    // A path taken apart: the directory it names and its final component.
    struct Where {
        int drive = 0;
        PcNode* dir = nullptr;
        std::string last;  // final component as given, upper-cased ("" if none)
    };

    Drive* drive_at(int index);
    const Drive* drive_at(int index) const;
    int critical();
    bool write_protected(int drive) const { return drives_[drive].write_protected; }
    int locate(const char* path, Where& where);
    int resolve_node(const char* path, PcNode*& node, int& drive, bool allow_root);
    int resolve_dir(const char* path, PcNode*& node, int& drive);
    PcNode* child(PcNode* dir, const std::string& name) const;
    PcNode* add_child(PcNode* dir, std::unique_ptr<PcNode> node);
    void unlink_child(PcNode* node);
    std::unique_ptr<PcNode> new_dir(const std::string& name, PcNode* parent);
    static std::string node_path(const PcNode* node);  // "WORK\SRC"
    std::string full_path(int drive, const PcNode* node) const;
    bool is_any_cwd(const PcNode* node) const;
    int find_entry(FindData& rec);
    int fault(const std::map<std::string, int>& table, int drive, const PcNode* node) const;
    int sft_of(int handle, SftEntry*& entry);
    int new_handle(int sft_index, int& handle);
    int alloc_sft();
    void release_sft(int index);
    void stamp(uint16_t& date, uint16_t& time) const;
    int last_drive() const;
    static std::string key(const std::string& path);

    Drive drives_[26];
    int current_ = 2;
    int last_drive_ = 0;
    int cdrom_extension_ = -1;
    uint32_t next_id_ = 1;
    std::unordered_map<uint32_t, PcNode*> dirs_by_id_;
    FindData own_area_{};
    FindData* area_ = &own_area_;
    bool ignore_critical_ = false;
    bool critical_pending_ = false;
    int asked_user_ = 0;
    int ignored_ = 0;
    uint8_t own_jft_[20];
    uint8_t* jft_ = own_jft_;
    int jft_size_ = 20;
    std::vector<SftEntry> sft_;
    std::map<std::string, int> fail_remove_, fail_delete_, fail_open_, fail_find_;
    std::function<void(uint16_t&, uint16_t&)> stamp_;
    std::function<uint32_t()> ticks_;
    std::function<void(char)> con_out_;
    std::function<int()> con_in_;
    std::function<bool()> con_in_device_;
    std::string printer_;
};

// 8.3 helpers shared with the tests.
// A name in the 11-character directory form ("WORK    TXT"); false when it is
// not a valid DOS name. With `pattern` set, "*" fills its field with "?".
bool dos_name_fcb(const std::string& name, char out[11], bool pattern);
bool dos_fcb_match(const char pattern[11], const char name[11]);

}  // namespace kav
