// The parallel walker gives exactly what a plain sequential walk gives, in the
// same order, on generated trees; and keeps to its limits.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/other_user.h"
#include "support/temp_tree.h"
#include "walk_visit.h"
#include "platform/host/disk/host_disk.h"
#include "platform/host/walk/host_walker.h"

namespace kav {
namespace {

using test::become_user;
using test::exit_code_in_child;
using test::other_user;
using test::unreachable_for;
using test::TempTree;
using test::Visit;

using Wanted = std::function<bool(std::string_view)>;

// The plain walk: one directory after the other, listing each with readdir.
void reference_walk(const std::string& host, const std::string& shown, int depth, int max_depth, const Wanted& wanted,
                    std::vector<Visit>& out) {
    if (depth >= max_depth) return;
    DIR* dir = ::opendir(host.c_str());
    if (!dir) return;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string child = host + (host == "/" ? "" : "/") + name;
        struct stat st;
        if (::lstat(child.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        const int fd = ::open(child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        if (fd < 0) continue;  // cannot be entered: not reported
        ::close(fd);
        const std::string path = shown + (shown.back() == '/' ? "" : "/") + name;
        if (wanted(name) || out.empty()) {
            Visit v{path, name, host_attributes(st.st_mode, name.c_str()), 0, 0};
            host_time_to_dos(st.st_mtime, v.date, v.time);
            out.push_back(v);
        }
        reference_walk(child, path, depth + 1, max_depth, wanted, out);
    }
    ::closedir(dir);
}

struct WalkerFixture : ::testing::Test {
    TempTree t;
    std::unique_ptr<HostDisk> disk;

    void SetUp() override {
        t.dir("c");
        disk = std::make_unique<HostDisk>(DriveMap({{'C', t.path("c"), DriveKind::local}}), "/");
    }

    std::vector<Visit> walk(const std::string& start, int max_depth, const Wanted& wanted, int threads,
                            int* result = nullptr) {
        HostTreeWalker walker(*disk, threads);
        std::vector<Visit> out;
        const int rc = walker.walk(start, max_depth, wanted, [&](const FindData& r, const std::string& path) {
            out.push_back({path, r.name, r.attrib, r.date, r.time});
        });
        if (result) *result = rc;
        return out;
    }

    std::vector<Visit> reference(const std::string& relative, const std::string& shown, int max_depth,
                                 const Wanted& wanted) {
        std::vector<Visit> out;
        reference_walk(t.path("c" + relative), shown, 0, max_depth, wanted, out);
        return out;
    }

    // A random tree: `count` directories under c, some files, hidden names and
    // odd characters among them, and varied dates.
    void generate(unsigned seed, int count, const std::string& base) {
        std::mt19937 rng(seed);
        t.dir("c" + base);
        std::vector<std::string> dirs = {base};
        const char* parts[] = {"src", "Work", "a b", "x\\y", ".git", "data", "node", "lib", "alpha", "tmp"};
        for (int i = 0; i < count; ++i) {
            const std::string parent = dirs[rng() % dirs.size()];
            const std::string name = std::string(parts[rng() % 10]) + std::to_string(i % 7 == 0 ? i : i % 13);
            const std::string rel = parent + "/" + name;
            std::error_code ec;
            if (!std::filesystem::create_directory(t.path("c" + rel), ec)) continue;
            dirs.push_back(rel);
            if (rng() % 3 == 0) t.file("c" + rel + "/file" + std::to_string(i) + ".txt");
            t.touch("c" + rel, 1985 + static_cast<int>(rng() % 40), 1 + static_cast<int>(rng() % 12),
                    1 + static_cast<int>(rng() % 28));
        }
    }
};

TEST_F(WalkerFixture, SameOrderAsThePlainWalkOnGeneratedTrees) {
    const std::vector<std::pair<const char*, Wanted>> wants = {
        {"every name", [](std::string_view) { return true; }},
        {"names with an a", [](std::string_view n) { return n.find('a') != std::string_view::npos; }},
        {"no name", [](std::string_view) { return false; }},
    };
    for (unsigned seed : {1u, 2u}) {
        const std::string base = "/s" + std::to_string(seed);
        generate(seed, 800, base);
        for (const auto& [what, wanted] : wants) {
            const std::vector<Visit> expected = reference(base, "C:" + base, 255, wanted);
            ASSERT_FALSE(expected.empty());
            for (int threads : {1, 2, 4}) {
                const std::vector<Visit> got = walk("C:" + base, 255, wanted, threads);
                ASSERT_EQ(got.size(), expected.size()) << what << ", seed " << seed << ", threads " << threads;
                for (std::size_t i = 0; i < got.size(); ++i)
                    ASSERT_EQ(got[i], expected[i]) << what << ", seed " << seed << ", threads " << threads << ", #" << i;
            }
        }
    }
}

// Wide directories take their children's nodes in one piece, partly reused and
// partly new, and hand them back in batches: many siblings, several rounds.
TEST_F(WalkerFixture, WideDirectoriesKeepThePlainOrder) {
    for (int i = 0; i < 700; ++i) {
        const std::string name = "c/w/" + std::string(i % 5 == 0 ? ".h" : "d") + std::to_string(i);
        t.dir(name);
        if (i % 3 == 0) t.dir(name + "/in" + std::to_string(i % 11));
        if (i % 4 == 0) t.file(name + "/f.txt");
    }
    for (int i = 0; i < 300; ++i) t.dir("c/v/e" + std::to_string(i));
    const std::vector<std::pair<const char*, Wanted>> wants = {
        {"every name", [](std::string_view) { return true; }},
        {"names with a 7", [](std::string_view n) { return n.find('7') != std::string_view::npos; }},
    };
    for (const auto& [what, wanted] : wants) {
        const std::vector<Visit> expected = reference("", "C:/", 255, wanted);
        ASSERT_GT(expected.size(), 100u) << what;
        for (int threads : {1, 2, 4}) {
            for (int round = 0; round < 3; ++round)
                ASSERT_EQ(walk("C:/", 255, wanted, threads), expected) << what << ", threads " << threads;
        }
    }
}

TEST_F(WalkerFixture, DepthLimitReportsDownToTheLimit) {
    std::string rel = "c";
    for (int i = 1; i <= 30; ++i) {
        rel += "/d" + std::to_string(i);
        t.dir(rel);
    }
    const Wanted all = [](std::string_view) { return true; };
    struct Case {
        int max_depth;
        std::size_t reported;
    };
    for (const Case& c : std::vector<Case>{{25, 25}, {1, 1}, {0, 0}, {255, 30}}) {
        for (int threads : {1, 3}) {
            const std::vector<Visit> got = walk("C:/", c.max_depth, all, threads);
            ASSERT_EQ(got.size(), c.reported) << c.max_depth;
            if (!got.empty()) {
                EXPECT_EQ(got.back().name, "d" + std::to_string(c.reported)) << c.max_depth;
            }
            EXPECT_EQ(got, reference("", "C:/", c.max_depth, all));
        }
    }
}

TEST_F(WalkerFixture, LinksAreNeitherFollowedNorReported) {
    t.dir("c/real/inner");
    t.dir("outside/secret");
    t.link(t.path("c/real"), "c/loop");
    t.link(t.path("outside"), "c/real/away");
    const std::vector<Visit> got = walk("C:/", 255, [](std::string_view) { return true; }, 2);
    std::vector<std::string> paths;
    for (const Visit& v : got) paths.push_back(v.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"C:/real", "C:/real/inner"}));
}

TEST_F(WalkerFixture, DirectoriesThatCannotBeOpenedAreSkipped) {
    t.dir("c/a/closed/under");
    t.dir("c/a/open");
    t.dir("c/b");
    ::chmod(t.root().c_str(), 0755);
    ::chmod(t.path("c/a/closed").c_str(), 0);
    auto check = [&] {
        bool ok = true;
        for (int threads : {1, 2}) {
            std::vector<std::string> paths;
            for (const Visit& v : walk("C:/", 255, [](std::string_view) { return true; }, threads))
                paths.push_back(v.path);
            std::sort(paths.begin(), paths.end());
            ok = ok && paths == std::vector<std::string>{"C:/a", "C:/a/open", "C:/b"};
        }
        return ok;
    };
    if (::geteuid() != 0) {
        EXPECT_TRUE(check());
        return;
    }
    // Permissions do not bind the super-user: walk as an ordinary user, who
    // must reach the tree for the walk to say anything.
    if (const std::string why = unreachable_for(other_user, t.path("c"), R_OK | X_OK); !why.empty())
        GTEST_SKIP() << "cannot walk the tree as another user: " << why;
    const int code = exit_code_in_child([&] {
        if (!become_user(other_user)) return 2;
        return check() ? 0 : 1;
    });
    EXPECT_EQ(code, 0) << (code == 2 ? "could not become another user" : "");
}

TEST_F(WalkerFixture, StartsAndTheFirstDirectory) {
    t.dir("c/only/one");
    t.dir("c/empty");
    t.dir("c/pick/skip/Take");
    t.touch("c/pick/skip", 1999, 12, 31, 23, 59, 58);
    t.file("c/plain.txt");
    int rc = 0;
    struct Case {
        const char* start;
        int result;
        std::vector<std::string> paths;
    };
    const Wanted take = [](std::string_view n) { return n == "Take" || n == "one"; };
    const std::vector<Case> cases = {
        {"C:/only", 0, {"C:/only/one"}},
        {"C:/only/", 0, {"C:/only/one"}},
        {"C:/empty", 0, {}},                       // no subdirectory: no visit
        {"C:/pick", 0, {"C:/pick/skip", "C:/pick/skip/Take"}},  // the first one always
        {"C:/missing", WALK_START_NOT_ENTERED, {}},
        {"C:/plain.txt", WALK_START_NOT_ENTERED, {}},
        {"Q:/", WALK_START_NOT_ENTERED, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> paths;
        std::vector<Visit> got = walk(c.start, 255, take, 2, &rc);
        for (const Visit& v : got) paths.push_back(v.path);
        EXPECT_EQ(rc, c.result) << c.start;
        EXPECT_EQ(paths, c.paths) << c.start;
        if (std::string(c.start) == "C:/pick") {
            ASSERT_EQ(got.size(), 2u);
            EXPECT_EQ(got[0].date, ((1999 - 1980) << 9) | (12 << 5) | 31);  // real date though not wanted
            EXPECT_EQ(got[0].time, (23 << 11) | (59 << 5) | 29);
        }
    }
}

// A walk whose visitor stalls at its first directory until the readers have
// run as far ahead as they will: past `bound` nodes alive, or all waiting
// with nothing changing. What it was shown, in order.
std::vector<Visit> walk_stalled(HostTreeWalker& walker, int threads, std::size_t bound) {
    const Wanted all = [](std::string_view) { return true; };
    std::vector<Visit> got;
    walker.walk("C:/", 255, all, [&](const FindData& r, const std::string& path) {
        if (got.empty()) {
            std::size_t last = 0, still = 0;
            while (walker.gauge().live.load() <= bound && still < 2000) {
                const std::size_t now = walker.gauge().live.load();
                still = walker.gauge().idle.load() == threads - 1 && now == last ? still + 1 : 0;
                last = now;
                std::this_thread::yield();
            }
        }
        got.push_back({path, r.name, r.attrib, r.date, r.time});
    });
    return got;
}

// The stalled walks of the tests below: four threads, a read-ahead room of 64
// directories.
constexpr int stalled_threads = 4;
constexpr std::size_t stalled_read_ahead = 64;

// Stalled walks with the kept listings off, then on twice (kept, then used),
// the cache in the tree's own folder: each answers `expected` and holds no
// more than `bound` nodes at once, and none once done.
void expect_stalled_walks_bounded(TempTree& t, HostDisk& disk, const std::vector<Visit>& expected,
                                  std::size_t bound) {
    std::optional<std::string> saved_home;
    if (const char* was = std::getenv("XDG_CACHE_HOME")) saved_home = was;
    ::setenv("XDG_CACHE_HOME", t.path("cache").c_str(), 1);
    // Listings are kept only once their directories' times are two seconds old.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    for (const char* cache : {"off", "on", "on"}) {
        SCOPED_TRACE(cache);
        ::setenv("KAV_CACHE", cache, 1);
        HostTreeWalker walker(disk, stalled_threads);
        walker.set_read_ahead(stalled_read_ahead);
        EXPECT_EQ(walk_stalled(walker, stalled_threads, bound), expected);
        EXPECT_LE(walker.gauge().peak.load(), bound);
        EXPECT_EQ(walker.gauge().live.load(), 0u);
    }
    ::unsetenv("KAV_CACHE");
    if (saved_home) ::setenv("XDG_CACHE_HOME", saved_home->c_str(), 1);
    else ::unsetenv("XDG_CACHE_HOME");
}

// The walk holds what is in flight, not what was walked: however far the
// reading threads could run ahead of a slow visitor, the nodes alive at once
// stay within the read-ahead room and the listings on the path being followed,
// with or without kept listings, and the answers keep their order.
TEST_F(WalkerFixture, NodesAliveAtOnceAreBoundedByWhatIsInFlight) {
    constexpr int width = 7, levels = 5;  // 19,607 directories
    std::vector<std::string> level{t.path("c")};
    std::size_t total = 0;
    for (int l = 0; l < levels; ++l) {
        std::vector<std::string> next;
        for (const std::string& parent : level)
            for (int k = 0; k < width; ++k) {
                next.push_back(parent + "/n" + std::to_string(k));
                ASSERT_EQ(::mkdir(next.back().c_str(), 0755), 0);
            }
        total += next.size();
        level.swap(next);
    }
    const Wanted all = [](std::string_view) { return true; };
    const std::vector<Visit> expected = reference("", "C:/", 255, all);
    ASSERT_EQ(expected.size(), total);
    // Each directory read ahead, in a reader's hands or waiting on the path
    // being followed holds its node and one per subdirectory.
    constexpr std::size_t bound =
        (stalled_read_ahead + stalled_threads + (levels + 1) * (width + 1)) * (width + 1);
    expect_stalled_walks_bounded(t, *disk, expected, bound);
}

// A directory of thousands of subdirectories does not give them all nodes at
// once: they come a batch (1,024) at a time, the next once the walk's order
// is halfway through the last, so the walk holds a batch and a half and the
// read-ahead room at most, not the whole width; the answers keep their order.
TEST_F(WalkerFixture, AVeryWideDirectoryIsHeldABatchAtATime) {
    constexpr int width = 3000;
    // Every hundredth has a subdirectory: some of them come in later batches.
    for (int k = 0; k < width; ++k) t.dir("c/wide/w" + std::to_string(k) + (k % 100 == 0 ? "/below" : ""));
    t.dir("c/zlast");
    const Wanted all = [](std::string_view) { return true; };
    const std::vector<Visit> expected = reference("", "C:/", 255, all);
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(width) + width / 100 + 2);
    constexpr std::size_t bound = 1024 + 512 + 2 * (stalled_read_ahead + stalled_threads) + 16;
    expect_stalled_walks_bounded(t, *disk, expected, bound);
}

TEST(HostWalker, MountPointsAreReportedButNotEntered) {
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().find(" /proc ") == std::string::npos) GTEST_SKIP() << "no /proc mount here";
    HostDisk disk(DriveMap({{'C', "/", DriveKind::local}}), "/");
    HostTreeWalker walker(disk, 2);
    std::vector<std::string> paths;
    const int rc = walker.walk("C:/", 2, [](std::string_view n) { return true; },
                               [&](const FindData&, const std::string& path) { paths.push_back(path); });
    EXPECT_EQ(rc, 0);
    EXPECT_NE(std::find(paths.begin(), paths.end(), "C:/proc"), paths.end());
    for (const std::string& p : paths) EXPECT_NE(p.rfind("C:/proc/", 0), 0u) << p;
}

}  // namespace
}  // namespace kav
