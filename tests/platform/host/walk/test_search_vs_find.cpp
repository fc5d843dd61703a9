// The printed paths of kav (standard output not a terminal) equal what find
// gives for the same question, on a small real tree mapped as drive C.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/companion_config.h"
#include "driver/context.h"
#include "driver/driver.h"
#include "driver/program.h"
#include "platform/host/host_platform.h"
#include "search/phonetic.h"
#include "support/temp_tree.h"

namespace fs = std::filesystem;

namespace {

struct Output {
    std::vector<std::string> lines;
    int code = -1;
};

// Runs a shell command line, collecting standard output lines (sorted) and the
// exit code.
Output run(const std::string& command) {
    // Starts with code -1, which is what the caller gets back when popen cannot start the shell.
    Output out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    // fgets reads at most 4095 bytes per call, so a longer line arrives in several pieces; they
    // are joined in text and split only at newlines below.
    std::array<char, 4096> buffer{};
    std::string text;
    while (std::fgets(buffer.data(), buffer.size(), pipe)) text += buffer.data();
    // pclose returns a wait status; a child killed by a signal has no exit status, so the code
    // stays -1 in that case.
    const int status = ::pclose(pipe);
    out.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Splits at each newline without producing a trailing empty line: "a\nb\n" gives "a" and "b",
    // "a\nb" gives the same through the npos branch, and empty output gives no lines.
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        out.lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // Sorted so that comparisons with find do not depend on the order either program prints in.
    std::sort(out.lines.begin(), out.lines.end());
    return out;
}

// Makes s one shell word: each embedded quote closes the quoted run, adds an escaped quote and
// reopens it, so it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

// Sets both times to local noon of the given day; tm_isdst -1 lets mktime choose daylight saving,
// and noon keeps an hour's shift within the same date. The result of utimes is not checked.
void set_mtime(const fs::path& p, int year, int month, int day) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    struct timeval times[2] = {{t, 0}, {t, 0}};
    ::utimes(p.c_str(), times);
}

// Builds a small directory tree under a temporary root for each test and points XDG_CACHE_HOME
// into it for the test's duration; TearDown puts the old value back.
class SearchVsFind : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tree_.ok());
        root_ = tree_.root();
        // The walks in this process keep their listings here, not in the user's cache.
        if (const char* was = std::getenv("XDG_CACHE_HOME")) saved_cache_home_ = was;
        ::setenv("XDG_CACHE_HOME", (root_ / "home" / ".cache").c_str(), 1);
        // Case variants, names with dots, nested and repeated names, a hidden folder, a name with
        // a space and a chain nine levels deep, so that each mask in the cases below has several
        // hits and misses.
        const char* dirs[] = {
            "work", "Work.old", "src/work", "src/works", "src/newwork", "src/core.dir",
            "tools.org", "a/b/c/work", "a/b/c/d/node_modules", "node_modules/x/node_modules",
            "pkg/a.tar.gz", "pkg/b.gz", ".hidden/work", "deep/1/2/3/4/5/6/7/8/work",
            "space dir/work", "temp", "temp.old", "src/TEMP",
        };
        // create_directories also makes every missing parent, so "deep/1/.../work" yields each
        // intermediate level as a directory too.
        for (const char* d : dirs) fs::create_directories(root_ / d);
        // A file named like a directory is never reported.
        std::FILE* f = std::fopen((root_ / "src/work.txt").c_str(), "w");
        if (f) std::fclose(f);
        // A symbolic link to a directory is neither followed nor reported.
        fs::create_directory_symlink(root_ / "src", root_ / "link_to_src");
        // Dates for the date options, set deepest first so that parents keep theirs.
        set_mtime(root_ / "src/work", 1994, 1, 1);
        set_mtime(root_ / "work", 2001, 6, 15);
        // The iterator does not descend through the symlink, and the loop skips it and the file;
        // every other directory gets 2010, leaving only the two named ones before the 1995 bound
        // used by the /G and /L cases.
        for (auto it = fs::recursive_directory_iterator(root_); it != fs::recursive_directory_iterator(); ++it) {
            if (it->is_symlink() || !it->is_directory()) continue;
            const auto rel = fs::relative(it->path(), root_).string();
            if (rel != "src/work" && rel != "work") set_mtime(it->path(), 2010, 3, 3);
        }
        // Setting a directory's time does not change its parent's, so these two keep 1994 and 2001
        // whatever the loop did.
        set_mtime(root_ / "src/work", 1994, 1, 1);
        set_mtime(root_ / "work", 2001, 6, 15);
    }
    // Restores or removes XDG_CACHE_HOME so later tests in the process see the environment they
    // started with.
    void TearDown() override {
        if (saved_cache_home_) ::setenv("XDG_CACHE_HOME", saved_cache_home_->c_str(), 1);
        else ::unsetenv("XDG_CACHE_HOME");
    }

    // Runs the binary from the tree's root with home, settings and cache folders confined to
    // root/home, drive C mapped to the root, a fixed PATH, standard error discarded and empty
    // standard input. arguments is not quoted, so each case quotes its own patterns for the shell.
    Output kav(const std::string& arguments) {
        const std::string home = (root_ / "home").string();
        return run("cd " + quote(root_.string()) + " && HOME=" + quote(home) + " XDG_CONFIG_HOME=" +
                   quote(home) + " XDG_CACHE_HOME=" + quote(home + "/.cache") + " PATH=/usr/bin:/bin KAV_DRIVES=C=" + quote(root_.string()) + " " +
                   quote(KAV_BINARY) + " " + arguments + " 2>/dev/null </dev/null");
    }
    // -mindepth 1 leaves out the start itself, -xdev stays on one file system, and -type d tests
    // the entry itself, so the symlink to src is neither followed nor listed.
    Output find(const std::string& expression, const std::string& start = "") {
        const fs::path from = start.empty() ? root_ : root_ / start;
        return run("find " + quote(from.string()) + " -xdev -mindepth 1 -type d " + expression);
    }

    kav::test::TempTree tree_{"vs-find"};
    fs::path root_;
    std::optional<std::string> saved_cache_home_;
};

// A kav command line paired with the find test that must print the same paths; start narrows find
// to a subfolder.
struct Case {
    const char* kav_arguments;
    const char* find_expression;
    const char* start;  // below the tree's root, for find
};

TEST_F(SearchVsFind, PrintedPathsEqualFind) {
    // A bare name is paired with the name itself or the name followed by a dot and anything;
    // 'work.' with a trailing dot pairs with work alone; '*' with no test at all; a path argument
    // with a search under src; '/!' with a negated test; /G and /L with dates after or not after
    // 1995-01-01.
    const Case cases[] = {
        {"C: work", "\\( -iname work -o -iname 'work.*' \\)", ""},
        {"C: WORK", "\\( -iname work -o -iname 'work.*' \\)", ""},
        {"C: node_modules", "\\( -iname node_modules -o -iname 'node_modules.*' \\)", ""},
        {"C: '*or*'", "-iname '*or*'", ""},
        {"C: '*.gz'", "-iname '*.gz'", ""},
        {"C: 'w?rk'", "\\( -iname 'w?rk' -o -iname 'w?rk.*' \\)", ""},
        {"C: 'work.'", "-iname work", ""},
        {"C: '*'", "", ""},
        {"C: C:/src/work", "\\( -iname work -o -iname 'work.*' \\)", "src"},
        {"C: src/work", "\\( -iname work -o -iname 'work.*' \\)", "src"},
        {"C: temp '/!temp'", "\\( -iname temp -o -iname 'temp.*' \\) ! -iname temp", ""},
        {"C: temp '/!temp.*'", "\\( -iname temp -o -iname 'temp.*' \\) ! \\( -iname temp -o -iname 'temp.*' \\)", ""},
        {"C: work /G01-01-95", "\\( -iname work -o -iname 'work.*' \\) -newermt 1995-01-01", ""},
        {"C: work /L12-31-94", "\\( -iname work -o -iname 'work.*' \\) ! -newermt 1995-01-01", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kav_arguments);
        // find must succeed, or the comparison would be against a failed run.
        const Output expected = find(c.find_expression, c.start);
        ASSERT_EQ(expected.code, 0);
        const Output got = kav(c.kav_arguments);
        EXPECT_EQ(got.lines, expected.lines);
        // Exit code 1 exactly when no path was printed, 0 otherwise.
        EXPECT_EQ(got.code, expected.lines.empty() ? 1 : 0);
    }
}

// The redirections in that order send standard error into the pipe and discard standard output, so
// out.lines holds only the messages.
TEST_F(SearchVsFind, NothingFoundExitsOneWithMessageOnStandardError) {
    const std::string home = (root_ / "home").string();
    const Output out = run("cd " + quote(root_.string()) + " && HOME=" + quote(home) + " XDG_CONFIG_HOME=" +
                           quote(home) + " KAV_DRIVES=C=" + quote(root_.string()) + " " + quote(KAV_BINARY) +
                           " C: nosuchname 2>&1 >/dev/null </dev/null");
    EXPECT_EQ(out.code, 1);
    EXPECT_NE(std::find(out.lines.begin(), out.lines.end(), "No directories found."), out.lines.end());
    // The same search leaves standard output empty: the message goes only to standard error.
    const Output paths = kav("C: nosuchname");
    EXPECT_TRUE(paths.lines.empty());
}

// A chain of nested directories made and removed through descriptors, one
// level at a time: its paths are far too long for a single lookup.
class Chain {
public:
    // names(level) for levels 1..depth, below `top`.
    Chain(const fs::path& top, int depth, std::function<std::string(int)> names)
        : top_(top), depth_(depth), names_(std::move(names)) {
        // Each level is made with mkdirat relative to its parent's descriptor and then opened with
        // O_NOFOLLOW, and the parent is closed, so one descriptor is open at a time and no call
        // ever receives more than a single name.
        int fd = ::open(top_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int level = 1; fd >= 0 && level <= depth_; ++level) {
            const std::string name = names_(level);
            const int next = ::mkdirat(fd, name.c_str(), 0755) == 0
                                 ? ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                 : -1;
            ::close(fd);
            fd = next;
            made_ = level;
        }
        if (fd >= 0) ::close(fd);
        else made_ = 0;
    }
    // Walks down through the levels that were made, then back up through "..", removing each child
    // from its parent; it removes the deepest first because a directory must be empty before
    // unlinkat with AT_REMOVEDIR succeeds.
    ~Chain() {
        int fd = ::open(top_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int level = 0;
        // Stops at the first level that cannot be opened; level then counts how far down it got,
        // and only those levels are removed.
        while (fd >= 0 && level < made_) {
            const int next = ::openat(fd, names_(level + 1).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0) break;
            ::close(fd);
            fd = next;
            ++level;
        }
        // For made_ = 2: fd is at name1/name2; the first pass opens name1 and removes name2, the
        // second opens top and removes name1.
        for (; fd >= 0 && level > 0; --level) {
            const int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = up;
            if (fd >= 0) ::unlinkat(fd, names_(level).c_str(), AT_REMOVEDIR);
        }
        if (fd >= 0) ::close(fd);
    }
    // True only when every requested level exists.
    bool made() const { return made_ == depth_; }
    // The path of a level, "top/name1/.../name(level)".
    std::string path(int level) const {
        // The string can be far longer than any path the kernel accepts; it is only compared with
        // printed output.
        std::string p = top_.string();
        for (int l = 1; l <= level; ++l) p += "/" + names_(l);
        return p;
    }

private:
    fs::path top_;
    int depth_;
    // Called again by the destructor and by path, so it must return the same name for a level each
    // time.
    std::function<std::string(int)> names_;
    int made_ = 0;
};

// Every level of a chain of 100,000 nested directories is searched, with a
// small stack, without kept listings, while they are kept and when they are
// used: each answer the same, the deepest directory included.
TEST_F(SearchVsFind, AHundredThousandLevelsAreSearchedWithASmallStack) {
    constexpr int depth = 100000;
    // Every level is "d" except level 300 and the deepest, the only two names matching 'chain*'.
    auto names = [](int level) {
        return level == 300 ? std::string("chainmid") : level == depth ? std::string("chainend") : std::string("d");
    };
    // const, and removed by its destructor when the test ends, including after a failed assertion.
    const Chain chain(root_, depth, names);
    ASSERT_TRUE(chain.made());
    // Listings are kept only once their directories' times are two seconds old.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    const std::string home = (root_ / "home").string();
    auto kav_small_stack = [&](const char* cache, const std::string& arguments) {
        // ulimit -s 256 limits the program's stack to 256 KiB before it starts, so the search must
        // not need stack in proportion to the depth.
        return run("cd " + quote(root_.string()) + " && ulimit -s 256 && HOME=" + quote(home) +
                   " XDG_CONFIG_HOME=" + quote(home) + " XDG_CACHE_HOME=" + quote(home + "/.cache") +
                   " KAV_CACHE=" + cache + " PATH=/usr/bin:/bin KAV_DRIVES=C=" + quote(root_.string()) + " " +
                   quote(KAV_BINARY) + " " + arguments + " 2>/dev/null </dev/null");
    };
    // "chain*": the directory 300 levels down and the deepest one, nothing else.
    std::vector<std::string> expected{chain.path(300), chain.path(depth)};
    // Sorted like run's output so the vectors compare equal.
    std::sort(expected.begin(), expected.end());
    // Without kept listings, then the first search keeping them, then one using them.
    for (const char* cache : {"off", "on", "on"}) {
        SCOPED_TRACE(cache);
        const Output got = kav_small_stack(cache, "C: 'chain*'");
        EXPECT_EQ(got.code, 0);
        // Compared with == inside EXPECT_TRUE so a failure prints only the line count, not paths a
        // hundred thousand levels long.
        EXPECT_TRUE(got.lines == expected) << got.lines.size() << " lines";
    }
}

// The platform's parallel walker, fed the name test, records exactly what the
// find-first/find-next walk records: same entries, same order, same fields.
struct Recorded {
    std::string path;
    uint16_t date, time;
    uint8_t attributes;
    // The defaulted == compares path, date, time and attributes, so any differing field counts as
    // a mismatch.
    bool operator==(const Recorded&) const = default;
};

// Lets gtest print Recorded values when an expectation fails.
std::ostream& operator<<(std::ostream& out, const Recorded& r) {
    return out << r.path << " " << r.date << " " << r.time << " " << int(r.attributes);
}

// Runs every start through search_path and returns what the list recorded; with platform_walker
// false, tree_walker is null during the search, so both runs differ only in the walk used.
std::vector<Recorded> search(kav::Platform& p, bool platform_walker, const kav::SearchSpec& spec,
                             const std::vector<std::string>& starts, int& result) {
    kav::TreeWalker* saved = p.tree_walker;
    if (!platform_walker) p.tree_walker = nullptr;
    kav::Context ctx(p);
    ctx.spec = spec;
    kav::SearchRecorder recorder(ctx.spec, p.profile, ctx.list, ctx.screen);
    recorder.show_progress = false;
    // result is overwritten by each start, so only the last start's result reaches the caller.
    for (const std::string& start : starts) result = kav::search_path(ctx, recorder, start);
    // Restored before returning, so the next case's fast run gets the platform walker again.
    p.tree_walker = saved;
    std::vector<Recorded> out;
    for (std::size_t i = 0; i < ctx.list.count(); ++i) {
        const kav::DirEntry& e = ctx.list[i];
        out.push_back({ctx.list.path(i), e.date, e.time, e.attributes});
    }
    return out;
}

TEST_F(SearchVsFind, PlatformWalkerRecordsWhatTheFindWalkRecords) {
    ::setenv("KAV_DRIVES", ("C=" + root_.string()).c_str(), 1);
    // Constructed after KAV_DRIVES is set to map C to the tree.
    kav::HostPlatform host;
    kav::Platform& p = host.platform();
    // With no platform walker both searches would take the same path and the comparison would
    // prove nothing.
    ASSERT_NE(p.tree_walker, nullptr);
    ::chmod((root_ / "tools.org").c_str(), 0555);  // read-only: R

    struct Case {
        const char* title;
        const char* mask;
        bool fuzzy;
        const char* exclude;
        std::vector<std::string> starts;
        int max_depth;
    };
    const Case cases[] = {
        {"everything", "*.*", false, nullptr, {"C:/"}, 255},
        {"a name", "work.*", false, nullptr, {"C:/"}, 255},
        {"substring", "*OR*.*", false, nullptr, {"C:/"}, 255},
        {"exclusion", "*.*", false, "TEMP.*", {"C:/"}, 255},
        {"fuzzy", "werk.*", true, nullptr, {"C:/"}, 255},
        {"two starts on one drive", "work.*", false, nullptr, {"C:/src", "C:/a"}, 255},
        {"depth limit", "*.*", false, nullptr, {"C:/deep"}, 3},
        {"start that cannot be entered", "*.*", false, nullptr, {"C:/nope"}, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        kav::SearchSpec spec;
        spec.mask = c.mask;
        spec.fuzzy = c.fuzzy;
        // The fuzzy case also needs the phonetic key of "werk" built into spec.fuzzy_key.
        if (c.fuzzy) kav::phonetic_key("werk", spec.fuzzy_key, kav::PHONETIC_BUILD);
        if (c.exclude) {
            spec.exclude_active = true;
            spec.exclude_mask = c.exclude;
        }
        // The depth limit lives in the shared profile, so both searches of a case use the same
        // value.
        p.profile.max_depth = c.max_depth;
        int fast_result = 1, plain_result = 1;
        const auto fast = search(p, true, spec, c.starts, fast_result);
        const auto plain = search(p, false, spec, c.starts, plain_result);
        EXPECT_EQ(fast_result, plain_result);
        EXPECT_EQ(fast, plain);
        // From C:/deep with max depth 3, C:/deep/1/2/3 is reported and C:/deep/1/2/3/4 is not.
        if (std::string(c.title) == "depth limit") {
            // Three levels below the start are reported, not the fourth.
            std::vector<std::string> paths;
            for (const auto& r : fast) paths.push_back(r.path);
            EXPECT_NE(std::find(paths.begin(), paths.end(), "C:/deep/1/2/3"), paths.end());
            EXPECT_EQ(std::find(paths.begin(), paths.end(), "C:/deep/1/2/3/4"), paths.end());
        }
        if (std::string(c.title) == "start that cannot be entered") {
            // C:/nope is never created, so both walks must give this result.
            EXPECT_EQ(fast_result, kav::WALK_START_NOT_ENTERED);
        }
        if (std::string(c.title) == "everything") {
            // More than 20 entries shows the everything case walked the tree rather than agreeing
            // on an empty list.
            EXPECT_GT(fast.size(), 20u);
        }
    }
    ::chmod((root_ / "tools.org").c_str(), 0755);
}

// Names as text: the printed paths for masks with letters beyond ASCII equal
// find's (in a UTF-8 locale) where find can tell, and the expected names listed
// here where it cannot (decomposed spellings, the phonetic code).
class TextNamesVsFind : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tree_.ok());
        root_ = tree_.root();
        // create_directories also makes src for the two nested names.
        for (const char* d : names) fs::create_directories(root_ / d);
    }

    // kav's printed paths; `typed` is given on standard input (for /@).
    Output kav(const std::string& arguments, const std::string& typed = "") {
        const std::string home = (root_ / "home").string();
        // The <<< here-string is bash syntax, which is why the command below runs under bash
        // explicitly.
        const std::string input = typed.empty() ? "</dev/null" : "<<< " + quote(typed);
        // env -u BASH_ENV, --norc and --noprofile keep startup files out of the run.
        return run("env -u BASH_ENV bash --norc --noprofile -c " + quote("cd " + quote(root_.string()) + " && HOME=" + quote(home) +
                                      " XDG_CONFIG_HOME=" + quote(home) + " PATH=/usr/bin:/bin KAV_DRIVES=C=" +
                                      quote(root_.string()) + " " + quote(KAV_BINARY) + " " + arguments +
                                      " 2>/dev/null " + input));
    }
    // A UTF-8 locale lets find's -iname fold case beyond ASCII.
    Output find(const std::string& expression) {
        return run("LC_ALL=C.UTF-8 find " + quote(root_.string()) + " -xdev -mindepth 1 -type d " + expression);
    }

    // composed and decomposed are two of the entries of names, referred to by these names in the
    // also and except lists.
    static constexpr const char* composed = "caf\xc3\xa9";
    static constexpr const char* decomposed = "cafe\xcc\x81";
    static constexpr const char* names[] = {
        "caf\xc3\xa9", "cafe\xcc\x81", "cafe", "caffe", "\xc3\x84rger", "stra\303\237e",
        "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "\xce\x95\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1",
        "emoji_\xf0\x9f\x98\x80", "bad\xffname", "M\xc3\xbcller", "src/CAF\xc3\x89.old",
        "src/r\xc3\xa9sum\xc3\xa9.tar.gz",
    };
    kav::test::TempTree tree_{"text-names"};
    fs::path root_;
};

TEST_F(TextNamesVsFind, PrintedPathsEqualFindOrTheTable) {
    struct Case {
        const char* kav_arguments;
        const char* find_expression;     // null: find has no answer, the table alone
        std::vector<std::string> also;    // found by kav, not by find
        std::vector<std::string> except;  // found by find, not by kav
        const char* typed;               // the /@ line
    };
    // Shared by the first case and the /@ case, where the same mask arrives as a typed line
    // instead of arguments.
    const std::string mask_cafe = "\\( -iname 'CAF\xc3\x89' -o -iname 'CAF\xc3\x89.*' \\)";
    const Case cases[] = {
        {"C: 'CAF\xc3\x89'", mask_cafe.c_str(), {decomposed}, {}, nullptr},
        {"C: 'caf?'", "\\( -iname 'caf?' -o -iname 'caf?.*' \\)", {decomposed}, {}, nullptr},
        {"C: '\xc3\xa4rger'", "\\( -iname '\xc3\xa4rger' -o -iname '\xc3\xa4rger.*' \\)", {}, {}, nullptr},
        {"C: '\xce\x95\xce\x9b\xce\x9b\xce\x86\xce\x94\xce\x91'",
         "\\( -iname '\xce\x95\xce\x9b\xce\x9b\xce\x86\xce\x94\xce\x91' -o -iname "
         "'\xce\x95\xce\x9b\xce\x9b\xce\x86\xce\x94\xce\x91.*' \\)", {}, {}, nullptr},
        {"C: '\xce\xb5\xce\xbb\xce\xbb\xce\xb1\xce\xb4\xce\xb1'",
         "\\( -iname '\xce\xb5\xce\xbb\xce\xbb\xce\xb1\xce\xb4\xce\xb1' -o -iname "
         "'\xce\xb5\xce\xbb\xce\xbb\xce\xb1\xce\xb4\xce\xb1.*' \\)", {}, {}, nullptr},
        {"C: 'emoji_?'", "\\( -iname 'emoji_?' -o -iname 'emoji_?.*' \\)", {}, {}, nullptr},
        {"C: 'STRA\xe1\xba\x9e" "E'", "\\( -iname 'stra\xc3\x9f" "e' -o -iname 'stra\xc3\x9f" "e.*' \\)", {}, {}, nullptr},
        {"C: '??\?'", "\\( -iname '??\?' -o -iname '??\?.*' \\)", {}, {}, nullptr},
        {"C: 'bad?name'", "\\( -iname 'bad?name' -o -iname 'bad?name.*' \\)", {}, {}, nullptr},
        {"C: '*.GZ'", "-iname '*.gz'", {}, {}, nullptr},
        {"C: '*\xc3\x89*'", "-iname '*\xc3\xa9*'", {decomposed}, {}, nullptr},
        {"C: 'caf*' '/!CAF\xc3\x89'", "\\( -iname 'caf*' -o -iname 'caf*.*' \\) ! -iname 'caf\xc3\xa9'", {},
         {decomposed}, nullptr},
        {"C: /~ MULLER", nullptr, {"M\xc3\xbcller"}, {}, nullptr},
        {"C: /~ kafe", nullptr, {composed, decomposed, "cafe", "caffe", "src/CAF\xc3\x89.old"}, {}, nullptr},
        {"/@", mask_cafe.c_str(), {decomposed}, {}, "C: CAF\xc3\x89"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kav_arguments);
        std::vector<std::string> expected;
        // With no find expression, expected starts empty and the also list alone gives the answer.
        if (c.find_expression) {
            const Output reference = find(c.find_expression);
            ASSERT_EQ(reference.code, 0);
            expected = reference.lines;
        }
        for (const std::string& name : c.also) expected.push_back((root_ / name).string());
        // Each except name must be in find's answer, so the table cannot name a path find never
        // printed.
        for (const std::string& name : c.except) {
            const auto it = std::find(expected.begin(), expected.end(), (root_ / name).string());
            ASSERT_NE(it, expected.end()) << name << " is not in find's answer";
            expected.erase(it);
        }
        std::sort(expected.begin(), expected.end());
        // An absent typed line turns into empty, which feeds /dev/null.
        const Output got = kav(c.kav_arguments, c.typed ? c.typed : "");
        EXPECT_EQ(got.lines, expected);
        EXPECT_EQ(got.code, expected.empty() ? 1 : 0);
    }
}

// The settings file is looked for last in the user's configuration folder.
TEST_F(SearchVsFind, SettingsFileInTheUserConfigurationFolder) {
    // Its bytes are written as the settings file in both candidate folders.
    const kav::CompanionConfig config;
    auto put = [&](const fs::path& folder) {
        fs::create_directories(folder);
        const fs::path file = folder / "MOL.CFG";
        std::FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(config.bytes.data(), 1, config.bytes.size(), f);
        std::fclose(f);
        ::chmod(file.c_str(), 0600);
    };
    put(root_ / "xdg" / "kav");
    put(root_ / "home" / ".config" / "kav");
    // The line printed on standard error when no settings file is found.
    const std::string missing = "Molquest Config file was not found.";
    struct Case {
        const char* title;
        std::string environment;
        bool found;
    };
    // The first case points XDG_CONFIG_HOME at root/xdg with a missing HOME; the second leaves
    // only HOME; the third points both at a missing folder.
    const Case cases[] = {
        {"XDG_CONFIG_HOME/kav", "XDG_CONFIG_HOME=" + quote((root_ / "xdg").string()) + " HOME=/nonexistent", true},
        {"HOME/.config/kav without XDG_CONFIG_HOME", "HOME=" + quote((root_ / "home").string()), true},
        {"neither", "HOME=/nonexistent XDG_CONFIG_HOME=/nonexistent", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // env -u drops any inherited XDG_CONFIG_HOME before the case's own settings apply;
        // standard error goes to the pipe and standard output is discarded.
        const Output out = run("cd " + quote((root_ / "src").string()) + " && env -u XDG_CONFIG_HOME " +
                               c.environment + " PATH=/usr/bin:/bin KAV_DRIVES=C=" + quote(root_.string()) + " " +
                               quote(KAV_BINARY) + " C: work 2>&1 >/dev/null </dev/null");
        // The exit code is 0 in all three cases, so a missing settings file only adds the message.
        EXPECT_EQ(out.code, 0);
        const bool said_missing = std::find(out.lines.begin(), out.lines.end(), missing) != out.lines.end();
        EXPECT_EQ(said_missing, !c.found);
    }
}

// The shells of the host read PROMPT in their own syntax: kav leaves it alone.
TEST_F(SearchVsFind, PromptIsNotExportedOnTheHost) {
    ::setenv("KAV_DRIVES", ("C=" + root_.string()).c_str(), 1);
    ::unsetenv("PROMPT");
    kav::HostPlatform host;
    // Run in a terminal the program would open its list and wait for keys.
    if (host.platform().console->output_is_screen()) GTEST_SKIP() << "standard output is a terminal";
    // Runs the program in this process, so its effect on this process's environment can be
    // checked; nosuchname finds nothing, giving 1.
    const int code = kav::run_program(host.platform(), {"kav", "C:", "nosuchname"});
    EXPECT_EQ(code, 1);
    // PROMPT, unset above, is still unset after the run.
    EXPECT_EQ(std::getenv("PROMPT"), nullptr);
}

}  // namespace
