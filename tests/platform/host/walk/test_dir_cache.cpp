// Kept directory listings: every walk gives exactly what a fresh walk gives,
// however the tree changed since the listings were kept, and the cache file is
// never trusted when it is damaged, foreign or not the user's own.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/other_user.h"
#include "support/temp_tree.h"
#include "walk_visit.h"
#include "platform/host/walk/dir_cache.h"
#include "platform/host/disk/host_disk.h"
#include "platform/host/walk/host_walker.h"

namespace fs = std::filesystem;

namespace kav {
namespace {

using test::TempTree;

// Every walk of this test program keeps its listings in a folder of its own,
// never in the user's cache (the fixtures below choose their own folders).
struct CacheHome {
    TempTree folder{"cache-home"};
    CacheHome() {
        if (folder.ok()) ::setenv("XDG_CACHE_HOME", folder.root().c_str(), 1);
    }
};
const CacheHome cache_home;

using test::Visit;

using Wanted = std::function<bool(std::string_view)>;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Standard output of a shell command, its lines sorted; `exit_code` (when
// given) receives the command's exit code, -1 when it did not end normally.
std::vector<std::string> lines_of(const std::string& command, int* exit_code = nullptr) {
    std::vector<std::string> lines;
    if (exit_code) *exit_code = -1;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return lines;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe)) {
        std::string line = buffer.data();
        if (!line.empty() && line.back() == '\n') line.pop_back();
        lines.push_back(line);
    }
    const int status = ::pclose(pipe);
    if (exit_code && status != -1 && WIFEXITED(status)) *exit_code = WEXITSTATUS(status);
    std::sort(lines.begin(), lines.end());
    return lines;
}

void settle() {
    // A listing is kept only when read two seconds after its directory's last change.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
}

struct CacheFixture : ::testing::Test {
    TempTree t;
    std::unique_ptr<HostDisk> disk;
    std::optional<std::string> saved_home;

    void SetUp() override {
        ::chmod(t.root().c_str(), 0755);
        t.dir("c");
        disk = std::make_unique<HostDisk>(DriveMap({{'C', t.path("c"), DriveKind::local}}), "/");
        if (const char* was = std::getenv("XDG_CACHE_HOME")) saved_home = was;
        ::setenv("XDG_CACHE_HOME", t.path("cache").c_str(), 1);
    }
    void TearDown() override {
        if (saved_home) ::setenv("XDG_CACHE_HOME", saved_home->c_str(), 1);
        ::unsetenv("KAV_CACHE");
    }

    std::string folder() const { return t.path("cache/kav"); }

    std::vector<Visit> walk(bool kept, const Wanted& wanted, int threads = 2, const std::string& start = "C:/",
                            int max_depth = 255) {
        HostTreeWalker walker(*disk, threads);
        return walk_with(walker, kept, wanted, start, max_depth);
    }
    std::vector<Visit> walk_with(HostTreeWalker& walker, bool kept, const Wanted& wanted,
                                 const std::string& start = "C:/", int max_depth = 255) {
        ::setenv("KAV_CACHE", kept ? "on" : "off", 1);
        std::vector<Visit> out;
        walker.walk(start, max_depth, wanted, [&](const FindData& r, const std::string& path) {
            out.push_back({path, r.name, r.attrib, r.date, r.time});
        });
        ::unsetenv("KAV_CACHE");
        return out;
    }

    // The one cache file, or "".
    std::string cache_file() const {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder(), ec))
            if (e.path().filename().string().rfind("dirs-", 0) == 0) return e.path().string();
        return "";
    }

    // `count` directories of long names, eight to a directory: listings that
    // fill many blocks and runs.
    std::vector<std::string> eight_to_a_directory(int count) {
        const std::string long_part(60, 'n');
        std::vector<std::string> dirs = {"c"};
        for (int i = 0; i < count; ++i) {
            const std::string rel = dirs[static_cast<std::size_t>(i) / 8] + "/" + long_part + std::to_string(i);
            t.dir(rel);
            dirs.push_back(rel);
        }
        return dirs;
    }

    // A random tree of `count` directories with files, hidden names and dates.
    std::vector<std::string> generate(std::mt19937& rng, int count) {
        std::vector<std::string> dirs = {"c"};
        const char* parts[] = {"src", "Work", "a b", ".git", "data", "lib", "alpha", "tmp"};
        for (int i = 0; i < count; ++i) {
            const std::string rel = dirs[rng() % dirs.size()] + "/" + parts[rng() % 8] + std::to_string(i);
            t.dir(rel);
            dirs.push_back(rel);
            if (rng() % 3 == 0) t.file(rel + "/f" + std::to_string(i));
        }
        for (std::size_t i = dirs.size(); i-- > 1;)
            t.touch(dirs[i], 1990 + static_cast<int>(rng() % 30), 1 + static_cast<int>(rng() % 12),
                    1 + static_cast<int>(rng() % 28));
        return dirs;
    }
};

// The real directories below c (relative to the tree), without c itself.
std::vector<std::string> directories_below(const TempTree& t) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(t.path("c"), fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_symlink(ec) || !it->is_directory(ec)) continue;
        out.push_back(fs::relative(it->path(), t.root()).string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

bool inside(const std::string& dir, const std::string& maybe_child) {
    return maybe_child == dir || maybe_child.rfind(dir + "/", 0) == 0;
}

// One change of the tree of the kind `kind`; `closed` holds directories made
// unreadable, which the next change of that kind opens again.
void mutate(TempTree& t, std::mt19937& rng, int kind, int serial, std::vector<std::string>& closed) {
    std::vector<std::string> dirs = directories_below(t);
    if (dirs.size() < 4) kind = 0;
    const std::string d = dirs.empty() ? "c" : dirs[rng() % dirs.size()];
    const std::string parent = fs::path(d).parent_path().string();
    const std::string n = std::to_string(serial);
    switch (kind) {
        case 0:  // created
            t.dir((dirs.empty() ? "c" : d) + "/new" + n);
            break;
        case 1:  // removed
            fs::remove_all(t.path(d));
            break;
        case 2:  // renamed in its parent
            fs::rename(t.path(d), t.path(parent + "/ren" + n));
            break;
        case 3: {  // moved to another parent
            std::string to = "c";
            for (int tries = 0; tries < 20; ++tries) {
                const std::string c = dirs[rng() % dirs.size()];
                if (!inside(d, c)) {
                    to = c;
                    break;
                }
            }
            fs::rename(t.path(d), t.path(to + "/moved" + n));
            break;
        }
        case 4: {  // replaced by a link to a directory
            const std::string target = t.path(dirs[rng() % dirs.size()]);
            fs::remove_all(t.path(d));
            fs::create_directory_symlink(target, t.path(d));
            break;
        }
        case 5:  // replaced by a file
            fs::remove_all(t.path(d));
            t.file(d, "file now");
            break;
        case 6:  // unreadable, and readable again
            if (!closed.empty()) {
                for (const std::string& c : closed) ::chmod(t.path(c).c_str(), 0755);
                closed.clear();
            } else {
                ::chmod(t.path(d).c_str(), 0);
                closed.push_back(d);
            }
            break;
        case 7: {  // changed, then its modification time set back to the old value
            struct stat st;
            if (::stat(t.path(d).c_str(), &st) != 0) break;
            t.dir(d + "/back" + n);
            const timespec times[2] = {st.st_atim, st.st_mtim};
            ::utimensat(AT_FDCWD, t.path(d).c_str(), times, 0);
            break;
        }
        case 8:  // dated back
            t.touch(d, 1999, 12, 31);
            break;
        default:
            break;
    }
}

// What kav (the real program, its listings kept in `cache`) prints for the
// arguments, against what find prints for the expression.
struct FindCase {
    const char* kav_arguments;
    const char* find_expression;
};

const FindCase find_cases[] = {
    {"C: '*'", ""},
    {"C: '*a*'", "-iname '*a*'"},
    {"C: '*' /G01-01-05", "-newermt 2005-01-01"},
    {"C: '*' /L06-30-99", "! -newermt 1999-07-01"},
    {"C: '*' /ZR", "! -perm -u=w"},
    {"C: '*' /ZH", "-name '.*'"},
};

// `kav` is the program to run (a copy another user can reach, when the test
// runs as one); `exit_code` receives its exit code: 0 or 1 when it ran and
// searched, 125 when the tree could not be entered.
std::vector<std::string> kav_lines(const TempTree& t, const std::string& arguments, const std::string& cache,
                                   const std::string& kav = KAV_BINARY, int* exit_code = nullptr) {
    return lines_of("cd " + quote(t.root()) + " || exit 125; env -u KAV_CACHE HOME=" + quote(t.path("home")) +
                        " XDG_CONFIG_HOME=" + quote(t.path("home")) + " XDG_CACHE_HOME=" + quote(cache) +
                        " PATH=/usr/bin:/bin KAV_DRIVES=C=" + quote(t.path("c")) + " " + quote(kav) + " " +
                        arguments + " 2>/dev/null </dev/null",
                    exit_code);
}

// A directory that cannot be read is not reported by kav; find names it.
std::vector<std::string> find_lines(const TempTree& t, const std::string& expression) {
    return lines_of("find " + quote(t.path("c")) + " -xdev -mindepth 1 -type d -readable " + expression +
                    " 2>/dev/null");
}

// Rounds of random changes, each followed by walks with kept listings (the
// first of which may renew them) that must equal the fresh walk, the real
// program's answers and find's. Rounds alternate between walking right after
// the changes (the same second as the previous walk) and after they settled.
// Returns what differed, empty when nothing did.
std::string differential_rounds(CacheFixture& f, unsigned seed, int rounds, const std::string& kav) {
    std::mt19937 rng(seed);
    f.generate(rng, 120);
    std::vector<std::string> closed;
    const std::vector<std::pair<const char*, Wanted>> wants = {
        {"every name", [](std::string_view) { return true; }},
        {"names with an a", [](std::string_view n) { return n.find('a') != std::string_view::npos; }},
        {"no name", [](std::string_view) { return false; }},
    };
    std::ostringstream report;
    int serial = 0;
    for (int round = 0; round < rounds; ++round) {
        if (round > 0) {
            for (int i = 0; i < 5; ++i) mutate(f.t, rng, (round * 5 + i) % 9, ++serial, closed);
        }
        if (round % 2 == 0) settle();
        for (const auto& [what, wanted] : wants) {
            const std::vector<Visit> fresh = f.walk(false, wanted);
            // Two threads, one, and as many as look at directories when the
            // kept file was out of memory.
            const int threads[] = {2, 1, 16};
            for (int pass = 0; pass < 3; ++pass) {
                const std::vector<Visit> got = f.walk(true, wanted, threads[pass]);
                if (got != fresh) {
                    report << "round " << round << ", " << what << ", pass " << pass << ": " << got.size()
                           << " visits against " << fresh.size() << " fresh\n";
                    for (std::size_t i = 0; i < std::max(got.size(), fresh.size()); ++i) {
                        if (i < got.size() && i < fresh.size() && got[i] == fresh[i]) continue;
                        if (i < got.size()) report << "  kept:  " << got[i] << "\n";
                        if (i < fresh.size()) report << "  fresh: " << fresh[i] << "\n";
                        break;
                    }
                }
            }
        }
        for (const FindCase& c : find_cases) {
            const std::vector<std::string> expected = find_lines(f.t, c.find_expression);
            int exit_code = -1;
            const std::vector<std::string> got = kav_lines(f.t, c.kav_arguments, f.t.path("cache"), kav, &exit_code);
            // A run that did not happen is no answer to compare.
            if (exit_code != 0 && exit_code != 1)
                report << "round " << round << ", kav " << c.kav_arguments << ": ended with exit code " << exit_code
                       << (exit_code == 125 ? " (the tree could not be entered)"
                           : exit_code == 126 || exit_code == 127 ? " (" + kav + " could not be run)"
                                                                  : std::string())
                       << "\n";
            else if (got != expected)
                report << "round " << round << ", kav " << c.kav_arguments << ": " << got.size() << " lines, find "
                       << expected.size() << "\n";
        }
        // After a settled round the listings are kept and used.
        if (round % 2 == 0 && f.cache_file().empty()) report << "round " << round << ": no cache file\n";
    }
    return report.str();
}

TEST_F(CacheFixture, EveryWalkEqualsTheFreshWalkAndFindWhileTheTreeChanges) {
    if (::geteuid() != 0) {
        const std::string differences = differential_rounds(*this, 7, 8, KAV_BINARY);
        EXPECT_EQ(differences, "");
        return;
    }
    // Permissions do not bind the super-user: the rounds run as an ordinary
    // user, so that unreadable directories are unreadable. That user runs a
    // copy of kav it can reach, wherever the build folder is, over a tree it
    // can reach.
    const test::ReachableCopy kav(KAV_BINARY, test::other_user);
    if (!kav.why_not().empty()) GTEST_SKIP() << "cannot run kav as another user: " << kav.why_not();
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(t.root(), ec); it != fs::recursive_directory_iterator();
         it.increment(ec))
        ::lchown(it->path().c_str(), test::other_user, test::other_user);
    ::chown(t.root().c_str(), test::other_user, test::other_user);
    if (const std::string why = test::unreachable_for(test::other_user, t.path("c"), R_OK | X_OK); !why.empty())
        GTEST_SKIP() << "cannot walk the tree as another user: " << why;
    const int code = test::exit_code_in_child([&] {
        if (!test::become_user(test::other_user)) return 2;
        const std::string differences = differential_rounds(*this, 7, 8, kav.path());
        std::fputs(differences.c_str(), stderr);  // shown with the failure
        return differences.empty() ? 0 : 1;
    });
    EXPECT_EQ(code, 0) << (code == 2 ? "could not become another user" : "");
}

// A file system mounted on a directory whose listing is kept: reported and not
// entered, as in a fresh walk, and its own directory's listing is kept again
// once it is unmounted.
TEST_F(CacheFixture, AMountOnAKeptDirectoryIsTakenAsItIsNow) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    t.dir("c/keep/under/deep");
    t.dir("c/keep/other");
    t.dir("c/source/inside");
    const Wanted all = [](std::string_view) { return true; };
    settle();
    const std::vector<Visit> before = walk(true, all);
    ASSERT_EQ(before, walk(false, all));
    ASSERT_FALSE(cache_file().empty());
    struct Case {
        const char* title;
        std::function<int()> mount;
    };
    const std::string target = t.path("c/keep/under");
    const std::vector<Case> cases = {
        {"memory file system", [&] { return ::mount("tmpfs", target.c_str(), "tmpfs", 0, "size=1m"); }},
        {"bind mount of the same device",
         [&] { return ::mount(t.path("c/source").c_str(), target.c_str(), nullptr, MS_BIND, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        if (c.mount() != 0) GTEST_SKIP() << "cannot mount here: " << std::strerror(errno);
        const std::vector<Visit> fresh = walk(false, all);
        const std::vector<Visit> kept = walk(true, all);
        const std::vector<Visit> again = walk(true, all, 1);
        ::umount2(target.c_str(), MNT_DETACH);
        EXPECT_EQ(kept, fresh);
        EXPECT_EQ(again, fresh);
        std::vector<std::string> paths;
        for (const Visit& v : kept) paths.push_back(v.path);
        // The mount point is reported; what it covers, and what it shows, is not.
        EXPECT_NE(std::find(paths.begin(), paths.end(), "C:/keep/under"), paths.end());
        EXPECT_EQ(std::find(paths.begin(), paths.end(), "C:/keep/under/deep"), paths.end());
        EXPECT_EQ(std::find(paths.begin(), paths.end(), "C:/keep/under/inside"), paths.end());
        EXPECT_EQ(walk(true, all), before);
    }
}

// Walks from different starts and down to different depths share one file
// system's kept listings; each gives the fresh walk's answer.
TEST_F(CacheFixture, StartsBelowTheRootAndDepthLimitsShareTheKeptListings) {
    std::string deep = "c/a";
    for (int i = 1; i <= 30; ++i) deep += "/d" + std::to_string(i);
    t.dir(deep);
    t.dir("c/a/side/x");
    t.dir("c/b/y");
    const Wanted all = [](std::string_view) { return true; };
    struct Case {
        const char* start;
        int max_depth;
        std::size_t reported;
    };
    const std::vector<Case> cases = {
        {"C:/a", 255, 32}, {"C:/", 255, 35}, {"C:/a/d1/d2", 255, 28}, {"C:/", 25, 29},
        {"C:/a", 3, 5},    {"C:/", 0, 0},    {"C:/b", 255, 1},
    };
    settle();
    for (int round = 0; round < 3; ++round) {
        if (round == 1) {
            fs::remove_all(t.path("c/a/side"));
            t.dir("c/b/y/z");
            fs::rename(t.path("c/a/d1/d2/d3"), t.path("c/b/d3"));
        }
        if (round == 2) settle();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.start) + " to depth " + std::to_string(c.max_depth) + ", round " +
                         std::to_string(round));
            const std::vector<Visit> fresh = walk(false, all, 2, c.start, c.max_depth);
            if (round == 0) {
                EXPECT_EQ(fresh.size(), c.reported);
            }
            EXPECT_EQ(walk(true, all, 2, c.start, c.max_depth), fresh);
            EXPECT_EQ(walk(true, all, 2, c.start, c.max_depth), fresh);
        }
    }
}

// A kept directory is looked at by its path from the start, which each thread
// keeps from one directory to the next while they share their upper
// directories; paths longer than one lookup allows are taken a step at a
// time. Both give what a fresh walk gives, in every round of changes.
TEST_F(CacheFixture, LongAndSharedPathsToKeptDirectoriesAreFollowed) {
    // Beyond PATH_MAX from the start: made a step at a time.
    const std::string part(100, 'p');
    int fd = ::open(t.path("c").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::size_t length = 0;
    for (int level = 0; level < 50; ++level) {
        const std::string name = part + std::to_string(level);
        ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
        ASSERT_EQ(::mkdirat(fd, ("side" + std::to_string(level)).c_str(), 0755), 0);
        if (level % 5 == 0) {
            ASSERT_EQ(::mkdirat(fd, ("wide" + std::to_string(level)).c_str(), 0755), 0);
        }
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
        length += name.size() + 1;
    }
    ASSERT_GT(length, static_cast<std::size_t>(PATH_MAX));
    // Siblings under shared upper directories.
    std::mt19937 rng(11);
    generate(rng, 150);
    settle();
    const Wanted all = [](std::string_view) { return true; };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        if (round == 1) {
            // A change deep down, and one in the shared upper part.
            ASSERT_EQ(::mkdirat(fd, "added", 0755), 0);
            t.dir("c/" + part + "0/added");
            settle();
        }
        if (round == 2) {
            ASSERT_EQ(::unlinkat(fd, "added", AT_REMOVEDIR), 0);  // read again, not kept yet
        }
        for (int threads : {1, 2}) {
            const std::vector<Visit> fresh = walk(false, all, threads);
            EXPECT_EQ(walk(true, all, threads), fresh);
            EXPECT_EQ(walk(true, all, threads), fresh);
        }
    }
    ::close(fd);
}

// The header's fields and the records, read back to change a kept listing.
struct CacheFileView {
    std::string bytes;
    uint64_t count() const { return get(72); }
    uint64_t get(std::size_t at) const {
        uint64_t v;
        std::memcpy(&v, bytes.data() + at, 8);
        return v;
    }
    std::size_t groups() const { return (count() + DirCache::group_records - 1) / DirCache::group_records; }
    std::size_t records_start() const { return DirCache::header_size + groups() * DirCache::group_entry_size; }
    std::size_t names_start() const { return records_start() + count() * DirCache::record_size; }
    // The inode of record `i`.
    uint64_t ino_at(std::size_t i) const { return get(records_start() + i * DirCache::record_size); }
    // The offset of the names of the record of `ino`, and their count. A
    // record's last field is where its names end in its group's names.
    std::optional<std::pair<std::size_t, uint32_t>> names_of(uint64_t ino) const {
        const auto i = index_of(ino);
        if (!i) return std::nullopt;
        const std::size_t g = *i / DirCache::group_records;
        const std::size_t group = names_start() + get(DirCache::header_size + g * DirCache::group_entry_size);
        const std::size_t begin = group + (*i % DirCache::group_records == 0 ? 0 : names_end(*i - 1));
        const std::size_t end = group + names_end(*i);
        return std::make_pair(begin, static_cast<uint32_t>(std::count(bytes.begin() + begin, bytes.begin() + end, '\0')));
    }
    // The position of the record of `ino`, and its group.
    std::optional<std::size_t> index_of(uint64_t ino) const {
        for (std::size_t i = 0; i < count(); ++i)
            if (ino_at(i) == ino) return i;
        return std::nullopt;
    }
    std::optional<std::size_t> group_of(uint64_t ino) const {
        const auto i = index_of(ino);
        return i ? std::optional<std::size_t>(*i / DirCache::group_records) : std::nullopt;
    }
    CacheIdentity identity() const {
        CacheIdentity id;
        id.device = get(16);
        id.mount_id = get(24);
        id.fs_id = get(32);
        id.fs_type = get(40);
        id.root_ino = get(48);
        id.reader = get(56);
        return id;
    }
    // Where the names of record `i` end in its group's names.
    void set_names_end(std::size_t i, uint32_t end) {
        std::memcpy(bytes.data() + records_start() + i * DirCache::record_size + 40, &end, 4);
    }
    uint32_t names_end(std::size_t i) const {
        uint32_t end;
        std::memcpy(&end, bytes.data() + records_start() + i * DirCache::record_size + 40, 4);
        return end;
    }
    void seal() { DirCache::seal(bytes); }
};

// A long name listed before a short sibling, both below a directory whose
// path nearly fills one lookup: the long one is reached step by step, the
// short one by its path, which must not take anything from the long one's.
// Several long siblings, and the listing order checked, make the order certain.
TEST_F(CacheFixture, ALongNameListedFirstLeavesTheNextPathWhole) {
    std::string rel = "c";
    for (int level = 0; level < 39; ++level) rel += "/" + std::string(99, 'q') + std::to_string(level % 10);
    t.dir(rel);
    ASSERT_LT(t.path(rel).size() - t.path("c").size(), static_cast<std::size_t>(PATH_MAX));
    t.dir(rel + "/s");
    t.dir(rel + "/s/under");
    auto long_first = [&] {
        DIR* dir = ::opendir(t.path(rel).c_str());
        bool first = false;
        bool decided = false;
        while (dirent* e = dir ? ::readdir(dir) : nullptr) {
            const std::string name = e->d_name;
            if (name == "." || name == ".." || decided) continue;
            decided = true;
            first = name.size() > 200;
        }
        if (dir) ::closedir(dir);
        return first;
    };
    // Past one lookup: made through a descriptor.
    const int fd = ::open(t.path(rel).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int k = 0; k < 64 && !long_first(); ++k) {
        const std::string name = std::string(240, 'L') + std::to_string(k);
        ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
        ASSERT_EQ(::mkdirat(fd, (name + "/x").c_str(), 0755), 0);
    }
    ::close(fd);
    ASSERT_TRUE(long_first()) << "no long name was listed first";
    ASSERT_GT(t.path(rel).size() - t.path("c").size() + 240, static_cast<std::size_t>(PATH_MAX));
    settle();
    const Wanted all = [](std::string_view) { return true; };
    for (int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        const std::vector<Visit> fresh = walk(false, all, threads);
        EXPECT_EQ(walk(true, all, threads), fresh);  // kept now
        EXPECT_EQ(walk(true, all, threads), fresh);  // used
    }
}

// Tools that copy or restore a tree set a directory's modification time back
// after changing it; its change time stays new. A listing read right after
// such a change is not kept, however old the modification time says it is.
TEST_F(CacheFixture, ARestoredModificationTimeDoesNotHideAFreshChange) {
    t.dir("c/p/aa");
    t.dir("c/other/bb");
    settle();
    t.dir("c/p/new");
    const std::string p = t.path("c/p");
    struct stat st;
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    const timespec times[2] = {{st.st_atime - 86400, 0}, {st.st_mtime - 86400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    const Wanted all = [](std::string_view) { return true; };
    const std::vector<Visit> first = walk(true, all);
    EXPECT_EQ(first, walk(false, all));
    ASSERT_NE(cache_file(), "");  // the settled ones were kept
    const CacheFileView view{read_file(cache_file())};
    struct stat other;
    ASSERT_EQ(::stat(t.path("c/other").c_str(), &other), 0);
    EXPECT_FALSE(view.names_of(st.st_ino).has_value()) << "the listing of a directory changed just now was kept";
    EXPECT_TRUE(view.names_of(other.st_ino).has_value());
}

// Past 65,000 subdirectories ext4 stops counting them in the link count and
// gives 1: such a directory is read all the same, on the first search too.
TEST_F(CacheFixture, ADirectoryTooWideForItsLinkCountIsRead) {
    struct statfs fs;
    ASSERT_EQ(::statfs(t.root().c_str(), &fs), 0);
    if (fs.f_type != 0xEF53) GTEST_SKIP() << "the temporary folder is not on ext4";
    t.dir("c/wide");
    const int fd = ::open(t.path("c/wide").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    constexpr int count = 65012;
    for (int i = 0; i < count; ++i) ASSERT_EQ(::mkdirat(fd, ("w" + std::to_string(i)).c_str(), 0755), 0) << i;
    ::close(fd);
    t.dir("c/wide/w7/below");
    struct stat st;
    ASSERT_EQ(::stat(t.path("c/wide").c_str(), &st), 0);
    if (st.st_nlink != 1) GTEST_SKIP() << "this ext4 keeps counting subdirectories (" << st.st_nlink << " links)";
    const Wanted all = [](std::string_view) { return true; };
    const std::vector<Visit> fresh = walk(false, all);
    ASSERT_EQ(fresh.size(), static_cast<std::size_t>(count) + 2);
    EXPECT_EQ(walk(true, all).size(), fresh.size());  // nothing kept yet
    settle();
    EXPECT_EQ(walk(true, all).size(), fresh.size());  // keeping
    EXPECT_EQ(walk(true, all), fresh);                // kept
}

TEST_F(CacheFixture, AKeptListingStandsInForReadingItsDirectoryUntilItChanges) {
    t.dir("c/p/aa");
    t.dir("c/p/bb");
    t.dir("c/p/cc");
    const Wanted all = [](std::string_view) { return true; };
    settle();
    const std::vector<Visit> fresh = walk(true, all);
    ASSERT_EQ(fresh.size(), 4u);
    // The kept listing of p names "zz" instead of "bb": a walk that uses it
    // looks for zz, finds nothing, and so leaves bb out.
    CacheFileView view{read_file(cache_file())};
    struct stat st;
    ASSERT_EQ(::stat(t.path("c/p").c_str(), &st), 0);
    const auto names = view.names_of(st.st_ino);
    ASSERT_TRUE(names.has_value());
    ASSERT_EQ(names->second, 3u);
    const std::size_t at = view.bytes.find(std::string("bb\0", 3), names->first);
    ASSERT_NE(at, std::string::npos);
    view.bytes.replace(at, 2, "zz");
    view.seal();
    write_file(cache_file(), view.bytes);
    std::vector<std::string> paths;
    for (const Visit& v : walk(true, all)) paths.push_back(v.path);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"C:/p", "C:/p/aa", "C:/p/cc"}));
    // A change of p's own times (its mode here) and the listing is read again.
    ::chmod(t.path("c/p").c_str(), 0750);
    EXPECT_EQ(walk(true, all), walk(false, all));
    EXPECT_EQ(walk(true, all).size(), 4u);
}

// A search below one directory reads only the kept listings it uses: a
// listing damaged elsewhere in a whole drive's file is neither read nor
// noticed (the file stays as it is), and a walk that reaches it reads that
// directory instead and replaces the file.
TEST_F(CacheFixture, ASearchBelowADirectoryReadsOnlyItsOwnKeptListings) {
    t.dir("c/small/a/b");
    t.dir("c/small/c");
    for (int i = 0; i < 30; ++i)
        for (int k = 0; k < 100; ++k) t.dir("c/big/x" + std::to_string(i) + "/y" + std::to_string(k));
    const Wanted all = [](std::string_view) { return true; };
    settle();
    const std::vector<Visit> whole = walk(false, all);
    ASSERT_EQ(walk(true, all), whole);
    const std::vector<Visit> small = walk(false, all, 2, "C:/small");
    ASSERT_EQ(small.size(), 3u);
    auto file_ino = [&] {
        struct stat st;
        return ::stat(cache_file().c_str(), &st) == 0 ? st.st_ino : 0;
    };
    CacheFileView view{read_file(cache_file())};
    ASSERT_GT(view.groups(), 8u);
    auto group_of = [&](const std::string& dir) {
        struct stat st;
        return ::stat(t.path(dir).c_str(), &st) == 0 ? view.group_of(st.st_ino) : std::nullopt;
    };
    // A listing far from small/: in none of the groups its search looks in.
    // (Inode numbers, and so groups, follow what the file system reuses, not
    // the order of making.)
    std::set<std::size_t> near;
    for (const char* dir : {"c", "c/small", "c/small/a", "c/small/a/b", "c/small/c"}) {
        const auto g = group_of(dir);
        ASSERT_TRUE(g.has_value()) << dir;
        near.insert(*g);
    }
    std::string far_dir;
    for (int i = 29; i >= 0 && far_dir.empty(); --i) {
        const std::string dir = "c/big/x" + std::to_string(i);
        if (const auto g = group_of(dir); g && !near.count(*g)) far_dir = dir;
    }
    ASSERT_FALSE(far_dir.empty());
    struct stat far;
    ASSERT_EQ(::stat(t.path(far_dir).c_str(), &far), 0);
    const auto names = view.names_of(far.st_ino);
    ASSERT_TRUE(names.has_value());
    view.bytes[names->first] = '~';  // y0 becomes ~0, its check sum left as it was
    write_file(cache_file(), view.bytes);
    const ino_t damaged = file_ino();
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(walk(true, all, 2, "C:/small"), small);
        EXPECT_EQ(file_ino(), damaged) << "a search below small/ read or rewrote the whole file";
    }
    EXPECT_EQ(walk(true, all), whole);
    EXPECT_NE(file_ino(), damaged);
    const ino_t mended = file_ino();
    EXPECT_EQ(walk(true, all), whole);
    EXPECT_EQ(file_ino(), mended);
}

// Each step walks with kept listings; the file is rewritten only when what is
// kept changes.
TEST_F(CacheFixture, TheFileIsWrittenOnlyWhenSomethingChanged) {
    t.dir("c/a/b");
    t.dir("c/d");
    const Wanted all = [](std::string_view) { return true; };
    auto identity = [&]() -> std::pair<ino_t, int64_t> {
        struct stat st;
        if (::stat(cache_file().c_str(), &st) != 0) return {0, 0};
        return {st.st_ino, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
    };
    struct Step {
        const char* title;
        std::function<void()> before;
        bool written;
    };
    const std::vector<Step> steps = {
        {"settled tree, first walk", [] { settle(); }, true},
        {"nothing changed", [] {}, false},
        {"a new directory, just made", [&] { t.dir("c/a/new"); }, true},
        {"still too new to keep", [] {}, false},
        {"settled", [] { settle(); }, true},
        {"nothing changed again", [] {}, false},
        {"a file added", [&] { t.file("c/d/file"); }, true},
    };
    auto last = identity();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.title);
        s.before();
        EXPECT_EQ(walk(true, all), walk(false, all));
        const auto now = identity();
        EXPECT_NE(now.first, 0u);
        EXPECT_EQ(now != last, s.written);
        last = now;
    }
    // Folder 0700, file 0600, both the user's.
    struct stat st;
    ASSERT_EQ(::stat(folder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    ASSERT_EQ(::stat(cache_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());
}

// A kept file that left memory (its pages dropped as after a long time or
// the kernel's caches dropped) is told apart from one still in memory: the
// walk then looks at directories on more threads.
TEST_F(CacheFixture, AKeptFileOutOfMemoryIsToldApart) {
    std::mt19937 rng(7);
    generate(rng, 200);
    settle();
    const Wanted all = [](std::string_view) { return true; };
    const std::vector<Visit> fresh = walk(false, all);
    ASSERT_EQ(walk(true, all), fresh);
    const std::string file = cache_file();
    ASSERT_FALSE(file.empty());
    CacheFileView view{read_file(file)};
    CacheIdentity id;
    id.device = view.get(16);
    id.mount_id = view.get(24);
    id.fs_id = view.get(32);
    id.fs_type = view.get(40);
    id.root_ino = view.get(48);
    id.reader = view.get(56);
    auto drop_pages = [&] {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool ok = ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
        ::close(fd);
        return ok;
    };
    {
        DirCache warm;
        ASSERT_TRUE(warm.open(folder(), id));
        ASSERT_TRUE(warm.loaded());
        EXPECT_FALSE(warm.cold());
    }
    ASSERT_TRUE(drop_pages());
    {
        DirCache cold;
        ASSERT_TRUE(cold.open(folder(), id));
        ASSERT_TRUE(cold.loaded());
        if (!cold.cold()) GTEST_SKIP() << "this file system keeps the file's pages in memory";
    }
    // Read once, it is in memory again; a walk from the dropped file answers
    // as a fresh one.
    {
        DirCache again;
        ASSERT_TRUE(again.open(folder(), id));
        EXPECT_FALSE(again.cold());
    }
    ASSERT_TRUE(drop_pages());
    EXPECT_EQ(walk(true, all), fresh);
}

TEST_F(CacheFixture, SizeIsAtMostTheNamesAndFortyEightBytesADirectory) {
    std::mt19937 rng(3);
    generate(rng, 300);
    settle();
    const Wanted all = [](std::string_view) { return true; };
    const std::vector<Visit> visits = walk(true, all);
    std::size_t name_bytes = 0;
    for (const Visit& v : visits) name_bytes += v.name.size();
    const std::size_t directories = visits.size() + 1;  // and the start
    struct stat st;
    ASSERT_EQ(::stat(cache_file().c_str(), &st), 0);
    EXPECT_GT(static_cast<std::size_t>(st.st_size), DirCache::header_size + name_bytes);
    EXPECT_LE(static_cast<std::size_t>(st.st_size), DirCache::header_size + name_bytes + 48 * directories);
}

// A walk gathers the listings it reads in blocks of growing size, and the file
// is written from them and from the kept file's runs as they lie: with
// listings and names over several blocks, and the kept ones mixed with ones
// read again, the file still holds every directory once and loads whole.
TEST_F(CacheFixture, ListingsGatheredOverManyBlocksAreKeptWhole) {
    const std::vector<std::string> dirs = eight_to_a_directory(3000);
    settle();
    const Wanted all = [](std::string_view) { return true; };
    for (int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        fs::remove_all(folder());
        const std::vector<Visit> fresh = walk(false, all, threads);
        ASSERT_EQ(fresh.size(), 3000u);
        // Every directory and the start, once.
        auto loads_whole = [&](std::size_t directories) {
            CacheFileView view{read_file(cache_file())};
            EXPECT_EQ(view.count(), directories + 1);
            DirCache cache;
            ASSERT_TRUE(cache.open(folder(), view.identity()));
            EXPECT_TRUE(cache.loaded());
            EXPECT_EQ(cache.size(), directories + 1);
        };
        ASSERT_EQ(walk(true, all, threads), fresh);  // keeps them all
        loads_whole(fresh.size());
        EXPECT_EQ(walk(true, all, threads), fresh);  // uses them all
        // A few directories read again among many kept ones.
        for (int i : {5, 700, 2100}) t.dir(dirs[static_cast<std::size_t>(i)] + "/added");
        settle();
        const std::vector<Visit> changed = walk(false, all, threads);
        ASSERT_EQ(changed.size(), 3003u);
        EXPECT_EQ(walk(true, all, threads), changed);
        loads_whole(changed.size());
        EXPECT_EQ(walk(true, all, threads), changed);
        for (int i : {5, 700, 2100}) fs::remove(t.path(dirs[static_cast<std::size_t>(i)] + "/added"));
        settle();
    }
}

// A walk that reads far more listings than it may hold sets them aside in
// runs as it goes (more runs than are read at once, so that saving merges
// some first) and never holds more than its limit; the file written from the
// runs and the kept listings answers the next walk whole, nothing read anew.
TEST_F(CacheFixture, ListingsBeyondTheLimitAreSetAsideAndKeptWhole) {
    const std::vector<std::string> dirs = eight_to_a_directory(3000);
    settle();
    const Wanted all = [](std::string_view) { return true; };
    // About 110 bytes a listing: some 40 runs of 8 KB.
    constexpr std::size_t limit = 8 << 10;
    auto file_ino = [&] {
        struct stat st;
        return ::stat(cache_file().c_str(), &st) == 0 ? st.st_ino : 0;
    };
    for (int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        fs::remove_all(folder());
        const std::vector<Visit> fresh = walk(false, all, threads);
        ASSERT_EQ(fresh.size(), 3000u);
        HostTreeWalker walker(*disk, threads);
        walker.set_spill_after(limit);
        ASSERT_EQ(walk_with(walker, true, all), fresh);
        EXPECT_EQ(walker.gauge().read.load(), 3001u);
        EXPECT_LE(walker.gauge().fresh_held_peak.load(), limit);
        EXPECT_GT(walker.gauge().spilled_runs.load(), 32u);
        CacheFileView view{read_file(cache_file())};
        EXPECT_EQ(view.count(), 3001u);
        const ino_t written = file_ino();
        EXPECT_EQ(walk_with(walker, true, all), fresh);
        EXPECT_EQ(walker.gauge().read.load(), 0u);
        EXPECT_EQ(file_ino(), written);
        // A few directories read again, among many kept ones, set aside one
        // by one: the new file merges both. Six listings are read (three
        // directories and their new subdirectories), so one of the threads
        // reads at least two, and with a share of a byte its second is set
        // aside whichever thread reads which: no thread holds more than one
        // listing (the largest, of nine long names, is some 560 bytes).
        walker.set_spill_after(1);
        for (int i : {5, 700, 2100}) t.dir(dirs[static_cast<std::size_t>(i)] + "/added");
        settle();
        const std::vector<Visit> changed = walk(false, all, threads);
        ASSERT_EQ(changed.size(), 3003u);
        EXPECT_EQ(walk_with(walker, true, all), changed);
        EXPECT_GT(walker.gauge().spilled_runs.load(), 0u);
        EXPECT_LE(walker.gauge().fresh_held_peak.load(), 600u * static_cast<std::size_t>(threads));
        EXPECT_EQ(CacheFileView{read_file(cache_file())}.count(), 3004u);
        EXPECT_EQ(walk_with(walker, true, all), changed);
        EXPECT_EQ(walker.gauge().read.load(), 0u);
        for (int i : {5, 700, 2100}) fs::remove(t.path(dirs[static_cast<std::size_t>(i)] + "/added"));
        settle();
    }
}

// A kept listing of a directory that is gone is dropped once its parent is
// read again, while the kept listings of its untouched siblings and of
// directories elsewhere stay; the next walk reads nothing anew.
TEST_F(CacheFixture, AGoneDirectoryLeavesTheKeptFile) {
    t.dir("c/a/x/deep");
    t.dir("c/a/y/deep");
    t.dir("c/b/z");
    settle();
    const Wanted all = [](std::string_view) { return true; };
    HostTreeWalker walker(*disk, 2);
    ASSERT_EQ(walk_with(walker, true, all), walk(false, all));
    ASSERT_EQ(CacheFileView{read_file(cache_file())}.count(), 8u);  // c and its seven
    struct stat gone, deep;
    ASSERT_EQ(::stat(t.path("c/a/y").c_str(), &gone), 0);
    ASSERT_EQ(::stat(t.path("c/a/y/deep").c_str(), &deep), 0);
    fs::remove_all(t.path("c/a/y"));
    settle();
    EXPECT_EQ(walk_with(walker, true, all), walk(false, all));
    EXPECT_EQ(walker.gauge().read.load(), 1u);  // a alone
    CacheFileView view{read_file(cache_file())};
    EXPECT_EQ(view.count(), 6u);
    EXPECT_FALSE(view.names_of(gone.st_ino).has_value());
    EXPECT_FALSE(view.names_of(deep.st_ino).has_value());
    EXPECT_EQ(walk_with(walker, true, all), walk(false, all));
    EXPECT_EQ(walker.gauge().read.load(), 0u);
}

// A kept listing is found by its inode wherever the search starts: from a
// place near it, far from it, at either end, or none; an inode not kept is
// found nowhere.
TEST_F(CacheFixture, AKeptListingIsFoundFromAnyPlace) {
    std::mt19937 rng(11);
    generate(rng, 700);
    settle();
    const Wanted all = [](std::string_view) { return true; };
    ASSERT_EQ(walk(true, all), walk(false, all));
    const CacheFileView view{read_file(cache_file())};
    DirCache cache;
    ASSERT_TRUE(cache.open(folder(), view.identity()));
    ASSERT_TRUE(cache.loaded());
    const std::size_t n = cache.size();
    ASSERT_GT(n, 2 * DirCache::group_records);
    for (std::size_t i = 0; i < n; ++i) {
        for (long step : {0L, 1L, -1L, 15L, -15L, 16L, -16L, 17L, -17L, 300L, -300L}) {
            const long near = static_cast<long>(i) + step;
            if (near < 0 || near >= static_cast<long>(n)) continue;
            ASSERT_EQ(cache.find(view.ino_at(i), static_cast<std::size_t>(near)), i) << "from " << near;
        }
        for (std::size_t near : {DirCache::none, std::size_t{0}, n - 1})
            ASSERT_EQ(cache.find(view.ino_at(i), near), i) << "from " << near;
    }
    std::vector<uint64_t> absent = {0, view.ino_at(0) - 1, view.ino_at(n - 1) + 1, UINT64_MAX};
    for (std::size_t i = 0; i + 1 < n; ++i)
        if (view.ino_at(i) + 1 < view.ino_at(i + 1)) absent.push_back(view.ino_at(i) + 1);
    for (uint64_t a : absent)
        for (std::size_t near : {DirCache::none, std::size_t{0}, n / 2, n - 1})
            EXPECT_EQ(cache.find(a, near), DirCache::none) << a << " from " << near;
}

// What a walk that saves learnt of kept listings it did not use stays right:
// a listing found valid at the depth limit stays kept, and a directory gone
// from a start that was read again leaves the file.
TEST_F(CacheFixture, KeptListingsMetButNotUsedAreJudgedRight) {
    t.dir("c/a/b/x");
    t.dir("c/y/g");
    settle();
    const Wanted all = [](std::string_view) { return true; };
    HostTreeWalker walker(*disk, 2);
    ASSERT_EQ(walk_with(walker, true, all), walk(false, all));
    // y changes, so a walk to depth 2 saves; b, at the limit, is confirmed
    // without being listed, and must stay kept.
    t.dir("c/y/z");
    settle();
    walk_with(walker, true, all, "C:/", 2);
    EXPECT_EQ(walker.gauge().read.load(), 1u);  // y
    EXPECT_EQ(walk_with(walker, true, all), walk(false, all));
    EXPECT_EQ(walker.gauge().read.load(), 1u) << "only z, never listed before, is read; b stayed kept";
    // g goes; a walk from y reads y again and drops g.
    struct stat gone;
    ASSERT_EQ(::stat(t.path("c/y/g").c_str(), &gone), 0);
    ASSERT_TRUE(CacheFileView{read_file(cache_file())}.names_of(gone.st_ino).has_value());
    fs::remove_all(t.path("c/y/g"));
    settle();
    walk_with(walker, true, all, "C:/y");
    EXPECT_EQ(walker.gauge().read.load(), 1u);  // y
    EXPECT_FALSE(CacheFileView{read_file(cache_file())}.names_of(gone.st_ino).has_value());
    EXPECT_EQ(walk_with(walker, true, all), walk(false, all));
}

// Where listings cannot be set aside (the cache folder's file system full,
// files limited in size), the walk still answers as a fresh one, holds no
// more than its limit and leaves the kept file as it was.
TEST_F(CacheFixture, ListingsThatCannotBeSetAsideAreLetGo) {
    std::vector<std::string> dirs = {"c"};
    for (int i = 0; i < 600; ++i) {
        const std::string rel = dirs[static_cast<std::size_t>(i) / 6] + "/d" + std::to_string(i);
        t.dir(rel);
        dirs.push_back(rel);
    }
    settle();
    const Wanted all = [](std::string_view) { return true; };
    constexpr std::size_t limit = 4 << 10;
    const std::vector<Visit> fresh = walk(false, all);
    ASSERT_EQ(fresh.size(), 600u);
    struct Case {
        const char* title;
        std::function<bool()> limit_on;  // false: cannot be set up here
        std::function<void()> limit_off;
    };
    rlimit was{};
    const std::string full = t.path("full");
    const std::vector<Case> cases = {
        {"files limited to 1 KB",
         [&] {
             ::signal(SIGXFSZ, SIG_IGN);
             rlimit small{};
             return ::getrlimit(RLIMIT_FSIZE, &was) == 0 && (small = was, small.rlim_cur = 1024,
                                                              ::setrlimit(RLIMIT_FSIZE, &small) == 0);
         },
         [&] {
             ::setrlimit(RLIMIT_FSIZE, &was);
             ::signal(SIGXFSZ, SIG_DFL);
         }},
        {"no file can be made in the cache folder",
         [&] {
             // A memory file system of two files: itself and the folder.
             if (::geteuid() != 0) return false;
             t.dir("full");
             if (::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=64k,nr_inodes=2") != 0) return false;
             ::setenv("XDG_CACHE_HOME", full.c_str(), 1);
             return true;
         },
         [&] {
             ::umount2(full.c_str(), MNT_DETACH);
             ::setenv("XDG_CACHE_HOME", t.path("cache").c_str(), 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        fs::remove_all(folder());
        if (!c.limit_on()) {
            std::cout << "skipped here: " << c.title << "\n";
            continue;
        }
        HostTreeWalker walker(*disk, 2);
        walker.set_spill_after(limit);
        const std::vector<Visit> got = walk_with(walker, true, all);
        std::error_code ec;
        std::size_t written = 0;
        for (const auto& e : fs::directory_iterator(std::string(std::getenv("XDG_CACHE_HOME")) + "/kav", ec))
            written += e.path().filename().string().rfind("dirs-", 0) == 0;
        c.limit_off();
        EXPECT_EQ(got, fresh);
        EXPECT_EQ(walker.gauge().read.load(), 601u);
        EXPECT_LE(walker.gauge().fresh_held_peak.load(), limit);
        EXPECT_EQ(walker.gauge().spilled_runs.load(), 0u);
        EXPECT_EQ(written, 0u);
        // Room again: the next walk keeps them all.
        EXPECT_EQ(walk_with(walker, true, all), fresh);
        EXPECT_GT(walker.gauge().spilled_runs.load(), 0u);
        EXPECT_EQ(CacheFileView{read_file(cache_file())}.count(), 601u);
        EXPECT_EQ(walk_with(walker, true, all), fresh);
        EXPECT_EQ(walker.gauge().read.load(), 0u);
    }
}

TEST_F(CacheFixture, KavCacheOffKeepsNothing) {
    t.dir("c/a/b");
    settle();
    const Wanted all = [](std::string_view) { return true; };
    EXPECT_EQ(walk(false, all).size(), 2u);
    EXPECT_FALSE(fs::exists(folder()));
    EXPECT_EQ(kav_lines(t, "C: '*'", t.path("cache")).size(), 2u);
    EXPECT_TRUE(fs::exists(cache_file()));
}

// A cache file that cannot be trusted is ignored, the walk is a fresh one, and
// the file is replaced by a sound one of the user's own.
TEST_F(CacheFixture, HostileCacheFilesAreIgnoredAndReplaced) {
    std::mt19937 rng(5);
    generate(rng, 40);
    settle();
    const Wanted all = [](std::string_view) { return true; };
    const std::vector<Visit> fresh = walk(false, all);
    ASSERT_EQ(walk(true, all), fresh);
    const std::string file = cache_file();
    ASSERT_FALSE(file.empty());
    const std::string sound = read_file(file);
    const std::string elsewhere = t.path("elsewhere");
    struct Case {
        const char* title;
        std::function<bool()> spoil;  // false: not possible here
    };
    auto with_first_name_changed = [&](std::string bytes) {
        // A kept listing that, if used, would hide a directory.
        CacheFileView v{bytes};
        const std::size_t names = v.names_start();
        if (names < v.bytes.size()) v.bytes[names] = '~';
        return v;
    };
    // Such a file changed further, its check sums then made to match.
    auto sealed = [&](std::function<void(CacheFileView&)> change) {
        return [&, change] {
            CacheFileView v = with_first_name_changed(sound);
            change(v);
            v.seal();
            write_file(file, v.bytes);
            return true;
        };
    };
    const std::vector<Case> cases = {
        {"truncated", [&] { write_file(file, sound.substr(0, sound.size() / 2)); return true; }},
        {"cut by one byte", [&] { write_file(file, sound.substr(0, sound.size() - 1)); return true; }},
        {"empty", [&] { write_file(file, ""); return true; }},
        {"random bytes",
         [&] {
             std::string junk(sound.size(), '\0');
             for (char& c : junk) c = static_cast<char>(rng());
             write_file(file, junk);
             return true;
         }},
        {"a changed byte, check sum left", [&] { write_file(file, with_first_name_changed(sound).bytes); return true; }},
        // Check sums that match, over records whose names overlap or run
        // past their group's.
        {"a record's names ending before the one's before, sealed", sealed([](CacheFileView& v) {
             std::size_t i = 1;
             while (i + 1 < v.count() && v.names_end(i - 1) == 0) ++i;
             if (v.names_end(i - 1) == 0) ADD_FAILURE() << "no kept listing with names";
             v.set_names_end(i, v.names_end(i - 1) - 1);
         })},
        {"a record's names ending past its group's, sealed", sealed([](CacheFileView& v) {
             v.set_names_end(0, v.names_end(std::min<std::size_t>(v.count(), DirCache::group_records) - 1) + 1);
         })},
        {"another version", sealed([](CacheFileView& v) { v.bytes[8] = static_cast<char>(DirCache::version + 1); })},
        {"another user's process", sealed([](CacheFileView& v) { v.bytes[56] ^= 1; })},
        {"a link in its place",
         [&] {
             CacheFileView v = with_first_name_changed(sound);
             v.seal();
             write_file(elsewhere, v.bytes);
             ::chmod(elsewhere.c_str(), 0600);
             fs::remove(file);
             fs::create_symlink(elsewhere, file);
             return true;
         }},
        {"group-writable",
         [&] {
             CacheFileView v = with_first_name_changed(sound);
             v.seal();
             write_file(file, v.bytes);
             return ::chmod(file.c_str(), 0620) == 0;
         }},
        {"owned by another user",
         [&] {
             if (::geteuid() != 0) return false;
             CacheFileView v = with_first_name_changed(sound);
             v.seal();
             write_file(file, v.bytes);
             return ::chown(file.c_str(), 65534, 65534) == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        write_file(file, sound);
        ::chmod(file.c_str(), 0600);
        if (!c.spoil()) {
            std::printf("skipped \"%s\": needs root\n", c.title);
            continue;
        }
        const std::string linked = fs::exists(elsewhere) ? read_file(elsewhere) : "";
        EXPECT_EQ(walk(true, all), fresh);
        // Replaced by a sound file of the user's own, which the next walk uses
        // as it is.
        struct stat st;
        ASSERT_EQ(::lstat(file.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(walk(true, all), fresh);
        struct stat again;
        ASSERT_EQ(::lstat(file.c_str(), &again), 0);
        EXPECT_EQ(again.st_ino, st.st_ino);
        if (!linked.empty()) {
            EXPECT_EQ(read_file(elsewhere), linked);  // never written through
        }
        fs::remove(elsewhere);
    }
}

// A damaged file as large as a cache file may be (4 GiB, sparse, so it costs no
// disk) is refused on its header alone: its body is neither read nor mapped in.
TEST_F(CacheFixture, AHugeDamagedFileIsRefusedOnItsHeaderAlone) {
    std::mt19937 rng(9);
    generate(rng, 10);
    settle();
    const Wanted all = [](std::string_view) { return true; };
    ASSERT_EQ(walk(true, all), walk(false, all));
    const std::string file = cache_file();
    ASSERT_FALSE(file.empty());
    const CacheFileView sound{read_file(file)};
    const std::string sound_header = sound.bytes.substr(0, DirCache::header_size);
    std::string other_version = sound_header;
    other_version[8] = static_cast<char>(DirCache::version + 1);
    constexpr off_t huge = off_t(1) << 32;
    struct Case {
        const char* title;
        std::string header;
    };
    const std::vector<Case> cases = {
        {"a sound header whose sizes are not the file's", sound_header},
        {"another version", other_version},
        {"nothing at all", ""},
    };
    const long page = ::sysconf(_SC_PAGESIZE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        fs::remove(file);
        write_file(file, c.header);
        ::chmod(file.c_str(), 0600);
        const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, huge), 0) << std::strerror(errno);
        // None of it in memory to begin with.
        ASSERT_EQ(::fdatasync(fd), 0);
        ASSERT_EQ(::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
        {
            DirCache cache;
            ASSERT_TRUE(cache.open(folder(), sound.identity()));
            EXPECT_FALSE(cache.loaded());
        }
        // How much of the file the refusal brought into memory: its header's
        // pages and the system's read-ahead at most, not gigabytes.
        void* view = ::mmap(nullptr, static_cast<std::size_t>(huge), PROT_READ, MAP_SHARED, fd, 0);
        ASSERT_NE(view, MAP_FAILED);
        std::vector<unsigned char> resident(static_cast<std::size_t>(huge / page));
        ASSERT_EQ(::mincore(view, static_cast<std::size_t>(huge), resident.data()), 0);
        std::size_t pages = 0;
        for (unsigned char r : resident) pages += r & 1;
        ::munmap(view, static_cast<std::size_t>(huge));
        ::close(fd);
        EXPECT_LT(pages * static_cast<std::size_t>(page), std::size_t(4) << 20) << pages << " pages were read";
    }
}

// Every directory a walk reports carries the identity of the directory it
// found there, whether it was read, looked at or taken from a kept listing:
// Del later acts only on that directory.
TEST_F(CacheFixture, EveryReportedDirectoryCarriesItsIdentity) {
    std::mt19937 rng(7);
    generate(rng, 120);
    settle();  // so the repeated walks take kept listings
    const Wanted every = [](std::string_view) { return true; };
    const Wanted some = [](std::string_view name) { return name.find('1') != std::string_view::npos; };
    struct Case {
        const char* name;
        bool kept;
        const Wanted* wanted;
    };
    const Case cases[] = {{"plain walk", false, &every},  {"plain walk, some wanted", false, &some},
                          {"first kept walk", true, &every}, {"repeated kept walk", true, &some},
                          {"repeated kept walk, all", true, &every}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv("KAV_CACHE", c.kept ? "on" : "off", 1);
        HostTreeWalker walker(*disk, 2);
        std::size_t reported = 0;
        walker.walk("C:/", 255, *c.wanted, [&](const FindData& r, const std::string& path) {
            ++reported;
            struct stat st {};
            ASSERT_EQ(::lstat((t.path("c") + path.substr(2)).c_str(), &st), 0) << path;
            EXPECT_EQ(r.identity, (DirIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}))
                << path;
        });
        ::unsetenv("KAV_CACHE");
        EXPECT_GT(reported, 10u);
    }
}

TEST(DirCacheSettings, FolderFromTheEnvironment) {
    struct Case {
        const char* kav_cache;
        const char* xdg;
        const char* home;
        std::string folder;
    };
    const std::vector<Case> cases = {
        {nullptr, "/x/cache", "/home/me", "/x/cache/kav"},
        {nullptr, nullptr, "/home/me", "/home/me/.cache/kav"},
        {nullptr, "relative/cache", "/home/me/", "/home/me/.cache/kav"},
        {"off", "/x/cache", "/home/me", ""},
        {"OFF", nullptr, "/home/me", ""},
        {"on", "/x/cache", "/home/me", "/x/cache/kav"},
    };
    auto keep = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    const auto kav_cache = keep("KAV_CACHE"), xdg = keep("XDG_CACHE_HOME"), home = keep("HOME");
    auto set = [](const char* name, const char* value) {
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    };
    for (const Case& c : cases) {
        set("KAV_CACHE", c.kav_cache);
        set("XDG_CACHE_HOME", c.xdg);
        set("HOME", c.home);
        EXPECT_EQ(cache_folder_from_environment(), c.folder) << (c.kav_cache ? c.kav_cache : "-") << " "
                                                             << (c.xdg ? c.xdg : "-");
    }
    set("KAV_CACHE", kav_cache ? kav_cache->c_str() : nullptr);
    set("XDG_CACHE_HOME", xdg ? xdg->c_str() : nullptr);
    set("HOME", home ? home->c_str() : nullptr);
}

TEST(DirCacheSettings, OnlyFileSystemsWithTrustworthyTimes) {
    struct Case {
        const char* name;
        uint64_t magic;
        bool trusted;
    };
    const Case cases[] = {
        {"ext4", 0xEF53, true},          {"xfs", 0x58465342, true},      {"btrfs", 0x9123683E, true},
        {"tmpfs", 0x01021994, true},     {"nfs", 0x6969, false},         {"cifs", 0xFF534D42, false},
        {"fuse", 0x65735546, false},     {"vfat", 0x4d44, false},        {"overlay", 0x794c7630, false},
        {"9p", 0x01021997, false},       {"unknown", 0x12345678, false},
    };
    for (const Case& c : cases) EXPECT_EQ(cache_trusts_file_system(c.magic), c.trusted) << c.name;
}

}  // namespace
}  // namespace kav
