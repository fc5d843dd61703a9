// The host's tree removal on real temporary trees.
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/host/disk/host_disk.h"
#include "platform/host/walk/tree_remover.h"
#include "support/temp_tree.h"

namespace fs = std::filesystem;

namespace kav {
namespace {

// A temporary folder standing for drive C: ("C:/x" is <root>/x).
class TreeRemoverTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(tree.ok());
        root = tree.root();
    }

    // Drive C: is the folder unless `drives` maps the letters otherwise; then
    // drive-form paths become host paths as the program makes them (a root as
    // the map names it, without a trailing separator).
    HostTreeRemover remover() {
        if (drives.empty())
            return HostTreeRemover([this](const std::string& drive_form) -> std::string {
                return drive_form.rfind("C:", 0) == 0 ? root + drive_form.substr(2) : std::string();
            });
        std::vector<HostDrive> mapped;
        for (const auto& [letter, host] : drives) mapped.push_back(HostDrive{letter, host, DriveKind::local});
        disk = std::make_unique<HostDisk>(DriveMap(mapped), root);
        return HostTreeRemover([d = disk.get()](const std::string& drive_form) {
            HostPathInfo info;
            return d->resolve(drive_form.c_str(), info) ? info.host : std::string();
        });
    }
    void file(const std::string& rel, const std::string& text = "x") {
        fs::create_directories(fs::path(root + "/" + rel).parent_path());
        std::ofstream(root + "/" + rel) << text;
    }
    void dir(const std::string& rel) { fs::create_directories(root + "/" + rel); }
    bool exists(const std::string& rel) {
        struct stat st;
        return lstat((root + "/" + rel).c_str(), &st) == 0;
    }

    int run(const std::string& path, std::vector<std::string>& removed, std::string& error) {
        auto r = remover();
        return r.remove_tree(path, [&](const std::string& p) { removed.push_back(p); }, error);
    }

    mode_t mode_of(const std::string& rel) {
        struct stat st {};
        lstat((root + "/" + rel).c_str(), &st);
        return st.st_mode & 07777;
    }
    // Everything below the folder (the folder itself included) owned by `uid`.
    void give_to(uid_t uid) {
        ASSERT_EQ(lchown(root.c_str(), uid, uid), 0);
        for (const auto& e : fs::recursive_directory_iterator(root))
            ASSERT_EQ(lchown(e.path().c_str(), uid, uid), 0) << e.path();
    }

    test::TempTree tree{"remover"};
    std::string root;
    std::map<char, std::string> drives;  // letter to host root
    std::unique_ptr<HostDisk> disk;      // the drive map's, while `drives` is used
};

// Users other than the one running the tests, with no entry in the user list.
constexpr uid_t deleter = 48201;
constexpr uid_t other_user = 48202;

// Runs `body` in a child process as the ordinary user `uid` and returns what it
// gives back ("cannot become user" when the child could not become it).
std::string as_user(uid_t uid, const std::function<std::string()>& body) {
    int out[2];
    if (pipe(out) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        std::string text = "cannot become user";
        if (setgroups(0, nullptr) == 0 && setresgid(uid, uid, uid) == 0 && setresuid(uid, uid, uid) == 0) text = body();
        (void)!write(out[1], text.data(), text.size());
        _exit(0);
    }
    close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return text;
}

// Sets or clears the immutable flag of a file; false where the file system or
// the user cannot.
bool set_immutable(const std::string& path, bool on) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return ok;
}

// Clears the flag again at the end, so the folder can go.
struct Immutable {
    std::string path;
    bool set;
    explicit Immutable(std::string p) : path(std::move(p)), set(set_immutable(path, true)) {}
    ~Immutable() {
        if (set) set_immutable(path, false);
    }
};

// A file system mounted for one test (a tmpfs, or a folder bound elsewhere),
// taken away again at the end. Mounting needs root.
class Mounted {
public:
    static std::unique_ptr<Mounted> tmpfs(const std::string& at, std::string& why) {
        return make(::mount("kavtest", at.c_str(), "tmpfs", 0, "size=1m"), at, why);
    }
    static std::unique_ptr<Mounted> bind(const std::string& from, const std::string& at, std::string& why) {
        return make(::mount(from.c_str(), at.c_str(), nullptr, MS_BIND, nullptr), at, why);
    }
    ~Mounted() { ::umount2(at_.c_str(), MNT_DETACH); }

private:
    explicit Mounted(std::string at) : at_(std::move(at)) {}
    static std::unique_ptr<Mounted> make(int rc, const std::string& at, std::string& why) {
        if (rc == 0) return std::unique_ptr<Mounted>(new Mounted(at));
        why = "cannot mount at " + at + ": " + std::strerror(errno);
        return nullptr;
    }
    std::string at_;
};

#define SKIP_UNLESS_ROOT() \
    if (::geteuid() != 0) GTEST_SKIP() << "mounts, other users and file flags need root; run the tests as root to check this"

TEST_F(TreeRemoverTest, RemovesThreeLevelsBottomUpFirstSubdirectoryFirst) {
    file("A/B/X/deep.txt");
    file("A/B/b.txt");
    file("A/.hidden");
    file("A/a.txt");
    dir("AB");  // begins with the same letters, outside the tree
    std::vector<std::string> removed;
    std::string error;
    EXPECT_EQ(run("C:/A", removed, error), 0) << error;
    EXPECT_EQ(removed, (std::vector<std::string>{"C:/A/B/X", "C:/A/B", "C:/A"}));
    EXPECT_FALSE(exists("A"));
    EXPECT_TRUE(exists("AB"));
    EXPECT_TRUE(error.empty());
}

TEST_F(TreeRemoverTest, ReadOnlyFilesAndDirectoriesAreRemoved) {
    file("T/R/ro.txt");
    file("T/plain.txt");
    chmod((root + "/T/R/ro.txt").c_str(), 0444);
    chmod((root + "/T/R").c_str(), 0555);   // no owner write: entries cannot go as it is
    chmod((root + "/T").c_str(), 0500);
    std::vector<std::string> removed;
    std::string error;
    EXPECT_EQ(run("C:/T", removed, error), 0) << error;
    EXPECT_FALSE(exists("T"));
    EXPECT_EQ(removed.size(), 2u);
}

TEST_F(TreeRemoverTest, LinkIsRemovedAndItsTargetUntouched) {
    file("outside/keep.txt", "keep");
    dir("outside/sub");
    file("T/a.txt");
    dir("T/D");
    ASSERT_EQ(symlink((root + "/outside").c_str(), (root + "/T/D/to_outside").c_str()), 0);
    ASSERT_EQ(symlink((root + "/outside/keep.txt").c_str(), (root + "/T/file_link").c_str()), 0);
    std::vector<std::string> removed;
    std::string error;
    EXPECT_EQ(run("C:/T", removed, error), 0) << error;
    EXPECT_FALSE(exists("T"));
    EXPECT_TRUE(exists("outside/keep.txt"));
    EXPECT_TRUE(exists("outside/sub"));
    std::ifstream in(root + "/outside/keep.txt");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "keep");
    EXPECT_EQ(removed, (std::vector<std::string>{"C:/T/D", "C:/T"}));
}

TEST_F(TreeRemoverTest, WhatCannotBeRemovedOrIsGone) {
    struct Case {
        const char* name;
        std::string path;
        int result;
        std::vector<std::string> removed;
        bool error_expected;
    };
    file("F/file.txt");
    file("F/sub/in_sub.txt");
    file("plain.txt");
    dir("target");
    ASSERT_EQ(symlink((root + "/target").c_str(), (root + "/linkdir").c_str()), 0);
    // The list never makes a path with a step up; the remover is the last guard.
    const std::string folder = fs::path(root).filename().string();
    const std::vector<Case> cases = {
        {"vanished tree counts as gone", "C:/gone", 0, {"C:/gone"}, false},
        {"a file is not a tree", "C:/plain.txt", 1, {}, true},
        {"a link as the root is left alone", "C:/linkdir", 1, {}, true},
        {"a path with no host form", "Q:/F", 1, {}, true},
        {"a step up as the last step", "C:/F/sub/..", 1, {}, true},
        {"a step up out of the drive and back", "C:/../" + folder + "/F", 1, {}, true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> removed;
        std::string error;
        EXPECT_EQ(run(c.path, removed, error), c.result) << c.name;
        EXPECT_EQ(removed, c.removed) << c.name;
        EXPECT_EQ(!error.empty(), c.error_expected) << c.name << ": " << error;
    }
    EXPECT_TRUE(exists("plain.txt"));
    EXPECT_TRUE(exists("linkdir"));
    EXPECT_TRUE(exists("target"));
    EXPECT_TRUE(exists("F/file.txt"));
    EXPECT_TRUE(exists("F/sub/in_sub.txt"));
}

// The entry is reached from its drive's root one real directory at a time: a
// step that became a link (while the confirmation was open) or a file refuses
// the removal, and the place the link leads to keeps everything.
TEST_F(TreeRemoverTest, AStepOnTheWayThatIsNoRealDirectoryRefuses) {
    struct Case {
        const char* name;
        std::function<void()> make;  // turns the way to tree/a/b into what the case needs
        std::string refused_at;      // the step named in the error
    };
    const std::vector<Case> cases = {
        {"a parent became a link",
         [&] {
             fs::remove_all(root + "/tree/a");
             ASSERT_EQ(symlink((root + "/outside").c_str(), (root + "/tree/a").c_str()), 0);
         },
         "/tree/a"},
        {"a grandparent became a link",
         [&] {
             fs::rename(root + "/tree", root + "/moved");
             ASSERT_EQ(symlink((root + "/outside/tree").c_str(), (root + "/tree").c_str()), 0);
         },
         "/tree"},
        {"a relative link to the parent's sibling",
         [&] {
             fs::remove_all(root + "/tree/a");
             ASSERT_EQ(symlink("../outside", (root + "/tree/a").c_str()), 0);
         },
         "/tree/a"},
        {"a parent became a file",
         [&] {
             fs::remove_all(root + "/tree/a");
             file("tree/a");
         },
         "/tree/a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root + "/tree");
        fs::remove_all(root + "/moved");
        fs::remove_all(root + "/outside");
        file("tree/a/b/mine.txt");
        file("outside/b/keep.txt", "keep");
        file("outside/tree/a/b/keep.txt", "keep");
        c.make();
        std::vector<std::string> removed;
        std::string error;
        EXPECT_EQ(run("C:/tree/a/b", removed, error), 1);
        EXPECT_TRUE(removed.empty());
        EXPECT_EQ(error.rfind(root + c.refused_at + ":", 0), 0u) << error;
        EXPECT_TRUE(exists("outside/b/keep.txt"));
        EXPECT_TRUE(exists("outside/tree/a/b/keep.txt"));
    }
}

// The drive's root itself may be given through a link (the user's drive map
// says so); below it the way is checked, and a parent that is gone means the
// entry is gone too.
TEST_F(TreeRemoverTest, DriveRootThroughALinkAndAParentThatIsGone) {
    file("real/tree/a/b/f.txt");
    ASSERT_EQ(symlink((root + "/real").c_str(), (root + "/drive").c_str()), 0);
    drives = {{'C', root + "/drive"}};
    std::vector<std::string> removed;
    std::string error;
    EXPECT_EQ(run("C:/tree/a/b", removed, error), 0) << error;
    EXPECT_EQ(removed, std::vector<std::string>{"C:/tree/a/b"});
    EXPECT_FALSE(exists("real/tree/a/b"));
    EXPECT_TRUE(exists("real/tree/a"));

    removed.clear();
    EXPECT_EQ(run("C:/tree/gone/b", removed, error), 0) << error;
    EXPECT_EQ(removed, std::vector<std::string>{"C:/tree/gone/b"});
}

// With the whole system as drive C: (the default map) the way starts at "/",
// and what is reported names host paths without a doubled separator.
TEST_F(TreeRemoverTest, DriveAtTheSystemRoot) {
    file("sys/a/b/f.txt");
    file("outside/b/keep.txt", "keep");
    drives = {{'C', "/"}};
    const std::string at = "C:" + root;
    std::vector<std::string> removed;
    std::string error;
    EXPECT_EQ(run(at + "/sys/a/b", removed, error), 0) << error;
    EXPECT_EQ(removed, std::vector<std::string>{at + "/sys/a/b"});
    EXPECT_FALSE(exists("sys/a/b"));

    fs::remove_all(root + "/sys/a");
    ASSERT_EQ(symlink((root + "/outside").c_str(), (root + "/sys/a").c_str()), 0);
    removed.clear();
    EXPECT_EQ(run(at + "/sys/a/b", removed, error), 1);
    EXPECT_EQ(error.rfind(root + "/sys/a: ", 0), 0u) << error;
    EXPECT_TRUE(removed.empty());
    EXPECT_TRUE(exists("outside/b/keep.txt"));
}

// The root of any mapped drive stays, whichever drive's list shows it: as the
// entry itself or anywhere below it, whatever its letter, and when the map
// names it through a link. Nothing of the tree goes.
TEST_F(TreeRemoverTest, NoDrivesRootIsRemoved) {
    struct Case {
        const char* name;
        std::map<char, std::string> drives;  // relative to the folder
        std::string path;
        std::string error_has;
    };
    const std::vector<Case> cases = {
        {"another drive's root as the entry", {{'C', "t"}, {'D', "t/other"}}, "C:/other", "drive D:"},
        {"another drive's root below the entry", {{'C', "t"}, {'D', "t/other/x"}}, "C:/other", "drive D:"},
        {"the same folder under two letters", {{'C', "t"}, {'E', "t"}}, "C:/", "drive C:"},
        {"a drive's own root", {{'C', "t"}}, "C:/", "drive C:"},
        {"drive A: below the entry", {{'A', "t/other/x"}, {'C', "t"}}, "C:/other", "drive A:"},
        {"drive Z: as the entry", {{'C', "t"}, {'Z', "t/other"}}, "C:/other", "drive Z:"},
        {"drive Z: below the entry", {{'C', "t"}, {'Z', "t/other/x"}}, "C:/other", "drive Z:"},
        {"a drive mapped through a link", {{'C', "t"}, {'D', "dlink"}}, "C:/other", "drive D:"},
        {"a drive mapped through a link below the entry", {{'C', "t"}, {'D', "xlink"}}, "C:/other", "drive D:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root + "/t");
        fs::remove(root + "/dlink");
        fs::remove(root + "/xlink");
        file("t/other/a_first.txt");
        file("t/other/x/f.txt");
        file("t/other/y.txt");
        ASSERT_EQ(symlink((root + "/t/other").c_str(), (root + "/dlink").c_str()), 0);
        ASSERT_EQ(symlink((root + "/t/other/x").c_str(), (root + "/xlink").c_str()), 0);
        drives.clear();
        for (const auto& [letter, rel] : c.drives) drives[letter] = root + "/" + rel;
        std::vector<std::string> removed;
        std::string error;
        EXPECT_EQ(run(c.path, removed, error), REMOVE_NOTHING_DELETED);
        EXPECT_NE(error.find(c.error_has), std::string::npos) << error;
        for (const char* kept : {"t/other/a_first.txt", "t/other/x/f.txt", "t/other/y.txt"})
            EXPECT_TRUE(exists(kept)) << kept;
        EXPECT_TRUE(removed.empty()) << removed.front();
    }
}

// A sibling directory swapped for a link to an outside folder after the
// directory was listed and before it is entered: the link goes, the folder it
// leads to keeps everything. The swap is made when the first sibling is
// reported gone, whichever the listing put first.
TEST_F(TreeRemoverTest, SiblingSwappedForALinkMidRemovalLeavesItsTarget) {
    file("T/one/a.txt");
    file("T/two/b.txt");
    file("outside/keep.txt", "keep");
    file("outside/sub/deeper.txt", "keep");
    std::vector<std::string> removed;
    std::string error;
    std::string swapped;
    auto r = remover();
    const int rc = r.remove_tree(
        "C:/T",
        [&](const std::string& gone) {
            removed.push_back(gone);
            if (!swapped.empty() || (gone != "C:/T/one" && gone != "C:/T/two")) return;
            swapped = gone == "C:/T/one" ? "two" : "one";
            fs::remove_all(root + "/T/" + swapped);
            ASSERT_EQ(symlink((root + "/outside").c_str(), (root + "/T/" + swapped).c_str()), 0);
        },
        error);
    ASSERT_FALSE(swapped.empty());
    EXPECT_EQ(rc, 0) << error;
    EXPECT_FALSE(exists("T"));
    EXPECT_TRUE(exists("outside/keep.txt"));
    EXPECT_TRUE(exists("outside/sub/deeper.txt"));
    EXPECT_EQ(removed.back(), "C:/T");
}

// Mount points: the entry itself is refused; below it nothing on another mount
// is entered, a bind mount of an outside folder on the same file system
// included (its device is the tree's own).
TEST_F(TreeRemoverTest, MountPointsAreNeverEnteredOrRemoved) {
    SKIP_UNLESS_ROOT();
    struct Case {
        const char* name;
        bool bind;              // else a tmpfs
        std::string mount_at;   // below the folder
        std::string path;       // what is removed
        std::string error_has;
        std::vector<std::string> gone;  // below the folder, besides what the mount holds
    };
    const std::vector<Case> cases = {
        {"a tmpfs as the entry", false, "tree/data/mnt", "C:/tree/data/mnt", "another file system", {}},
        {"a bind mount as the entry", true, "tree/data/mnt", "C:/tree/data/mnt", "a mount point", {}},
        {"a bind mount below the entry", true, "tree/data/mnt", "C:/tree/data", "on another file system", {}},
        {"a tmpfs below the entry", false, "tree/data/mnt", "C:/tree/data", "on another file system", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root + "/tree");
        fs::remove_all(root + "/outside");
        file("tree/data/plain.txt");
        dir(c.mount_at);
        file("outside/sub/keep.txt", "keep");
        std::string why;
        std::unique_ptr<Mounted> m = c.bind ? Mounted::bind(root + "/outside", root + "/" + c.mount_at, why)
                                            : Mounted::tmpfs(root + "/" + c.mount_at, why);
        ASSERT_TRUE(m) << why;
        if (!c.bind) file(c.mount_at + "/sub/keep.txt", "keep");
        const struct stat before = [&] {
            struct stat st {};
            stat((root + "/" + c.mount_at).c_str(), &st);
            return st;
        }();
        ASSERT_EQ(before.st_dev == [&] {
            struct stat st {};
            stat(root.c_str(), &st);
            return st.st_dev;
        }(), c.bind) << "a bind mount keeps the device, a tmpfs has its own";

        std::vector<std::string> removed;
        std::string error;
        EXPECT_EQ(run(c.path, removed, error), 1);
        EXPECT_EQ(error.rfind(root + "/" + c.mount_at + ":", 0), 0u) << error;
        EXPECT_NE(error.find(c.error_has), std::string::npos) << error;
        EXPECT_TRUE(removed.empty()) << removed.front();
        EXPECT_TRUE(exists(c.mount_at + "/sub/keep.txt"));
        EXPECT_TRUE(exists("outside/sub/keep.txt"));
        for (const std::string& g : c.gone) EXPECT_FALSE(exists(g)) << g;
        EXPECT_TRUE(exists("tree/data/plain.txt")) << "found before the mount, kept as everything is";
        m.reset();
        EXPECT_TRUE(exists(c.mount_at)) << "the mount point itself stays";
    }
}

// A directory of the deleter's own that she may not read or change is made
// usable through the descriptor the remover opened, so a link swapped in for
// its name between the look and the change (by anyone who can write in the
// folder) leads nowhere: the file it names keeps its mode.
TEST_F(TreeRemoverTest, ModeChangesGoThroughTheDirectoryNeverThroughALinkSwappedIn) {
    SKIP_UNLESS_ROOT();
    struct Case {
        const char* name;
        mode_t mode;  // of the directory the remover must make usable
    };
    const std::vector<Case> cases = {{"unreadable", 0000}, {"read-only", 0500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root + "/T");
        file("T/locked/inner.txt");
        file("outside.txt", "mine");
        give_to(deleter);
        ASSERT_EQ(chmod(root.c_str(), 0755), 0);
        ASSERT_EQ(chmod((root + "/outside.txt").c_str(), 0600), 0);
        ASSERT_EQ(chmod((root + "/T/locked").c_str(), c.mode), 0);
        const std::string said = as_user(deleter, [&] {
            auto r = remover();
            int swaps = 0;
            r.set_before_mode_change([&](const std::string& drive_path) {
                if (drive_path != "C:/T/locked" || swaps > 0) return;
                // Within its folder: moving a directory elsewhere needs write
                // permission on it, which it lacks.
                if (rename((root + "/T/locked").c_str(), (root + "/T/moved").c_str()) == 0 &&
                    symlink((root + "/outside.txt").c_str(), (root + "/T/locked").c_str()) == 0)
                    ++swaps;
            });
            std::string error;
            const int rc = r.remove_tree("C:/T", [](const std::string&) {}, error);
            return std::to_string(rc) + " swaps " + std::to_string(swaps) + " " + error;
        });
        EXPECT_EQ(said.rfind("0 swaps 1 ", 0), 0u) << said;
        EXPECT_EQ(mode_of("outside.txt"), 0600u);
        std::ifstream in(root + "/outside.txt");
        std::string text;
        in >> text;
        EXPECT_EQ(text, "mine");
        EXPECT_FALSE(exists("T"));
    }
}

// Anything below the entry that the removal would have to refuse is found
// before anything is deleted: then nothing is, and the place is named.
TEST_F(TreeRemoverTest, WhatWouldBeRefusedBelowIsFoundBeforeAnythingIsDeleted) {
    SKIP_UNLESS_ROOT();
    struct Case {
        const char* name;
        uid_t as;                   // 0: the deleter is root
        std::string refused;        // below the folder
        std::function<bool(TreeRemoverTest&)> make;  // false: cannot be made here
        std::string error_has;
    };
    const std::vector<Case> cases = {
        {"an immutable directory", 0, "T/b/fixed",
         [](TreeRemoverTest& t) {
             t.dir("T/b/fixed");
             return set_immutable(t.root + "/T/b/fixed", true);
         },
         "immutable"},
        {"another user's folder the deleter may not empty", deleter, "T/b/hers",
         [](TreeRemoverTest& t) {
             t.file("T/b/hers/her.txt");
             t.give_to(deleter);
             return lchown((t.root + "/T/b/hers").c_str(), other_user, other_user) == 0 &&
                    chmod((t.root + "/T/b/hers").c_str(), 0755) == 0;
         },
         "another user's"},
        {"another user's file in her sticky folder", deleter, "T/b/shared/her.txt",
         [](TreeRemoverTest& t) {
             t.file("T/b/shared/her.txt");
             t.give_to(deleter);
             return lchown((t.root + "/T/b/shared").c_str(), other_user, other_user) == 0 &&
                    lchown((t.root + "/T/b/shared/her.txt").c_str(), other_user, other_user) == 0 &&
                    chmod((t.root + "/T/b/shared").c_str(), 01777) == 0;
         },
         "another user's"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root + "/T");
        file("T/a.txt");
        file("T/b/b.txt");
        file("T/c/c.txt");
        const bool made = c.make(*this);
        ASSERT_EQ(chmod(root.c_str(), 0755), 0);
        if (!made) {
            std::printf("skipped (cannot be made here): %s\n", c.name);
            continue;
        }
        auto remove = [&] {
            auto r = remover();
            std::string error;
            const int rc = r.remove_tree("C:/T", [](const std::string&) {}, error);
            return std::to_string(rc) + " " + error;
        };
        const std::string said = c.as == 0 ? remove() : as_user(c.as, remove);
        set_immutable(root + "/T/b/fixed", false);
        EXPECT_EQ(said.rfind(std::to_string(REMOVE_NOTHING_DELETED) + " " + root + "/" + c.refused + ": ", 0), 0u)
            << said;
        EXPECT_NE(said.find(c.error_has), std::string::npos) << said;
        for (const char* kept : {"T/a.txt", "T/b/b.txt", "T/c/c.txt"}) EXPECT_TRUE(exists(kept)) << kept;
    }
}

// A failure only the removal itself meets (a file made immutable) stops it: it
// says that some was deleted and what could not be, and the folders of the
// deleter's own that were made writable get their modes back. Root never
// changes a mode, its own folders' or another user's.
TEST_F(TreeRemoverTest, AFailureDuringTheRemovalSaysWhatAndPutsModesBack) {
    SKIP_UNLESS_ROOT();
    struct Case {
        const char* name;
        uid_t as;     // the deleter; 0 for root
        uid_t owner;  // of the tree
        std::vector<std::string> changed;  // drive-form paths whose modes the remover changes
    };
    const std::vector<Case> cases = {
        {"the deleter's read-only folders", deleter, deleter, {"C:/T/ro", "C:/T/ro/z", "C:/T/ro", "C:/T/ro/z"}},
        {"another user's read-only folders, deleted by root", 0, other_user, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root + "/T");
        file("T/a.txt");
        file("T/ro/z/stuck.txt");
        give_to(c.owner);
        ASSERT_EQ(lchown(root.c_str(), c.as, c.as), 0);
        ASSERT_EQ(chmod(root.c_str(), 0755), 0);
        Immutable stuck(root + "/T/ro/z/stuck.txt");
        if (!stuck.set) GTEST_SKIP() << "this file system has no immutable files";
        ASSERT_EQ(chmod((root + "/T/ro/z").c_str(), 0500), 0);
        ASSERT_EQ(chmod((root + "/T/ro").c_str(), 0555), 0);
        auto remove = [&] {
            auto r = remover();
            std::string changes;
            r.set_before_mode_change([&](const std::string& p) { changes += p + ";"; });
            std::string error;
            const int rc = r.remove_tree("C:/T", [](const std::string&) {}, error);
            return std::to_string(rc) + "|" + changes + "|" + error;
        };
        const std::string said = c.as == 0 ? remove() : as_user(c.as, remove);
        std::string changes;
        for (const std::string& p : c.changed) changes += p + ";";
        EXPECT_EQ(said.rfind(std::to_string(REMOVE_PARTLY) + "|" + changes + "|" + root + "/T/ro/z/stuck.txt: ", 0),
                  0u)
            << said;
        EXPECT_FALSE(exists("T/a.txt"));
        EXPECT_TRUE(exists("T/ro/z/stuck.txt"));
        EXPECT_EQ(mode_of("T/ro"), 0555u);
        EXPECT_EQ(mode_of("T/ro/z"), 0500u);
    }
}

// The remover takes apart a tree far deeper than the processor's stack could
// follow level by level and with paths far past what the host names in one
// go, with a small stack, few descriptors and the deepest directory first.
TEST_F(TreeRemoverTest, AHundredThousandLevelsGoWithASmallStackAndFewDescriptors) {
    constexpr int levels = 100000;
    {
        int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        for (int i = 0; i < levels; ++i) {
            ASSERT_EQ(mkdirat(fd, "d", 0700), 0) << i;
            if (i == levels - 1) {
                const int f = openat(fd, "bottom.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
                ASSERT_GE(f, 0);
                close(f);
            }
            const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            close(fd);
            ASSERT_GE(next, 0) << i;
            fd = next;
        }
        close(fd);
    }
    file("beside/keep.txt");
    // In a child, on a thread with a 256 KiB stack and room for 32 descriptors.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit few{32, 32};
        if (setrlimit(RLIMIT_NOFILE, &few) != 0) _exit(10);
        struct Job {
            TreeRemoverTest* test;
            int rc = -1;
            std::size_t removed = 0;
            std::string first;
        } job{this, -1, 0, {}};
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, 256 * 1024);
        pthread_t thread;
        auto body = [](void* arg) -> void* {
            auto* j = static_cast<Job*>(arg);
            auto r = j->test->remover();
            std::string error;
            j->rc = r.remove_tree(
                "C:/d",
                [j](const std::string& p) {
                    if (j->removed++ == 0) j->first = p;
                },
                error);
            if (j->rc != 0) std::fprintf(stderr, "%s\n", error.substr(error.size() > 200 ? error.size() - 200 : 0).c_str());
            return nullptr;
        };
        if (pthread_create(&thread, &attr, body, &job) != 0) _exit(11);
        pthread_join(thread, nullptr);
        std::size_t depth = 0;
        for (std::size_t at = 0; (at = job.first.find("/d", at)) != std::string::npos; at += 2) ++depth;
        _exit(job.rc != 0 ? 12 : job.removed != levels ? 13 : depth != levels ? 14 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10-11: no room, 12: failed, 13: not every level reported, 14: not deepest first";
    EXPECT_FALSE(exists("d"));
    EXPECT_TRUE(exists("beside/keep.txt"));
}

// With few descriptors the walk climbs back through each directory's "..": a
// directory moved away meanwhile stops the removal there instead of going on
// in the place it now leads to, and modes changed on the way are put back.
TEST_F(TreeRemoverTest, ClimbingBackFindsTheDirectoryTheWalkCameFrom) {
    file("T/a/b/c/d/e/f.txt");
    file("T/a/b/c/sibling/s.txt");
    file("elsewhere/keep/k.txt");
    auto r = remover();
    r.set_descriptor_limit(2);
    std::vector<std::string> removed;
    std::string error;
    bool moved = false;
    const int rc = r.remove_tree(
        "C:/T", DirIdentity{},
        [&](const std::string& p, const DirIdentity&) {
            removed.push_back(p);
            if (p != "C:/T/a/b/c/d/e" || moved) return;
            // While the walk is inside T/a/b/c/d, its grandparent leaves the tree.
            moved = rename((root + "/T/a/b").c_str(), (root + "/elsewhere/b").c_str()) == 0;
        },
        error);
    ASSERT_TRUE(moved);
    EXPECT_EQ(rc, REMOVE_PARTLY);
    EXPECT_NE(error.find("moved during the removal"), std::string::npos) << error;
    EXPECT_TRUE(exists("elsewhere/keep/k.txt"));
    EXPECT_TRUE(exists("T/a"));
}

// Del acts on the directory that was found: when its path now leads to
// another directory (renamed in, made anew), nothing is removed.
TEST_F(TreeRemoverTest, OnlyTheDirectoryThatWasFoundIsRemoved) {
    struct Case {
        const char* name;
        std::function<void(TreeRemoverTest&)> change;  // after it was found
        int result;
    };
    const std::vector<Case> cases = {
        {"still there", [](TreeRemoverTest&) {}, REMOVE_DONE},
        {"made anew under the same name",
         [](TreeRemoverTest& t) {
             fs::rename(t.root + "/x", t.root + "/x_old");
             t.file("x/new.txt");
         },
         REMOVE_NOTHING_DELETED},
        {"another directory renamed in",
         [](TreeRemoverTest& t) {
             fs::rename(t.root + "/x", t.root + "/x_old");
             fs::rename(t.root + "/other", t.root + "/x");
         },
         REMOVE_NOTHING_DELETED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* d : {"x", "x_old", "other"}) fs::remove_all(root + "/" + d);
        file("x/found.txt");
        file("other/o.txt");
        struct stat st {};
        ASSERT_EQ(stat((root + "/x").c_str(), &st), 0);
        const DirIdentity found{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
        c.change(*this);
        ASSERT_EQ(stat((root + "/x").c_str(), &st), 0);
        const DirIdentity now{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
        auto r = remover();
        std::vector<DirIdentity> gone;
        std::string error;
        const int rc = r.remove_tree("C:/x", found, [&](const std::string&, const DirIdentity& id) { gone.push_back(id); },
                                     error);
        EXPECT_EQ(rc, c.result) << error;
        if (c.result == REMOVE_DONE) {
            EXPECT_EQ(gone, std::vector<DirIdentity>{found});
            EXPECT_FALSE(exists("x"));
        } else {
            EXPECT_EQ(error, root + "/x: no longer the directory that was found, not removed");
            EXPECT_TRUE(gone.empty());
            EXPECT_TRUE(exists("x"));
            EXPECT_FALSE(now == found);
        }
        EXPECT_TRUE(exists(c.result == REMOVE_DONE ? "other/o.txt" : "x_old/found.txt"));
    }
}

}  // namespace
}  // namespace kav
