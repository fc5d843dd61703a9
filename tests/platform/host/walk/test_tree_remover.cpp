// The host's tree removal on real temporary trees.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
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

#include "platform/host/walk/tree_remover.h"
#include "support/temp_tree.h"

namespace fs = std::filesystem;

namespace kav {
namespace {

// A temporary folder standing for drive C: ("C:/x" is <root>/x).
class TreeRemoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tree.ok());
        root = tree.root();
    }

    // Drive C: is the folder unless `drives` maps the letters otherwise.
    HostTreeRemover remover() {
        return HostTreeRemover([this](const std::string& drive_form) -> std::string {
            if (drive_form.size() < 2 || drive_form[1] != ':') return {};
            if (drives.empty()) return drive_form[0] == 'C' ? root + drive_form.substr(2) : std::string();
            auto d = drives.find(drive_form[0]);
            return d == drives.end() ? std::string() : d->second + drive_form.substr(2);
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

    test::TempTree tree{"remover"};
    std::string root;
    std::map<char, std::string> drives;  // letter to host root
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
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root; run the tests as root to check this"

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
    file("plain.txt");
    dir("target");
    ASSERT_EQ(symlink((root + "/target").c_str(), (root + "/linkdir").c_str()), 0);
    const std::vector<Case> cases = {
        {"vanished tree counts as gone", "C:/gone", 0, {"C:/gone"}, false},
        {"a file is not a tree", "C:/plain.txt", 1, {}, true},
        {"a link as the root is left alone", "C:/linkdir", 1, {}, true},
        {"a path with no host form", "Q:/F", 1, {}, true},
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
// entry itself or anywhere below it. Files met before it in the walk may go.
TEST_F(TreeRemoverTest, NoDrivesRootIsRemoved) {
    struct Case {
        const char* name;
        std::map<char, std::string> drives;  // relative to the folder
        std::string path;
        std::string error_has;
        std::string kept;  // below the folder
    };
    const std::vector<Case> cases = {
        {"another drive's root as the entry", {{'C', "t"}, {'D', "t/other"}}, "C:/other", "drive D:", "t/other/y.txt"},
        {"another drive's root below the entry", {{'C', "t"}, {'D', "t/other/x"}}, "C:/other", "drive D:",
         "t/other/x/f.txt"},
        {"the same folder under two letters", {{'C', "t"}, {'E', "t"}}, "C:/", "drive C:", "t/other/x/f.txt"},
        {"a drive's own root", {{'C', "t"}}, "C:/", "drive C:", "t/other/x/f.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root + "/t");
        file("t/other/x/f.txt");
        file("t/other/y.txt");
        drives.clear();
        for (const auto& [letter, rel] : c.drives) drives[letter] = root + "/" + rel;
        std::vector<std::string> removed;
        std::string error;
        EXPECT_EQ(run(c.path, removed, error), 1);
        EXPECT_NE(error.find(c.error_has), std::string::npos) << error;
        EXPECT_TRUE(exists(c.kept));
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
        {"a bind mount below the entry", true, "tree/data/mnt", "C:/tree/data", "on another file system",
         {"tree/data/plain.txt"}},
        {"a tmpfs below the entry", false, "tree/data/mnt", "C:/tree/data", "on another file system",
         {"tree/data/plain.txt"}},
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
        m.reset();
        EXPECT_TRUE(exists(c.mount_at)) << "the mount point itself stays";
    }
}

}  // namespace
}  // namespace kav
