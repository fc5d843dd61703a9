/*
 * Assembles a simulated DOS PC by wiring its disk, DOS, console, environment, clock, lifetime,
 * video and keyboard into one Platform. It also offers chainable setters that forward to those
 * parts, and read-only disk lookups for checking a run afterwards. The constructor gives the disk
 * callbacks into the clock and console, so file stamps, tick counts and standard-input reads all
 * come from the same machine. Each builder returns *this so a test can chain them. The inspection
 * methods go through disk_.lookup and answer with an empty or -1 value when nothing is at the
 * path.
 */
#include "platform/pc/pc_machine.h"

#include <cstring>
#include <utility>

namespace kav {

PcMachine::PcMachine() {
    // A PC as most of them were: two floppy drives without disks and a hard disk.
    disk_.set_stamp([this](uint16_t& date, uint16_t& time) {
        date = clock_.packed_date();
        time = clock_.packed_time();
    });
    disk_.set_ticks([this] { return clock_.ticks(); });
    // Console output goes to the console's text, reads take bytes from the same input stream that
    // read_line uses (-1 at its end), and the device flag follows stdin_device().
    disk_.set_console([this](char c) { console_.write_char(c); },
                      [this] { return console_.next_input_byte(); },
                      [this] { return console_.input_is_device(); });
    // Both floppy drives are declared with no media, so they start out empty.
    disk_.set_drive('A', PcDriveKind::Removable, false);
    disk_.set_drive('B', PcDriveKind::Removable, false);
    disk_.set_drive('C', PcDriveKind::Fixed);
    // Drive C becomes current, with its root as the current directory.
    disk_.set_current("C:\\");

    Profile& p = platform_.profile;
    p.separator = '\\';
    p.upper_case_names = true;
    p.dos_name_limits = true;
    p.paths_in_host_form = false;
    p.name_max = 12;
    p.path_max = 67;
    p.list_capacity = 400;
    p.max_depth = 25;
    p.list_file_name = "kav.lst";
    p.line_end = "\r\n";
    p.path_list_separator = ';';
    p.slash_starts_paths = false;
    p.relative_start_arguments = false;
    p.settings_in_user_folder = false;
    p.key_waits_need_input_device = false;
    p.processor_prompt = "Type EXIT to return to KAV$_$P$G";
    p.warns_about_option_values = false;
    p.prompted_line_edited = false;
    p.list_file_tried_before_asking = false;
    p.paths_quoted_as_lines = false;
    p.key_wait_polls = true;
    // Every service pointer aims at a member of this object; copying is deleted in the class, so
    // these pointers cannot end up pointing into another machine.
    platform_.disk = &disk_;
    platform_.console = &console_;
    platform_.environment = &environment_;
    platform_.clock = &clock_;
    platform_.lifetime = &lifetime_;
    platform_.video = &video_;
    platform_.keyboard = &keyboard_;

    // DOS memory and program loading: the disk's handle table lives in the
    // running program's process header, starting with KAV's.
    std::memcpy(dos_.at(dos_.kav_psp(), PSP_HANDLES), disk_.handle_table(), 20);
    // The hook lets dos_ switch the disk to another handle table of `count` entries; the second
    // part of the hooks is left empty.
    dos_.set_file_hooks({[this](uint8_t* table, int count) { disk_.set_handle_table(table, count); }, {}});
    // One PcDos object serves as both the DOS and the process service.
    platform_.dos = &dos_;
    platform_.process = &dos_;
}

PcMachine& PcMachine::drive(char letter, PcDriveKind kind, bool media) {
    disk_.set_drive(letter, kind, media);
    return *this;
}

PcMachine& PcMachine::insert_disk(char letter, bool present) {
    disk_.set_media(letter, present);
    return *this;
}

PcMachine& PcMachine::write_protect(char letter, bool on) {
    disk_.set_write_protected(letter, on);
    return *this;
}

PcMachine& PcMachine::free_space(char letter, uint64_t bytes) {
    disk_.set_free_space(letter, bytes);
    return *this;
}

PcMachine& PcMachine::volume_label(char letter, const std::string& label) {
    disk_.add_volume_label(letter, label);
    return *this;
}

PcMachine& PcMachine::dir(const std::string& path, uint16_t date, uint16_t time, uint8_t attrib) {
    disk_.add_dir(path, date, time, attrib);
    return *this;
}

PcMachine& PcMachine::dir(const std::string& path) {
    // Uses the clock's current packed date and time and attribute 0, so directories made before a
    // today() call keep the older date.
    return dir(path, clock_.packed_date(), clock_.packed_time(), 0);
}

PcMachine& PcMachine::file(const std::string& path, const std::vector<uint8_t>& bytes, uint8_t attrib) {
    // Stamps the file with whatever date and time the clock holds at this call.
    return file(path, bytes, clock_.packed_date(), clock_.packed_time(), attrib);
}

PcMachine& PcMachine::file(const std::string& path, const std::string& text, uint8_t attrib) {
    // The text is copied byte for byte, with no line-ending conversion.
    return file(path, std::vector<uint8_t>(text.begin(), text.end()), attrib);
}

PcMachine& PcMachine::file(const std::string& path, const std::vector<uint8_t>& bytes, uint16_t date,
                           uint16_t time, uint8_t attrib) {
    disk_.add_file(path, bytes, date, time, attrib);
    return *this;
}

PcMachine& PcMachine::file(const std::string& path, const std::string& text, uint16_t date, uint16_t time,
                           uint8_t attrib) {
    return file(path, std::vector<uint8_t>(text.begin(), text.end()), date, time, attrib);
}

PcMachine& PcMachine::current(const std::string& path) {
    disk_.set_current(path);
    return *this;
}

PcMachine& PcMachine::current_dir(const std::string& path) {
    disk_.set_drive_dir(path);
    return *this;
}

PcMachine& PcMachine::env(const std::string& name, const std::string& value) {
    // The result of set is not checked: a name that set rejects leaves the environment unchanged,
    // and an empty value removes the variable.
    environment_.set(name.c_str(), value.c_str());
    return *this;
}

PcMachine& PcMachine::stdin_line(const std::string& line) {
    console_.add_input_line(line);
    return *this;
}

PcMachine& PcMachine::stdin_device(bool device) {
    console_.set_input_device(device);
    return *this;
}

PcMachine& PcMachine::time_of_day(int hours, int minutes, int seconds, int hundredths) {
    // set_time wraps the total modulo one day, so 25:00 becomes 01:00.
    clock_.set_time(hours, minutes, seconds, hundredths);
    return *this;
}

PcMachine& PcMachine::clock_step(uint32_t hundredths) {
    clock_.set_step(hundredths);
    return *this;
}

PcMachine& PcMachine::today(int year, int month, int day) {
    clock_.set_date(year, month, day);
    return *this;
}

PcMachine& PcMachine::country_format(int code) {
    clock_.set_country_format(code);
    return *this;
}

PcMachine& PcMachine::country_fails() {
    clock_.set_country_fails(true);
    return *this;
}

PcMachine& PcMachine::dos_version(int major, int minor) {
    clock_.set_dos_version(major, minor);
    return *this;
}

PcMachine& PcMachine::program(const std::string& path, PcDos::Program program) {
    // A small text file is placed at the path so directory listings and lookups find it, and the
    // callable is registered under the same path.
    file(path, std::string("program"));
    dos_.register_program(path, std::move(program));
    return *this;
}

bool PcMachine::is_dir(const std::string& path) const {
    const PcNode* n = disk_.lookup(path);
    return n && n->is_dir();
}

std::string PcMachine::contents(const std::string& path) const {
    const PcNode* n = disk_.lookup(path);
    // A missing path and a node without a body both give an empty string, which is the same as an
    // empty file.
    if (!n || !n->body) return {};
    return std::string(n->body->bytes.begin(), n->body->bytes.end());
}

int PcMachine::attributes(const std::string& path) const {
    const PcNode* n = disk_.lookup(path);
    // -1 keeps "nothing there" apart from a real attribute byte of 0.
    return n ? n->attrib : -1;
}

}  // namespace kav
