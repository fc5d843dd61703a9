// Hostile trees on the host: links that loop or lead out of the tree, trees
// deeper than the level limit, paths longer than the host allows, names full of
// blanks, quotes, shell and control characters, directories that go away or
// cannot be read, and a file system mounted inside the tree.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_run.h"
#include "platform/host/disk/host_disk.h"
#include "platform/host/host_platform.h"
#include "platform/host/walk/host_walker.h"
#include "platform/host/walk/tree_remover.h"
#include "support/temp_tree.h"

namespace kav::test {
namespace {

namespace fs = std::filesystem;

// A tree to search (`tree`) next to things that lie outside it (`outside`) and
// the run's scratch folder.
class Hostile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(base.root().empty());
        base.dir("tree");
        base.dir("outside");
        base.dir("scratch");
    }
    std::string tree(const std::string& rel = "") const { return rel.empty() ? base.path("tree") : base.path("tree/" + rel); }
    std::string outside(const std::string& rel = "") const {
        return rel.empty() ? base.path("outside") : base.path("outside/" + rel);
    }
    KavRun kav(const std::vector<std::string>& arguments) const {
        return run_kav(tree(), base.path("scratch"), arguments);
    }
    // Every real directory below the tree, links not followed, as host paths.
    std::set<std::string> real_directories() const {
        std::set<std::string> out;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(tree(), fs::directory_options::skip_permission_denied, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_symlink(ec)) continue;
            if (it->is_directory(ec)) out.insert(it->path().string());
        }
        return out;
    }
    HostTreeRemover remover() const {
        const std::string root = tree();
        return HostTreeRemover([root](const std::string& drive_form) -> std::string {
            if (drive_form.rfind("C:", 0) != 0) return {};
            return root + drive_form.substr(2);
        });
    }

    TempTree base;
};

std::set<std::string> as_set(const std::vector<std::string>& lines) { return {lines.begin(), lines.end()}; }

// --- links --------------------------------------------------------------------

TEST_F(Hostile, LinksThatLoopOrLeaveTheTreeAreNeverFollowed) {
    base.dir("tree/a/work");
    base.dir("tree/b");
    base.dir("outside/work/deeper/work");
    base.link("..", "tree/a/up");
    base.link(".", "tree/a/self");
    base.link(tree(), "tree/b/root");
    base.link(outside(), "tree/b/out");
    base.link(outside("work"), "tree/work");

    struct Case {
        const char* mask;
        std::function<bool(const std::string&)> expected;  // of a real directory's name
    };
    const Case cases[] = {
        {"C:*", [](const std::string&) { return true; }},
        {"C:work", [](const std::string& name) { return name == "work"; }},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.mask);
        const KavRun run = kav({tc.mask});
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.lines.size(), as_set(run.lines).size()) << "a directory printed twice";
        std::set<std::string> expected;
        for (const std::string& d : real_directories())
            if (tc.expected(fs::path(d).filename().string())) expected.insert(d);
        EXPECT_EQ(as_set(run.lines), expected);
        for (const std::string& line : run.lines) EXPECT_EQ(line.find(outside()), std::string::npos) << line;
    }

    // Removing the tree that holds the links removes the links, never what they lead to.
    std::vector<std::string> removed;
    std::string error;
    EXPECT_EQ(remover().remove_tree("C:/b", [&](const std::string& p) { removed.push_back(p); }, error), 0) << error;
    EXPECT_EQ(removed, std::vector<std::string>{"C:/b"});
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree("b"))));
    EXPECT_TRUE(fs::is_directory(outside("work/deeper/work")));
    EXPECT_TRUE(fs::is_directory(tree("a/work")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(tree("work"))));
}

// --- depth and length ------------------------------------------------------------

TEST_F(Hostile, EveryLevelOfADeepTreeIsReported) {
    // Deeper than the 255 levels the host once stopped at without a word.
    const int levels = 300;
    ASSERT_GE(host_profile().max_depth, levels);
    std::string rel = "d";
    for (int i = 1; i < levels; ++i) rel += "/d";
    base.dir("tree/" + rel);
    const KavRun run = kav({"C:d"});
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    ASSERT_EQ(static_cast<int>(run.lines.size()), levels);
    // Pre-order: each line is the one before with one more level.
    std::string expected = tree();
    for (int i = 0; i < levels; ++i) {
        expected += "/d";
        ASSERT_EQ(run.lines[i], expected) << "level " << i + 1;
    }
}

// Makes `levels` nested directories with long names relative to directory
// handles, so that the whole path may exceed what the host takes as a path.
std::vector<std::string> make_long_chain(const std::string& top, int levels, std::size_t name_length) {
    std::vector<std::string> names;
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < levels && fd >= 0; ++i) {
        std::string name(name_length, static_cast<char>('a' + i % 26));
        name[0] = 'w';  // every level matches "w*"
        if (::mkdirat(fd, name.c_str(), 0755) != 0) break;
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
        names.push_back(name);
    }
    if (fd >= 0) ::close(fd);
    return names;
}

TEST_F(Hostile, PathsLongerThanTheHostLimit) {
    const std::size_t path_max = static_cast<std::size_t>(host_profile().path_max);
    const std::vector<std::string> names = make_long_chain(tree(), 30, 200);
    ASSERT_EQ(names.size(), 30u);
    std::vector<std::string> chain;  // the full host path of each level
    std::string p = tree();
    for (const std::string& n : names) chain.push_back(p += "/" + n);
    ASSERT_GT(chain.back().size(), path_max);

    const KavRun run = kav({"C:w*"});
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // Every level whose path the host can name is printed, in order; whatever
    // else is printed is a real level too, never a cut or garbled path.
    std::size_t fits = 0;
    while (fits < chain.size() && chain[fits].size() <= path_max) ++fits;
    ASSERT_GE(run.lines.size(), fits);
    for (std::size_t i = 0; i < run.lines.size(); ++i) {
        ASSERT_LT(i, chain.size());
        EXPECT_EQ(run.lines[i], chain[i]) << "level " << i + 1;
    }

    // The remover goes through directory handles, so the whole chain goes.
    std::vector<std::string> removed;
    std::string error;
    const int rc = remover().remove_tree("C:/" + names[0], [&](const std::string& r) { removed.push_back(r); }, error);
    EXPECT_EQ(rc, 0) << error;
    EXPECT_EQ(removed.size(), names.size());
    EXPECT_TRUE(real_directories().empty());
}

// Removal keeps a bounded number of directory handles, whatever the depth: a
// tree far deeper than the open-file limit goes at the first try.
TEST_F(Hostile, RemovalDeeperThanTheOpenFileLimitFinishes) {
    std::string rel = "d";
    for (int i = 1; i < 200; ++i) rel += "/d";
    base.dir("tree/" + rel);
    base.file("tree/" + rel + "/bottom.txt");
    base.dir("tree/keep");
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    low.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<std::string> removed;
    std::string error;
    const int rc = remover().remove_tree("C:/d", [&](const std::string& p) { removed.push_back(p); }, error);
    ::setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(rc, 0) << error;
    EXPECT_EQ(removed.size(), 200u);
    EXPECT_EQ(real_directories(), std::set<std::string>{tree("keep")});
}

// --- names ---------------------------------------------------------------------

// Names a shell or a terminal would take for something else.
const std::vector<std::string> plain_hostile_names = {
    "work with blanks", "work'quote", "work\"double", "work\\back\\slash", "work$(touch pwned)",
    "work;semi|pipe&amp", "work*star?", "-work-dash", "work\xff\xfe-invalid-utf8", "work`tick`",
};
const std::vector<std::string> control_names = {
    "work\x1b[2Jclear", "work\x07" "bell", "work\ttab", "work\rreturn", "work\x1b]0;title\x07",
    // C1 controls: CSI and OSC as UTF-8 characters, and CSI as a stray byte.
    "work\xC2\x9B" "2Jcsi", "work\xC2\x9D" "0;title\xC2\x9C", "work\x9B" "2Jstray",
};

TEST_F(Hostile, NamesWithBlanksQuotesAndShellCharactersArePrintedIntact) {
    for (const std::string& n : plain_hostile_names) base.dir("tree/x/" + n);
    base.dir("tree/x/work");
    const KavRun run = kav({"C:*work*"});
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::set<std::string> expected;
    for (const std::string& n : plain_hostile_names) expected.insert(tree("x/" + n));
    expected.insert(tree("x/work"));
    EXPECT_EQ(as_set(run.lines), expected);
    EXPECT_FALSE(fs::exists(base.path("scratch/pwned")));
}

// A name with a line end must not read as two results: one line per found
// directory, and no line may name a directory that was not found.
TEST_F(Hostile, NamesWithLineEndsAndControlsPrintOneLineEach) {
    base.dir("tree/sub/work");  // exists, does not match "*fake*"
    base.dir("tree/sub/work\nfake");
    base.dir("tree/other/fake");
    for (const std::string& n : control_names) base.dir("tree/ctl/" + n + "fake");
    const KavRun run = kav({"C:*fake*"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.lines.size(), 2u + control_names.size()) << run.out;
    for (const std::string& line : run.lines) EXPECT_NE(line, tree("sub/work"));
    // Such a path is written in the shell's $'...' quoting, the line end as \n.
    EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), "$'" + tree("sub/work") + "\\nfake'"), run.lines.end())
        << run.out;
    // No control reaches a terminal the output is shown on.
    for (const std::string& line : run.lines)
        for (const std::string raw : {"\x1b", "\x07", "\t", "\r", "\xC2\x9B", "\xC2\x9D", "\x9B"})
            EXPECT_EQ(line.find(raw), std::string::npos) << testing::PrintToString(line);
}

// --- directories that cannot be read or go away ------------------------------------

TEST_F(Hostile, DirectoriesThatCannotBeReadAreSkippedSilently) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every directory; the walk's skipping is covered by the "
                                          "directory that vanishes during the walk";
    base.dir("tree/open/work");
    base.dir("tree/locked/work");
    base.dir("tree/noenter/work");
    ::chmod(tree("locked").c_str(), 0000);
    ::chmod(tree("noenter").c_str(), 0600);
    const KavRun run = kav({"C:work"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(as_set(run.lines), std::set<std::string>{tree("open/work")});
    // Nothing is said about them: the messages are those of a run that can read all.
    ::chmod(tree("locked").c_str(), 0755);
    ::chmod(tree("noenter").c_str(), 0755);
    const KavRun readable = kav({"C:work"});
    EXPECT_EQ(readable.lines.size(), 3u);
    EXPECT_EQ(run.err, readable.err);
}

TEST_F(Hostile, DirectoryThatVanishesDuringTheWalkIsSkipped) {
    base.dir("tree/first/work");
    base.dir("tree/second/work/below");
    HostDisk disk(DriveMap({HostDrive{'C', tree(), DriveKind::local}}), tree());
    HostTreeWalker walker(disk, 1);  // one thread: the listing order decides, not timing
    std::vector<std::string> visited;
    std::string gone;
    const int rc = walker.walk(
        "C:/", 255,
        [&](std::string_view name) {
            // The first top-level name seen takes the other one away.
            if (gone.empty() && (name == "first" || name == "second")) {
                gone = name == "first" ? "second" : "first";
                std::error_code ec;
                fs::remove_all(tree(gone), ec);
            }
            return true;
        },
        [&](const FindData&, const std::string& path) { visited.push_back(path); });
    EXPECT_EQ(rc, 0);
    ASSERT_FALSE(gone.empty());
    const std::string kept = gone == "first" ? "second" : "first";
    for (const std::string& v : visited) EXPECT_EQ(v.find("C:/" + gone + "/"), std::string::npos) << v;
    EXPECT_NE(std::find(visited.begin(), visited.end(), "C:/" + kept + "/work"), visited.end());
}

// --- another file system inside the tree ------------------------------------------

TEST_F(Hostile, MountedFileSystemInsideTheTreeIsNeitherSearchedNorDeleted) {
    base.dir("tree/a/mnt");
    base.dir("tree/a/work");
    if (::mount("kavtest", tree("a/mnt").c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a file system here: " << std::strerror(errno);
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{tree("a/mnt")};
    base.dir("tree/a/mnt/work");
    base.file("tree/a/mnt/work/keep.txt", "keep");

    const KavRun run = kav({"C:work"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(as_set(run.lines), std::set<std::string>{tree("a/work")});

    std::vector<std::string> removed;
    std::string error;
    EXPECT_EQ(remover().remove_tree("C:/a", [&](const std::string& p) { removed.push_back(p); }, error), 1);
    EXPECT_NE(error.find("mnt"), std::string::npos) << error;
    EXPECT_EQ(base.path("tree/a/mnt/work/keep.txt").empty(), false);
    EXPECT_EQ(read_all(tree("a/mnt/work/keep.txt")), "keep");
    EXPECT_EQ(std::count(removed.begin(), removed.end(), "C:/a"), 0);
}

}  // namespace
}  // namespace kav::test
