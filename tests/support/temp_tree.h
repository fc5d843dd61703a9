// A temporary directory for tests on the host's files, removed with everything
// in it at the end.
#pragma once

#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace kav::test {

class TempTree {
public:
    // "kav-<tag>-XXXXXX" in the system's temporary directory, named by its real
    // path so that paths the program shows can be compared with it.
    explicit TempTree(const std::string& tag = "host") {
        std::string templ = (std::filesystem::temp_directory_path() / ("kav-" + tag + "-XXXXXX")).string();
        std::error_code ec;
        if (::mkdtemp(templ.data())) root_ = std::filesystem::canonical(templ, ec).string();
        if (ec) root_ = templ;
    }
    ~TempTree() {
        if (root_.empty()) return;
        // A program a test started in a terminal may still be ending when the
        // test is: a shell saving its history, kav writing its cache after the
        // hang-up. What it writes meanwhile makes a removal fail, so try again
        // for a while.
        for (int attempt = 0; attempt < 50 && !remove_everything(); ++attempt) ::usleep(100 * 1000);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& root() const { return root_; }
    bool ok() const { return !root_.empty(); }
    std::string path(const std::string& relative) const { return root_ + "/" + relative; }

    void dir(const std::string& relative) const { std::filesystem::create_directories(path(relative)); }
    void file(const std::string& relative, const std::string& content = "x") const {
        std::ofstream(path(relative)) << content;
    }
    void link(const std::string& target, const std::string& relative) const {
        std::filesystem::create_directory_symlink(target, path(relative));
    }
    // Sets the modification time to a local date and time.
    void touch(const std::string& relative, int year, int month, int day, int hour = 12, int minute = 0,
               int second = 0) const {
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_sec = second;
        tm.tm_isdst = -1;
        timeval times[2];
        times[0].tv_sec = times[1].tv_sec = std::mktime(&tm);
        times[0].tv_usec = times[1].tv_usec = 0;
        ::utimes(path(relative).c_str(), times);
    }

private:
    bool remove_everything() const {
        // Give back permissions taken away by a test so everything can go.
        ::chmod(root_.c_str(), 0755);
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(
                 root_, std::filesystem::directory_options::skip_permission_denied, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
        }
        std::filesystem::remove_all(root_, ec);
        return !std::filesystem::exists(root_, ec);
    }
    std::string root_;
};

// Runs `body` in a child process and gives its exit code (-1 when it did not
// end normally). Unlike a death test, the child does not run the test again
// from its start, so no fixture of the child's is left behind.
inline int exit_code_in_child(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kav::test
