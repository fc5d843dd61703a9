// The settings loader on a simulated PC, with a settings file of random bytes
// and length: either the program ends with exit code 1 and the corrupt-file
// messages, or the record holds the file's bytes over the built-in copy. The
// disk is watched so that no read asks for more than the record's 1200 bytes.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "config/companion_config.h"
#include "config/config_loader.h"
#include "fuzz_input.h"
#include "platform/pc/pc_machine.h"

using namespace kav;
using kav_fuzz::check;

namespace {

// Passes every call on to the simulated disk and keeps count of the reads.
class WatchedDisk : public Disk {
public:
    explicit WatchedDisk(Disk& d) : d_(d) {}
    std::size_t largest_read = 0;
    std::size_t bytes_read = 0;
    int opened = 0, closed = 0;

    int current_drive() override { return d_.current_drive(); }
    int select_drive(int drive) override { return d_.select_drive(drive); }
    int get_current_dir(int drive, std::string& out) override { return d_.get_current_dir(drive, out); }
    int change_dir(const char* path) override { return d_.change_dir(path); }
    int make_dir(const char* path) override { return d_.make_dir(path); }
    int remove_dir(const char* path) override { return d_.remove_dir(path); }
    void set_transfer_area(FindData* record) override { d_.set_transfer_area(record); }
    FindData* transfer_area() override { return d_.transfer_area(); }
    int find_first(const char* path, int attributes) override { return d_.find_first(path, attributes); }
    int find_next() override { return d_.find_next(); }
    int get_attributes(const char* path, int& a) override { return d_.get_attributes(path, a); }
    int set_attributes(const char* path, int a) override { return d_.set_attributes(path, a); }
    int delete_file(const char* path) override { return d_.delete_file(path); }
    int open(const char* path, int mode, int& handle) override {
        const int r = d_.open(path, mode, handle);
        if (r == 0) ++opened;
        return r;
    }
    int create(const char* path, int a, int& handle) override { return d_.create(path, a, handle); }
    int create_unique(std::string& path, int a, int& handle) override { return d_.create_unique(path, a, handle); }
    int read(int handle, void* buffer, std::size_t count, std::size_t& done) override {
        largest_read = std::max(largest_read, count);
        const int r = d_.read(handle, buffer, count, done);
        check(done <= count);
        bytes_read += done;
        return r;
    }
    int write(int handle, const void* buffer, std::size_t count, std::size_t& done) override {
        return d_.write(handle, buffer, count, done);
    }
    int seek(int handle, int64_t offset, int whence, int64_t& position) override {
        return d_.seek(handle, offset, whence, position);
    }
    int close(int handle) override {
        ++closed;
        return d_.close(handle);
    }
    int duplicate(int handle, int& copy) override { return d_.duplicate(handle, copy); }
    int force_duplicate(int handle, int target) override { return d_.force_duplicate(handle, target); }
    int device_info(int handle, int& info) override { return d_.device_info(handle, info); }
    int is_removable(int drive) override { return d_.is_removable(drive); }
    int device_attributes(int drive, uint16_t& a) override { return d_.device_attributes(drive, a); }
    void cdrom_drive_check(int drive, uint16_t& answer, uint16_t& signature) override { d_.cdrom_drive_check(drive, answer, signature); }
    void set_critical_error_ignore(bool ignore) override { d_.set_critical_error_ignore(ignore); }
    bool take_critical_error() override { return d_.take_critical_error(); }
    std::string display_path(const std::string& p) override { return d_.display_path(p); }

private:
    Disk& d_;
};

const char magic[] = "MOL-CONFIG";  // 11 bytes with the NUL

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kav_fuzz::Input in(data, size);
    const uint8_t shape = in.byte();
    std::string raw(in.rest());
    std::vector<uint8_t> file(raw.begin(), raw.end());
    // Most runs get a file near the record's length, with the magic texts in
    // place, so the accepting path and the magic tests are reached as often as
    // the short-file one.
    if (shape & 1) file.resize(CompanionConfig::SIZE + (shape >> 5), 0);
    if (shape & 2 && file.size() >= 11) std::copy(magic, magic + 11, file.begin());
    if (shape & 4 && file.size() >= CompanionConfig::TRAILER_MAGIC + 11)
        std::copy(magic, magic + 11, file.begin() + CompanionConfig::TRAILER_MAGIC);
    const bool missing = (shape & 0x18) == 0x18;  // no file at all

    PcMachine m;
    m.dir("C:\\CFG");
    if (!missing) m.file("C:\\CFG\\MOL.CFG", file);
    WatchedDisk watched(m.disk());
    m.use(&Platform::disk, &watched);

    const CompanionConfig builtin;
    CompanionConfig config;
    int code = -1;
    try {
        load_companion_config(m.platform(), config, "C:\\CFG\\MOL.CFG");
    } catch (const ProgramEnded& e) {
        code = e.code;
    }

    check(watched.largest_read <= CompanionConfig::SIZE);
    check(watched.bytes_read <= CompanionConfig::SIZE);
    check(watched.opened == watched.closed);

    if (missing) {
        check(code == 1);
        check(m.console_text() == "Unable to open MOL Config file C:\\CFG\\MOL.CFG\r\n");
        return 0;
    }
    const std::size_t used = std::min<std::size_t>(file.size(), CompanionConfig::SIZE);
    const bool whole = file.size() >= CompanionConfig::SIZE;
    const bool magics_ok = whole && std::equal(magic, magic + 11, file.begin()) &&
                           std::equal(magic, magic + 11, file.begin() + CompanionConfig::TRAILER_MAGIC);
    if (whole && !magics_ok) {
        check(code == 1);
        const std::string expected =
            "MOL Config file C:\\CFG\\MOL.CFG is corrupt.\r\nPlease delete and re-run the VIDUZA program.\r\n";
        check(m.console_text() == expected);
        return 0;
    }
    // Accepted: the file's bytes over the built-in record, silently.
    check(code == -1);
    check(m.console_text().empty());
    for (std::size_t i = 0; i < CompanionConfig::SIZE; ++i)
        check(config.bytes[i] == (i < used ? file[i] : builtin.bytes[i]));
    return 0;
}
