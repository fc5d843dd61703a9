// A whole simulated PC: its DOS disks, console, environment, clock, lifetime,
// video and keyboard behind one Platform, with a builder so a test sets up a
// machine in a few lines and inspects what a run left behind:
//
//   PcMachine m;                                   // A:, B: empty floppies, C: fixed
//   m.drive('D', PcDriveKind::Fixed)
//    .dir("C:\\WORK\\SRC", dos_date(1994, 10, 4), dos_time(12, 0, 0), ATTR_HIDDEN)
//    .file("C:\\MOL.CFG", bytes)
//    .current("C:\\WORK")
//    .env("MQ", "CD");
//   m.keyboard().push_text("G");
//   // run the program on m.platform(): its end throws ProgramEnded{code}
//   EXPECT_EQ(m.console_text(), "...");
//
// ProgramEnded (pc_services.h) comes with this header.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/pc/dos_machine.h"
#include "platform/pc/pc_disk.h"
#include "platform/pc/pc_keyboard.h"
#include "platform/pc/pc_services.h"
#include "platform/pc/pc_video.h"
#include "platform/platform.h"

namespace kav {

class PcMachine {
public:
    PcMachine();
    PcMachine(const PcMachine&) = delete;
    PcMachine& operator=(const PcMachine&) = delete;

    Platform& platform() { return platform_; }

    PcDisk& disk() { return disk_; }
    // Memory, EMS, XMS and program loading (launches).
    PcDos& dos() { return dos_; }
    PcConsole& console() { return console_; }
    PcEnvironment& environment() { return environment_; }
    PcClock& clock() { return clock_; }
    PcLifetime& lifetime() { return lifetime_; }
    PcVideo& video() { return video_; }
    PcKeyboard& keyboard() { return keyboard_; }

    // --- Building (each returns the machine, for chaining)
    // A drive of a kind; removable and CD-ROM drives may be empty (`media` false).
    PcMachine& drive(char letter, PcDriveKind kind, bool media = true);
    PcMachine& insert_disk(char letter, bool present = true);
    PcMachine& write_protect(char letter, bool on = true);
    PcMachine& free_space(char letter, uint64_t bytes);
    PcMachine& volume_label(char letter, const std::string& label);
    // A directory and any missing parents (which get the clock's date).
    PcMachine& dir(const std::string& path, uint16_t date, uint16_t time, uint8_t attrib = 0);
    PcMachine& dir(const std::string& path);
    PcMachine& file(const std::string& path, const std::vector<uint8_t>& bytes, uint8_t attrib = ATTR_ARCHIVE);
    PcMachine& file(const std::string& path, const std::string& text, uint8_t attrib = ATTR_ARCHIVE);
    PcMachine& file(const std::string& path, const std::vector<uint8_t>& bytes, uint16_t date,
                    uint16_t time, uint8_t attrib);
    PcMachine& file(const std::string& path, const std::string& text, uint16_t date, uint16_t time,
                    uint8_t attrib);
    // The current drive and its current directory ("D:\WORK").
    PcMachine& current(const std::string& path);
    // A drive's current directory only; the current drive stays.
    PcMachine& current_dir(const std::string& path);
    PcMachine& env(const std::string& name, const std::string& value);
    PcMachine& stdin_line(const std::string& line);
    PcMachine& stdin_device(bool device);
    PcMachine& time_of_day(int hours, int minutes, int seconds, int hundredths = 0);
    PcMachine& clock_step(uint32_t hundredths);
    PcMachine& today(int year, int month, int day);
    PcMachine& country_format(int code);
    PcMachine& country_fails();
    PcMachine& dos_version(int major, int minor);
    // A program file that the machine runs as `program` when it is started.
    PcMachine& program(const std::string& path, PcDos::Program program);

    // --- Swapping one service: the program is given `service` in one place
    // (`&Platform::keyboard`, `&Platform::disk`, ...) instead of the machine's
    // own, or nothing when it is null. The rest of the wiring stays, and so does
    // the machine's own service, for building and inspection and for a test's
    // service that passes calls on to it:
    //
    //   m.use(&Platform::keyboard, &watched);
    template <class Service>
    PcMachine& use(Service* Platform::*place, std::type_identity_t<Service>* service) {
        platform_.*place = service;
        return *this;
    }

    // --- Inspection
    const std::string& console_text() const { return console_.text(); }
    bool exists(const std::string& path) const { return disk_.lookup(path) != nullptr; }
    bool is_dir(const std::string& path) const;
    // Contents of a file; empty when there is none.
    std::string contents(const std::string& path) const;
    // Attribute byte, -1 when nothing is there.
    int attributes(const std::string& path) const;
    char current_drive_letter() { return static_cast<char>('A' + disk_.current_drive()); }
    // A drive's current directory as a full path ("C:\WORK", "C:\").
    std::string current_dir_of(char letter) const { return disk_.dir_path(letter); }
    // Times DOS would have put a critical-error question to the user.
    int critical_errors_asked() const { return disk_.critical_errors_asked(); }

private:
    PcDisk disk_;
    PcDos dos_{&disk_};
    PcConsole console_;
    PcEnvironment environment_;
    PcClock clock_;
    PcLifetime lifetime_;
    PcVideo video_;
    PcKeyboard keyboard_;
    Platform platform_;
};

}  // namespace kav
