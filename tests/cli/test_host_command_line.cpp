// The host's command line and printed output as a user of other search tools
// meets them, tried on the real binary with its output piped: absolute paths of
// one step, the host's own words (-v, -0, --), quiet standard error, years,
// overlapping drives and names that differ only by case folding.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reliability/host_run.h"
#include "support/temp_tree.h"

namespace kav::test {
namespace {

namespace fs = std::filesystem;

std::set<std::string> as_set(const std::vector<std::string>& lines) { return {lines.begin(), lines.end()}; }

// The lines of standard error that begin with `prefix`.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> found;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (text.compare(start, prefix.size(), prefix) == 0) found.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return found;
}

// An argument of one step after "/" is a start argument when no option begins
// with its letter (/home, '/t*') or when it names a directory on a drive
// (/lib, which read as an option would be the /L date bound). A directory that
// is also a well-formed option is searched, with a warning naming both
// readings; an option that names no directory stays the option.
TEST(HostCommandLine, OneStepAbsolutePathsAreStartArguments) {
    TempTree t;
    for (const char* d : {"drive/home", "drive/lib", "drive/usr/lib", "drive/tmp", "drive/2", "drive/a/2", "scratch"})
        t.dir(d);
    const std::string drive = t.path("drive");
    struct Case {
        std::vector<std::string> arguments;
        std::set<std::string> found;
        std::string warning;  // a part of the one warning line; empty: no warning
    };
    const std::vector<Case> cases = {
        {{"/home"}, {drive + "/home"}, ""},
        {{"/lib"}, {drive + "/lib", drive + "/usr/lib"}, ""},
        {{"/t*"}, {drive + "/tmp"}, ""},
        {{"/2"}, {drive + "/2", drive + "/a/2"}, "/2 names the directory " + drive + "/2 and is searched as it, not read as the option /2"},
        // Options that name no directory stay options.
        {{"home", "/L01-01-80"}, {}, ""},
        {{"/4", "home"}, {drive + "/home"}, ""},
        // After "--" every word is a start argument.
        {{"--", "/LN"}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const KavRun r = run_kav(drive, t.path("scratch"), c.arguments);
        EXPECT_EQ(as_set(r.lines), c.found) << r.err;
        EXPECT_EQ(r.exit_code, c.found.empty() ? 1 : 0) << r.err;
        const std::vector<std::string> warnings = lines_starting(r.err, "kav: warning: ");
        if (c.warning.empty()) {
            EXPECT_TRUE(warnings.empty()) << r.err;
        } else {
            ASSERT_EQ(warnings.size(), 1u) << r.err;
            EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
        }
    }
}

// Piped, standard error carries only warnings and errors: no drive messages,
// and no "Press any key" where no key is waited for. -v brings the drive
// messages back.
TEST(HostCommandLine, PipedRunsSayOnlyWarningsAndErrors) {
    TempTree t;
    t.dir("drive/a/work");
    t.dir("scratch");
    const KavRun quiet = run_kav(t.path("drive"), t.path("scratch"), {"work"});
    EXPECT_EQ(quiet.exit_code, 0);
    EXPECT_EQ(quiet.lines, std::vector<std::string>{t.path("drive/a/work")});
    EXPECT_EQ(quiet.err, "");
    for (const char* word : {"-v", "--verbose"}) {
        const KavRun told = run_kav(t.path("drive"), t.path("scratch"), {word, "work"});
        EXPECT_EQ(told.lines, std::vector<std::string>{t.path("drive/a/work")}) << word;
        EXPECT_EQ(told.err, "Searching for local drive(s). Found C\n") << word;
    }
    // Without a settings file: said, but no key is asked for.
    const KavRun unset = run_kav(t.path("drive"), t.path("scratch"), {"work"}, [&] {
        ::setenv("XDG_CONFIG_HOME", t.path("nowhere").c_str(), 1);
    });
    EXPECT_EQ(unset.lines, std::vector<std::string>{t.path("drive/a/work")});
    EXPECT_NE(unset.err.find("Config file was not found."), std::string::npos) << unset.err;
    EXPECT_EQ(unset.err.find("Press any key"), std::string::npos) << unset.err;
}

// -0 and --print0 end each path in NUL and give its bytes as they are: a line
// end or another control in a name is not quoted.
TEST(HostCommandLine, Print0EndsEachPathInNulAndKeepsItsBytes) {
    TempTree t;
    const std::string odd = "work\nx\x01y", invalid = "work.\xff";
    t.dir("drive/a/work");
    t.dir("drive/b/" + odd);
    t.dir("drive/c/" + invalid);
    t.dir("scratch");
    const std::string drive = t.path("drive");
    for (const char* word : {"-0", "--print0"}) {
        SCOPED_TRACE(word);
        const KavRun r = run_kav(drive, t.path("scratch"), {word, "work*"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::set<std::string> paths;
        std::size_t start = 0;
        for (std::size_t nul = r.out.find('\0'); nul != std::string::npos; nul = r.out.find('\0', start)) {
            paths.insert(r.out.substr(start, nul - start));
            start = nul + 1;
        }
        EXPECT_EQ(start, r.out.size()) << "every path ends in NUL";
        EXPECT_EQ(paths, (std::set<std::string>{drive + "/a/work", drive + "/b/" + odd, drive + "/c/" + invalid}));
    }
    // Without it, the line form quotes the name with controls.
    const KavRun lines = run_kav(drive, t.path("scratch"), {"work*"});
    EXPECT_EQ(lines.out.find('\0'), std::string::npos);
    EXPECT_NE(lines.out.find("$'"), std::string::npos) << lines.out;
}

// A --word kav does not know is an error naming it (exit 2, nothing searched);
// after "--" it is a name like any other.
TEST(HostCommandLine, UnknownLongOptionIsAnErrorNamingIt) {
    TempTree t;
    t.dir("drive/a/--colour");
    t.dir("scratch");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--colour"}, {"work", "--colour"}, {"--colour=never", "work"}}) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const KavRun r = run_kav(t.path("drive"), t.path("scratch"), arguments);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        const std::string& word = arguments[0] == "work" ? arguments[1] : arguments[0];
        EXPECT_EQ(r.err, "kav: unknown option " + word + " (kav --help lists the options; -- ends them)\n");
    }
    const KavRun named = run_kav(t.path("drive"), t.path("scratch"), {"--", "--colour"});
    EXPECT_EQ(named.exit_code, 0) << named.err;
    EXPECT_EQ(named.lines, std::vector<std::string>{t.path("drive/a/--colour")});
}

// A picker draws on the terminal: without one (a run in a session of its own,
// with no controlling terminal) it says so and ends with 2, printing nothing,
// whatever standard output is.
TEST(HostCommandLine, PickWithoutATerminalIsAnError) {
    TempTree t;
    t.dir("drive/a/work");
    t.dir("scratch");
    for (const char* word : {"-p", "--pick"}) {
        SCOPED_TRACE(word);
        const KavRun r = run_kav(t.path("drive"), t.path("scratch"), {word, "work"}, [] { ::setsid(); });
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("there is none (/dev/tty)"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("--pick draws its list on the terminal"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("redirect the output"), std::string::npos) << r.err;
    }
    // --allow-delete alone changes nothing of a printing run.
    const KavRun plain = run_kav(t.path("drive"), t.path("scratch"), {"--allow-delete", "work"}, [] { ::setsid(); });
    EXPECT_EQ(plain.exit_code, 0) << plain.err;
    EXPECT_EQ(plain.lines, std::vector<std::string>{t.path("drive/a/work")});
}

// Two-digit years keep their window (00-79 are 20xx, 80-99 19xx); a four-digit
// year is that year, without a warning.
TEST(HostCommandLine, YearsOfTwoDigitsKeepTheirWindowAndFourDigitsAreWhole) {
    TempTree t;
    t.dir("scratch");
    const std::vector<std::pair<std::string, int>> dated = {
        {"w1979", 1979}, {"w2025", 2025}, {"w2026", 2026}, {"w2078", 2078}, {"w2080", 2080}};
    for (const auto& [name, year] : dated) {
        t.dir("drive/" + name);
        t.touch("drive/" + name, year, 6, 1);
    }
    const std::string drive = t.path("drive");
    struct Case {
        std::string option;
        std::set<std::string> found;
    };
    const std::vector<Case> cases = {
        {"/G01-01-79", {drive + "/w2080"}},
        {"/G01-01-2026", {drive + "/w2026", drive + "/w2078", drive + "/w2080"}},
        // 1979 is before the packed dates begin: it counts as 1980.
        {"/L12-31-2025", {drive + "/w1979", drive + "/w2025"}},
        {"/G01-01-80", {drive + "/w1979", drive + "/w2025", drive + "/w2026", drive + "/w2078", drive + "/w2080"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const KavRun r = run_kav(drive, t.path("scratch"), {"w*", c.option});
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(as_set(r.lines), c.found);
    }
}

// Drives whose roots overlap (C=/, D=/x) list each directory once, under the
// innermost drive: C's walk does not enter D's root.
TEST(HostCommandLine, OverlappingDrivesListEachDirectoryOnce) {
    TempTree t;
    for (const char* d : {"c/work", "c/d/work", "c/d/deeper/work", "scratch"}) t.dir(d);
    const std::string c = t.path("c");
    const auto overlapping = [&] { ::setenv("KAV_DRIVES", ("C=" + c + ",D=" + c + "/d").c_str(), 1); };
    const KavRun r = run_kav(c, t.path("scratch"), {"work"}, overlapping);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.lines.size(), 3u) << r.out;
    EXPECT_EQ(as_set(r.lines), (std::set<std::string>{c + "/work", c + "/d/deeper/work", c + "/d/work"}));
    // D's root itself is C's directory: found once, on C.
    const KavRun root = run_kav(c, t.path("scratch"), {"d"}, overlapping);
    EXPECT_EQ(root.lines, std::vector<std::string>{c + "/d"});
}

// On the host case folds fully: straße and STRASSE are one name, either way round.
TEST(HostCommandLine, NamesMatchUnderFullCaseFolding) {
    TempTree t;
    t.dir("drive/a/stra\xc3\x9f" "e");
    t.dir("drive/b/STRASSE");
    t.dir("drive/c/strase");
    t.dir("scratch");
    const std::string drive = t.path("drive");
    const std::set<std::string> both = {drive + "/a/stra\xc3\x9f" "e", drive + "/b/STRASSE"};
    for (const std::string& mask : {std::string("STRASSE"), std::string("stra\xc3\x9f" "e"), std::string("STRA\xe1\xba\x9e" "E")}) {
        SCOPED_TRACE(mask);
        const KavRun r = run_kav(drive, t.path("scratch"), {mask});
        EXPECT_EQ(as_set(r.lines), both) << r.err;
    }
}

}  // namespace
}  // namespace kav::test
