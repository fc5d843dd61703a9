// The small host services: console, environment, clock and the program's end.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/program_end.h"

namespace kav {

class HostDisk;

// Messages go to standard output when it is a terminal, else to standard error,
// so a redirected result list stays clean. Result lines are buffered (a search
// may print a million of them) and flushed at the end or before anything else is
// written.
class HostConsole : public Console {
public:
    // The descriptors are parameters so tests can use pipes.
    explicit HostConsole(int input_fd = 0, int output_fd = 1, int error_fd = 2);
    ~HostConsole() override;

    void write_char(char c) override;
    bool input_is_device() override;
    std::string read_line(std::size_t max) override;
    bool output_is_screen() override { return output_is_tty_; }
    void write_result_line(std::string_view line, char end = '\n') override;
    void write_warning(std::string_view line) override;

    void flush();
    // The reason (errno) the results could not be written to standard output,
    // 0 when they were or when the reader went away (a closed pipe ends quietly).
    int output_error() const { return output_error_; }
    // Stop treating standard output as the screen (the terminal cannot be used).
    void set_screen(bool screen) { output_is_tty_ = screen; }
    // Run before each message reaches the terminal: a status line drawn there
    // gives the message its place instead of showing through behind it. It
    // says whether it cleared one; the line end that would have ended that
    // line then goes with it.
    void set_before_message(std::function<bool()> before) { before_message_ = std::move(before); }
    // A picker: the list is on the terminal whatever standard output is, the
    // messages go to `message_fd` (the terminal), and standard output gets
    // only the directory picked.
    void pick_on(int message_fd) {
        output_is_tty_ = true;
        message_fd_ = message_fd;
    }

private:
    void write_all(int fd, const char* data, std::size_t size);

    int input_fd_, output_fd_, error_fd_;
    int message_fd_ = -1;  // where messages go instead of standard output
    bool output_is_tty_;
    bool output_is_file_;  // a regular file: nobody reads it while the search runs
    std::string results_;
    int output_error_ = 0;
    bool output_gone_ = false;  // the reader closed the pipe
    std::function<bool()> before_message_;
};

class HostEnvironment : public Environment {
public:
    const char* get(const char* name) override;
    bool set(const char* name, const char* value) override;
    std::vector<std::string> all() override;
};

// The country date order of a C-library date format (D_FMT): whichever of
// month, day and year comes first. -1 when the format shows none of them.
int date_order_from_format(const char* format);

class HostClock : public Clock {
public:
    void time_of_day(int& hours, int& minutes, int& seconds, int& hundredths) override;
    bool country_date_format(int& code) override;
    int dos_version() override { return 0x070A; }  // 7.10
};

// Exit handlers run in reverse order of registration, once, at the first end.
class HostLifetime : public Lifetime {
public:
    HostLifetime(HostConsole* console, HostDisk* disk);

    void register_exit_handler(std::function<void()> handler) override;
    // Runs the handlers and throws ProgramEnded; main then calls finish.
    [[noreturn]] void end_program(int code) override;
    [[noreturn]] void end_process(int code) override;
    // Writes the host form of the directory to the file named by KAV_CWD_FILE;
    // when that is unset or cannot be written, says so as the program ends.
    void set_exit_directory(const std::string& drive_form) override;
    // Says, as the program ends, why the directory chosen with G was not gone to.
    void exit_directory_failed(const std::string& drive_form) override;
    // Keeps the host path of the directory picked, printed by finish() once the
    // terminal is given back; a directory that is gone is said instead, and
    // the program then ends with code 1.
    void set_picked_directory(const std::string& drive_form, char end) override;

    // Runs the handlers (as end_program does) without ending the process.
    void run_exit_handlers();
    // The process's last words after the program ended: the results flushed
    // (an output that cannot be written makes the code 2 and says so), the
    // closing messages written. Returns the exit code.
    int finish(int code);
    // Writes `text` as the whole content of the KAV_CWD_FILE file, only ever a
    // regular file or a new one; false with `reason` when the variable is unset
    // or the file cannot be written.
    static bool write_exit_directory_file(const std::string& text, std::string* reason = nullptr);
    // Called before the closing messages are written, to give the terminal back
    // so they stay on the user's screen.
    void set_release_screen(std::function<void()> release) { release_screen_ = std::move(release); }
    // The messages kept for the end of the program, in order.
    const std::vector<std::string>& closing_messages() const { return closing_messages_; }

private:
    HostConsole* console_;
    HostDisk* disk_;
    std::vector<std::function<void()>> handlers_;
    std::function<void()> release_screen_;
    std::vector<std::string> closing_messages_;
    bool ran_ = false;
    bool picked_ = false;       // a directory was picked: printed at the end
    bool pick_failed_ = false;  // the one picked is gone
    std::string picked_path_;
    char picked_end_ = '\n';
};

}  // namespace kav
