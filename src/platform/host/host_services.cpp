#include "platform/host/host_services.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/host/disk/host_disk.h"
#include "platform/host/disk/host_files.h"
#include "platform/path_text.h"

extern char** environ;

namespace kav {

HostConsole::HostConsole(int input_fd, int output_fd, int error_fd)
    : input_fd_(input_fd), output_fd_(output_fd), error_fd_(error_fd), output_is_tty_(::isatty(output_fd) == 1) {
    struct stat st;
    output_is_file_ = ::fstat(output_fd, &st) == 0 && S_ISREG(st.st_mode);
}

HostConsole::~HostConsole() { flush(); }

void HostConsole::write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // nowhere left to report it
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void HostConsole::write_char(char c) {
    flush();
    if (output_is_tty_ && before_message_ && before_message_() && c == '\n') return;
    write_all(message_fd_ >= 0 ? message_fd_ : output_is_tty_ ? output_fd_ : error_fd_, &c, 1);
}

bool HostConsole::input_is_device() { return ::isatty(input_fd_) == 1; }

std::string HostConsole::read_line(std::size_t max) {
    flush();
    // One byte at a time, so nothing past the line is taken from a shared
    // input. The whole line is read, so none of it is left for whoever reads
    // next; only its first `max` characters are kept (a UTF-8 character is
    // one, with its line end if it fits).
    std::string line;
    std::size_t characters = 0;
    bool full = false;
    for (;;) {
        char c;
        const ssize_t n = ::read(input_fd_, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        const bool continues = (static_cast<unsigned char>(c) & 0xC0) == 0x80 && characters > 0;
        if (!continues && !full) {
            full = characters == max;
            if (!full) ++characters;
        }
        if (!full) line.push_back(c);
        if (c == '\n') break;
    }
    return line;
}

void HostConsole::write_result_line(std::string_view line, char end) {
    results_.append(line);
    results_.push_back(end);
    // A pipe's reader sees each path as it is found (kav x | head -3 answers at
    // once); a regular file is written in large pieces.
    if (results_.size() >= 1 << 16 || !output_is_file_) flush();
}

void HostConsole::write_warning(std::string_view line) {
    flush();
    // The words come from the command line: no control byte reaches the terminal.
    std::string text(line);
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    text.push_back('\n');
    write_all(error_fd_, text.data(), text.size());
}

void HostConsole::flush() {
    if (results_.empty()) return;
    // After the first failure nothing more is tried: the run ends with the error.
    if (output_error_ == 0 && !output_gone_ && !write_fully(output_fd_, results_.data(), results_.size())) {
        if (errno == EPIPE)
            output_gone_ = true;
        else
            output_error_ = errno;
    }
    results_.clear();
}

const char* HostEnvironment::get(const char* name) { return std::getenv(name); }

bool HostEnvironment::set(const char* name, const char* value) { return ::setenv(name, value, 1) == 0; }

std::vector<std::string> HostEnvironment::all() {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
    return out;
}

int date_order_from_format(const char* format) {
    for (const char* p = format; p && *p; ++p) {
        if (*p != '%') continue;
        ++p;
        while (*p == 'E' || *p == 'O' || *p == '-' || *p == '_' || *p == '0' || *p == '^' || *p == '#') ++p;
        switch (*p) {
            case 'm':
            case 'b':
            case 'B':
            case 'h':
            case 'D': return 0;  // %D is %m/%d/%y
            case 'd':
            case 'e': return 1;
            case 'y':
            case 'Y':
            case 'C':
            case 'G':
            case 'g':
            case 'F': return 2;  // %F is %Y-%m-%d
            case '\0': return -1;
            default: break;
        }
    }
    return -1;
}

void HostClock::time_of_day(int& hours, int& minutes, int& seconds, int& hundredths) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm tm{};
    localtime_r(&now.tv_sec, &tm);
    hours = tm.tm_hour;
    minutes = tm.tm_min;
    seconds = tm.tm_sec > 59 ? 59 : tm.tm_sec;
    hundredths = static_cast<int>(now.tv_nsec / 10000000);
}

bool HostClock::country_date_format(int& code) {
    // Read the user's date format without leaving the locale changed.
    const char* old = std::setlocale(LC_TIME, nullptr);
    const std::string saved = old ? old : "C";
    int order = -1;
    if (std::setlocale(LC_TIME, "")) order = date_order_from_format(::nl_langinfo(D_FMT));
    std::setlocale(LC_TIME, saved.c_str());
    if (order < 0) return false;
    code = order;
    return true;
}

HostLifetime::HostLifetime(HostConsole* console, HostDisk* disk) : console_(console), disk_(disk) {}

void HostLifetime::register_exit_handler(std::function<void()> handler) { handlers_.push_back(std::move(handler)); }

void HostLifetime::run_exit_handlers() {
    if (ran_) return;
    ran_ = true;
    // A handler that ends the program itself must not run the others twice.
    std::vector<std::function<void()>> handlers = std::move(handlers_);
    handlers_.clear();
    for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) (*it)();
}

void HostLifetime::end_program(int code) {
    run_exit_handlers();
    throw ProgramEnded{code};
}

int HostLifetime::finish(int code) {
    if (picked_ || pick_failed_) {
        // The terminal is the user's again before the caller gets the path.
        if (release_screen_) release_screen_();
        if (pick_failed_) code = 1;
        if (picked_ && console_) console_->write_result_line(picked_path_, picked_end_);
    }
    if (console_) {
        console_->flush();
        if (const int error = console_->output_error()) {
            closing_messages_.push_back(std::string("kav: the paths cannot be written to standard output: ") +
                                        (error == EBADF ? "it is closed or not open for writing" : std::strerror(error)));
            code = 2;
        }
    }
    if (!closing_messages_.empty()) {
        if (release_screen_) release_screen_();
        for (const std::string& message : closing_messages_) {
            const std::string line = message + "\n";
            (void)write_fully(2, line.data(), line.size());
        }
    }
    return code;
}

void HostLifetime::end_process(int code) {
    if (console_) console_->flush();
    ::_exit(code);
}

bool HostLifetime::write_exit_directory_file(const std::string& text, std::string* reason) {
    std::string why;
    const char* name = std::getenv("KAV_CWD_FILE");
    bool ok = false;
    if (!name || !*name) {
        why = "KAV_CWD_FILE is not set";
    } else {
        const int fd = open_regular_for_writing(name, O_WRONLY, true, 0600, why);
        if (fd >= 0) {
            ok = ::ftruncate(fd, 0) == 0 && write_fully(fd, text.data(), text.size());
            if (!ok) why = std::strerror(errno);
            if (::close(fd) != 0 && ok) {
                ok = false;
                why = std::strerror(errno);
            }
        }
    }
    if (reason) *reason = why;
    return ok;
}

void HostLifetime::exit_directory_failed(const std::string& drive_form) {
    std::string shown = drive_form, why = "it no longer exists";
    if (disk_) {
        shown = disk_->display_path(drive_form);
        HostPathInfo info;
        struct stat st;
        errno = 0;
        if (disk_->resolve(drive_form.c_str(), info) && ::lstat(info.host.c_str(), &st) == 0)
            why = S_ISDIR(st.st_mode) ? "it cannot be entered" : "it is no longer a directory";
        else if (errno != ENOENT && errno != ENOTDIR && errno != 0)
            why = std::strerror(errno);
    }
    closing_messages_.push_back("kav: G: cannot go to " + path_as_line(shown) + ": " + why +
                                "; the shell stays where it is.");
}

void HostLifetime::set_picked_directory(const std::string& drive_form, char end) {
    if (!disk_) return;
    HostPathInfo info;
    struct stat st;
    // The path goes out as it is found now: a directory removed since the
    // search, or replaced by a link (the search reports none), is said rather
    // than handed over.
    if (disk_->resolve(drive_form.c_str(), info) && ::lstat(info.host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        picked_ = true;
        picked_path_ = info.host;
        picked_end_ = end;
        return;
    }
    pick_failed_ = true;
    closing_messages_.push_back("kav: cannot pick " + path_as_line(disk_->display_path(drive_form)) +
                                ": it is no longer a directory; nothing printed.");
}

void HostLifetime::set_exit_directory(const std::string& drive_form) {
    if (!disk_) return;
    HostPathInfo info;
    if (!disk_->resolve(drive_form.c_str(), info)) return;
    const char* name = std::getenv("KAV_CWD_FILE");
    if (!name || !*name) {
        closing_messages_.push_back(
            "kav: going there needs the shell function, which sets KAV_CWD_FILE; see \"Going there with G\" in the "
            "README.");
        return;
    }
    std::string reason;
    if (!write_exit_directory_file(info.host, &reason))
        closing_messages_.push_back("kav: the directory chosen with G cannot be handed to the shell through "
                                    "KAV_CWD_FILE: " +
                                    reason + ".");
}

}  // namespace kav
