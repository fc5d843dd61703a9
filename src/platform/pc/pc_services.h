// The simulated PC's console, environment, clock and program lifetime.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/program_end.h"

namespace kav {

// Standard output as written, and standard input as a byte stream a test fills.
class PcConsole : public Console {
public:
    void write_char(char c) override { text_ += c; }
    bool input_is_device() override { return input_device_; }
    // Up to `max` characters, through the first line feed (kept).
    std::string read_line(std::size_t max) override;
    bool output_is_screen() override { return true; }
    void write_result_line(std::string_view line, char end = '\n') override;

    // Standard input: a line typed or redirected (a line feed is added), or
    // bytes exactly as given; whether it is a character device.
    void add_input_line(const std::string& line) { input_ += line + "\n"; }
    void add_input(const std::string& bytes) { input_ += bytes; }
    void set_input_device(bool device) { input_device_ = device; }
    // The next byte of standard input, -1 at its end (reads through handles).
    int next_input_byte();

    const std::string& text() const { return text_; }
    void clear_text() { text_.clear(); }

private:
    std::string text_;
    std::string input_;
    std::size_t input_pos_ = 0;
    bool input_device_ = true;
};

// The environment: NAME=value texts in order, within DOS's environment size.
// Setting an empty value removes the variable, as SET does.
class PcEnvironment : public Environment {
public:
    const char* get(const char* name) override;
    bool set(const char* name, const char* value) override;
    std::vector<std::string> all() override;

    // Bytes the environment may hold: each text with its NUL, plus the final NUL.
    void set_capacity(std::size_t bytes) { capacity_ = bytes; }
    std::size_t capacity() const { return capacity_; }
    std::size_t used() const;

private:
    std::vector<std::pair<std::string, std::string>> vars_;
    std::size_t capacity_ = 1024;
};

// Time of day, the current date stamped on new files, the country's date
// order and the DOS version.
class PcClock : public Clock {
public:
    void time_of_day(int& hours, int& minutes, int& seconds, int& hundredths) override;
    bool country_date_format(int& code) override;
    int dos_version() override { return version_; }

    void set_time(int hours, int minutes, int seconds, int hundredths = 0);
    void advance(uint32_t hundredths);
    // Every read of the time of day moves the clock on by this many hundredths
    // afterwards, so a stopwatch around work sees time pass.
    void set_step(uint32_t hundredths) { step_ = hundredths; }
    uint32_t ticks() const { return now_; }  // hundredths since midnight
    void set_date(int year, int month, int day);
    uint16_t packed_date() const { return date_; }
    uint16_t packed_time() const;
    void set_country_format(int code) { country_ = code; country_fails_ = false; }
    void set_country_fails(bool fails) { country_fails_ = fails; }
    void set_dos_version(int major, int minor) { version_ = (major << 8) | minor; }
    int time_reads() const { return reads_; }

private:
    static constexpr uint32_t kDay = 24u * 60 * 60 * 100;
    uint32_t now_ = 12u * 60 * 60 * 100;  // noon
    uint32_t step_ = 0;
    uint16_t date_ = static_cast<uint16_t>(((1994 - 1980) << 9) | (10 << 5) | 4);
    int country_ = 0;
    bool country_fails_ = false;
    int version_ = (6 << 8) | 22;
    int reads_ = 0;
};


class PcLifetime : public Lifetime {
public:
    void register_exit_handler(std::function<void()> handler) override;
    // Runs the exit handlers (last registered first), then throws ProgramEnded.
    [[noreturn]] void end_program(int code) override;
    // Throws ProgramEnded without running the handlers.
    [[noreturn]] void end_process(int code) override;
    void set_exit_directory(const std::string& drive_form) override { exit_directory_ = drive_form; }

    bool ended() const { return ended_; }
    int exit_code() const { return code_; }
    bool handlers_ran() const { return handlers_ran_; }
    std::size_t handler_count() const { return handlers_.size(); }
    const std::string& exit_directory() const { return exit_directory_; }

private:
    std::vector<std::function<void()>> handlers_;
    bool ended_ = false;
    bool running_handlers_ = false;
    bool handlers_ran_ = false;
    int code_ = 0;
    std::string exit_directory_;
};

// Packed DOS date and time for building machines in tests.
constexpr uint16_t dos_date(int year, int month, int day) {
    return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
constexpr uint16_t dos_time(int hours, int minutes, int seconds) {
    return static_cast<uint16_t>((hours << 11) | (minutes << 5) | (seconds / 2));
}

}  // namespace kav
