// Running part of a test as another user (the super-user's tests only), so that
// permissions bind. What that user runs must be where that user can reach it:
// a clone of the project may sit in a folder only its owner may enter, so the
// program is copied to a fresh folder anyone may enter, and a test that still
// cannot give the user what it needs says so and skips, rather than reporting
// the run that never happened as a wrong answer.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/temp_tree.h"

namespace kav::test {

// The user the tests become: nobody, who owns nothing of the machine's.
inline constexpr uid_t other_user = 65534;

// Becomes `uid` (and its group of the same number) for good; false when the
// system refuses.
inline bool become_user(uid_t uid) {
    return ::setgroups(0, nullptr) == 0 && ::setgid(static_cast<gid_t>(uid)) == 0 && ::setuid(uid) == 0;
}

// "" when `uid` can reach `path` with `access_mode` (R_OK, X_OK...), every
// folder on the way searched; else why not, in words for a skip message.
inline std::string unreachable_for(uid_t uid, const std::string& path, int access_mode) {
    const int code = exit_code_in_child([&] {
        if (!become_user(uid)) return 254;
        return ::access(path.c_str(), access_mode) == 0 ? 0 : errno;
    });
    if (code == 0) return "";
    const std::string who = "user " + std::to_string(uid);
    if (code == 254) return "cannot become " + who;
    if (code < 0) return "cannot check what " + who + " may reach";
    return who + " cannot reach " + path + ": " + std::strerror(code);
}

// A private copy of a program in a fresh folder of mode 0755 under the
// system's temporary folder, removed with the object. `why_not()` is "" when
// `uid` can run it, else the reason.
class ReachableCopy {
public:
    ReachableCopy(const std::string& program, uid_t uid) : folder_("bin") {
        if (!folder_.ok()) {
            why_not_ = "cannot make a temporary folder";
            return;
        }
        ::chmod(folder_.root().c_str(), 0755);
        path_ = folder_.path(std::filesystem::path(program).filename().string());
        std::error_code ec;
        std::filesystem::copy_file(program, path_, ec);
        if (ec || ::chmod(path_.c_str(), 0755) != 0) {
            why_not_ = "cannot copy " + program + ": " + ec.message();
            return;
        }
        why_not_ = unreachable_for(uid, path_, X_OK);
    }
    const std::string& path() const { return path_; }
    const std::string& why_not() const { return why_not_; }

private:
    TempTree folder_;
    std::string path_;
    std::string why_not_;
};

}  // namespace kav::test
