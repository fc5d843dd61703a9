// What a new user meets first on the host, tried on the real binaries: help and
// version, warnings about option values that cannot be read, start directories
// below the current one, and kavcfg's refusals.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/companion_config.h"
#include "driver/program.h"
#include "support/temp_tree.h"
#include "reliability/host_run.h"

namespace kav::test {
namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int exit_code = -1;
    std::string out, err;
};

// Runs a program in `directory` with HOME and XDG_CONFIG_HOME inside `home`,
// standard input empty; its exit code and both outputs.
ToolRun run_tool(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& directory, const std::string& home, unsigned limit_seconds = 300) {
    const std::string out_path = home + "/tool.out", err_path = home + "/tool.err";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || ::chdir(directory.c_str()) != 0) ::_exit(120);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        ::alarm(limit_seconds);  // a run that never ends is a failure to see
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(122);
    }
    ToolRun run;
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    run.out = read_all(out_path);
    run.err = read_all(err_path);
    return run;
}

std::set<std::string> as_set(const std::vector<std::string>& lines) { return {lines.begin(), lines.end()}; }

// --help, -h and --version alone answer at once on standard output; with any
// other argument beside them the command line is a search as before.
TEST(FrontDoor, HelpAndVersionAnswerAtOnce) {
    TempTree t;
    t.dir("drive/a/--help");
    t.dir("scratch");
    const std::regex version_line(R"(kav [0-9]+\.[0-9]+ \(built [0-9]{4}-[0-9]{2}-[0-9]{2}\)\n)");
    struct Case {
        std::vector<std::string> arguments;
        bool answered;
        bool version;
    };
    const std::vector<Case> cases = {
        {{"--help"}, true, false},
        {{"-h"}, true, false},
        {{"--version"}, true, true},
        // Not alone: a search for the name, found in the tree.
        {{"--", "--help"}, false, false},
        {{"C:", "--help"}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back() + " of " + std::to_string(c.arguments.size()));
        const KavRun r = run_kav(t.path("drive"), t.path("scratch"), c.arguments);
        if (!c.answered) {
            // A search for the name ("--" ends the options).
            EXPECT_EQ(r.out.find("Format is KAV"), std::string::npos) << r.out;
            EXPECT_EQ(r.lines, std::vector<std::string>{t.path("drive/a/--help")});
            continue;
        }
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.err, "") << "nothing before the answer: no settings or drive messages";
        if (c.version) {
            EXPECT_TRUE(std::regex_match(r.out, version_line)) << r.out;
        } else {
            EXPECT_EQ(r.out.rfind(usage_text, 0), 0u) << r.out;
            EXPECT_NE(r.out.find("kav ./MASK"), std::string::npos) << r.out;
        }
    }
    // The settings tool answers its version the same way.
    const ToolRun v = run_tool(KAVCFG_BINARY, {"--version"}, t.root(), t.root());
    EXPECT_EQ(v.exit_code, 0);
    EXPECT_TRUE(std::regex_match(v.out, std::regex(R"(kavcfg [0-9]+\.[0-9]+ \(built [0-9-]{10}\)\n)"))) << v.out;
}

// An option value that cannot be read gets one warning line before the search,
// naming the option and the form expected; the search then runs as described.
TEST(FrontDoor, OptionValuesThatCannotBeReadAreWarnedAbout) {
    TempTree t;
    t.dir("drive/a/work");
    t.dir("scratch");
    struct Case {
        std::string option;
        std::vector<std::string> said;  // in the warning; empty: no warning
    };
    const std::vector<Case> cases = {
        {"/G2026-01-01", {"/G2026-01-01", "/Gmm-dd-yy"}},
        {"/G13-45-26", {"/G13-45-26", "/Gmm-dd-yy"}},
        {"/L01-01", {"/L01-01", "/Lmm-dd-yy", "no /L date test"}},
        {"/=1.1.90", {"/=1.1.90", "/=mm-dd-yy"}},
        {"/g01-01-1800", {"/g01-01-1800", "/gmm-dd-yy"}},
        {"/W9", {"/W9", "0 (Sunday) to 6 (Saturday)", "9 is no day", "no directory can match"}},
        {"/W", {"/W:", "no directory can match"}},
        {"/ZQ", {"/ZQ", "R, H, S and A", "Q is none"}},
        {"/!" + std::string(80, 'x'), {"at most 78 characters", "80 given"}},
        // Values that can be read, and options without values: no word.
        {"/G01-01-90", {}},
        {"/g1-1-2024", {}},
        {"/L12-31-2107", {}},
        {"/LN", {}},
        {"/W06", {}},
        {"/ZHSra", {}},
        {"/Z", {}},
        {"/!" + std::string(78, 'x'), {}},
        {"/~", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        // -v: the drive messages, which show that the warning comes first.
        const KavRun r = run_kav(t.path("drive"), t.path("scratch"), {"-v", "work", c.option});
        std::vector<std::string> warnings;
        std::size_t start = 0;
        while (start < r.err.size()) {
            std::size_t end = r.err.find('\n', start);
            if (end == std::string::npos) end = r.err.size();
            if (r.err.compare(start, 14, "kav: warning: ") == 0) warnings.push_back(r.err.substr(start, end - start));
            start = end + 1;
        }
        if (c.said.empty()) {
            EXPECT_TRUE(warnings.empty()) << r.err;
            continue;
        }
        ASSERT_EQ(warnings.size(), 1u) << r.err;
        for (const std::string& s : c.said) EXPECT_NE(warnings[0].find(s), std::string::npos) << warnings[0];
        EXPECT_LT(r.err.find("kav: warning: "), r.err.find("Searching for local drive(s)")) << "before the search";
    }
    // Both kinds of warning, and the search still runs as described: the bad
    // date bound is off, so the directory is found.
    const KavRun r = run_kav(t.path("drive"), t.path("scratch"), {"/G01-01", "work", "/ZQ", "/ZA"});
    EXPECT_NE(r.err.find("/G01-01 is not a date"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("/ZQ"), std::string::npos) << r.err;
    const KavRun found = run_kav(t.path("drive"), t.path("scratch"), {"/G01-01", "work"});
    EXPECT_EQ(found.exit_code, 0);
    EXPECT_EQ(found.lines, std::vector<std::string>{t.path("drive/a/work")});
}

// A drive argument naming no drive of this machine is said before the search;
// the drives that exist are still searched.
TEST(FrontDoor, DriveArgumentsWithoutADriveAreWarnedAbout) {
    TempTree t;
    t.dir("c/a/work");
    t.dir("d/b/work");
    t.dir("scratch");
    const auto two_drives = [&] { ::setenv("KAV_DRIVES", ("C=" + t.path("c") + ",D=" + t.path("d")).c_str(), 1); };
    struct Case {
        std::vector<std::string> arguments;
        std::string warning;  // the whole warning line; empty: none
        std::set<std::string> found;
    };
    const std::vector<Case> cases = {
        {{"Q:", "work"}, "kav: warning: Q: is not a drive here; the drives are C: D:", {}},
        {{"c:", "q:", "work"}, "kav: warning: Q: is not a drive here; the drives are C: D:", {t.path("c/a/work")}},
        {{"DQR:", "work"}, "kav: warning: Q: R: are not drives here; the drives are C: D:", {t.path("d/b/work")}},
        {{"cd:", "work"}, "", {t.path("c/a/work"), t.path("d/b/work")}},
        {{"work"}, "", {t.path("c/a/work"), t.path("d/b/work")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.begin(), "-v");  // the drive messages, which come after the warning
        const KavRun r = run_kav(t.path("c"), t.path("scratch"), arguments, two_drives);
        EXPECT_EQ(as_set(r.lines), c.found);
        EXPECT_EQ(r.exit_code, c.found.empty() ? 1 : 0) << r.err;
        if (c.warning.empty()) {
            EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
        } else {
            EXPECT_NE(r.err.find(c.warning + "\n"), std::string::npos) << r.err;
            EXPECT_LT(r.err.find("kav: warning: "), r.err.find("Searching")) << "before the search";
        }
    }
}

// A start directory whose first step is . or .. counts from the current
// directory; every other one from the drive's root.
TEST(FrontDoor, StartDirectoriesBeginningWithDotCountFromHere) {
    TempTree t;
    const std::string root = fs::canonical(t.root()).string();
    for (const char* d : {"drive/a/work/b/work", "drive/a/build", "drive/c/work", "drive/c/mytest", "drive/a/here"})
        t.dir(d);
    const std::string drive = root + "/drive", here = drive + "/a/here";
    // The run's own settings folder lies below the current directory.
    auto below = [&](const std::string& dir) {
        std::set<std::string> all;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.is_directory()) all.insert(e.path().string());
        return all;
    };
    struct Case {
        std::string argument;
        std::set<std::string> found;  // empty: nothing found
    };
    run_kav(drive, here, {"--version"});  // makes the settings folder below here
    // and the folder of kept directory listings, which a search makes there.
    std::filesystem::create_directories(here + "/cache/kav");
    const std::vector<Case> cases = {
        {"./work", {}},
        {"../work", {drive + "/a/work", drive + "/a/work/b/work"}},
        {"../..//c/*test*", {drive + "/c/mytest"}},
        {"..", below(drive + "/a")},
        {".", below(here)},
        {"./", below(here)},
        {".\\..", below(drive + "/a")},
        {"../../../../../../../../*test*", {drive + "/c/mytest"}},
        // Not a first step of . or ..: from the drive's root as before.
        {"work", {drive + "/a/work", drive + "/a/work/b/work", drive + "/c/work"}},
        {"c/mytest/..", below(drive + "/c")},
        {"C:./work", {drive + "/a/work", drive + "/a/work/b/work", drive + "/c/work"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        const KavRun r = run_kav(drive, here, {c.argument});
        EXPECT_EQ(as_set(r.lines), c.found) << r.err;
        EXPECT_EQ(r.exit_code, c.found.empty() ? 1 : 0) << r.err;
    }
    // A directory below here that is not there is an invalid start directory.
    const KavRun missing = run_kav(drive, here, {"./gone/work"});
    EXPECT_NE(missing.err.find("Invalid starting directory [" + here + "/gone]"), std::string::npos) << missing.err;
    EXPECT_EQ(missing.exit_code, 1);
}

// kavcfg refuses what would surprise: overwriting a settings file, creating
// folders for a mistyped --file, values kav cannot use; show says when it shows
// the built-in values and where it looked.
TEST(FrontDoor, KavcfgRefusesWhatWouldSurprise) {
    TempTree t;
    const std::string home = fs::canonical(t.root()).string();
    const std::string file = home + "/MOL.CFG";
    auto kavcfg = [&](std::vector<std::string> arguments) { return run_tool(KAVCFG_BINARY, arguments, home, home); };
    auto field = [&](const std::string& name) {
        const ToolRun r = kavcfg({"--file", file, "show"});
        const std::size_t at = r.out.find("\n" + name + " ");
        if (at == std::string::npos) return std::string("?");
        const std::size_t value = r.out.find_first_not_of(' ', at + 1 + name.size());
        return r.out.substr(value, r.out.find('\n', value) - value);
    };

    ASSERT_EQ(kavcfg({"--file", file, "init"}).exit_code, 0);
    ASSERT_EQ(kavcfg({"--file", file, "set", "list-colour", "0x4E"}).exit_code, 0);
    const ToolRun again = kavcfg({"--file", file, "init"});
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_NE(again.err.find("already exists"), std::string::npos) << again.err;
    EXPECT_NE(again.err.find("init --force"), std::string::npos) << again.err;
    EXPECT_EQ(field("list-colour"), "0x4E") << "the file is untouched";
    EXPECT_EQ(kavcfg({"--file", file, "init", "--force"}).exit_code, 0);
    EXPECT_NE(field("list-colour"), "0x4E") << "--force writes the built-in values";

    const ToolRun folder = kavcfg({"--file", home + "/no/such/MOL.CFG", "init"});
    EXPECT_EQ(folder.exit_code, 1);
    EXPECT_NE(folder.err.find("no folder " + home + "/no/such"), std::string::npos) << folder.err;
    EXPECT_FALSE(fs::exists(home + "/no"));
    EXPECT_EQ(kavcfg({"--file", home + "/no/MOL.CFG", "set", "lines", "25"}).exit_code, 1);
    EXPECT_FALSE(fs::exists(home + "/no"));

    struct Value {
        std::string field, value;
        std::string allowed;  // in the refusal; empty: accepted
        std::string shown;    // what show gives afterwards
    };
    const std::vector<Value> values = {
        {"lines", "30", "0, 25, 43 or 50", "0"},
        {"lines", "43", "", "43"},
        {"network-drives", "2", "0 or 1", "0"},
        {"current-drive-only", "1", "", "1"},
        {"swap-on-launch", "-1", "0 or 1", "1"},
        {"excluded-drives", "d1!", "A to Z", ""},
        {"excluded-drives", "de", "", "DE"},
        {"swap-methods", "xq", "X, E or D", "XED"},
        {"swap-methods", "ed", "", "ED"},
    };
    for (const Value& v : values) {
        SCOPED_TRACE(v.field + " " + v.value);
        const ToolRun r = kavcfg({"--file", file, "set", v.field, v.value});
        EXPECT_EQ(r.exit_code, v.allowed.empty() ? 0 : 1) << r.err;
        if (!v.allowed.empty()) {
            EXPECT_NE(r.err.find(v.field + ": " + v.value + " cannot be used"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(v.allowed), std::string::npos) << r.err;
        }
        const std::string shown = field(v.field);
        EXPECT_EQ(shown == "?" ? "" : shown, v.shown);
    }

    // show without a file: the built-in values, and where kavcfg looked.
    fs::remove(file);
    const ToolRun named = kavcfg({"--file", file, "show"});
    EXPECT_EQ(named.exit_code, 0);
    EXPECT_NE(named.err.find("no settings file at " + file), std::string::npos) << named.err;
    EXPECT_NE(named.err.find("built-in values"), std::string::npos) << named.err;
    const CompanionConfig builtin;
    EXPECT_NE(named.out.find("finder               " + builtin.finder_program()), std::string::npos) << named.out;
    const ToolRun usual = kavcfg({"show"});
    EXPECT_NE(usual.err.find("no settings file at " + home + "/.config/kav/MOL.CFG"), std::string::npos)
        << usual.err;
    EXPECT_NE(usual.err.find("current directory, then along PATH"), std::string::npos) << usual.err;
}

// kavcfg reads only a regular file, never waiting on a FIFO and never through
// a link, and writes through a new file of its own (mode 0600) renamed into
// place: a file another user made beside the settings in a shared folder, or a
// link in their place, is never written through.
TEST(FrontDoor, KavcfgNeverWaitsOnAFifoNorWritesThroughAnothersFile) {
    TempTree t;
    const std::string home = fs::canonical(t.root()).string();
    t.dir("team");
    ::chmod(t.path("team").c_str(), 01777);  // a folder the whole team writes in
    const std::string file = home + "/team/MOL.CFG";
    // Waiting on a FIFO never ends; this is ages for reading 1200 bytes.
    auto kavcfg = [&](std::vector<std::string> arguments) {
        return run_tool(KAVCFG_BINARY, arguments, home, home, 30);
    };

    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    for (const std::vector<std::string>& command : {std::vector<std::string>{"show"}, {"set", "lines", "25"}}) {
        SCOPED_TRACE(command[0] + " on a FIFO");
        std::vector<std::string> arguments{"--file", file};
        arguments.insert(arguments.end(), command.begin(), command.end());
        const ToolRun r = kavcfg(arguments);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_NE(r.err.find(file + ": it is a FIFO, not a regular file"), std::string::npos) << r.err;
        struct stat st;
        ASSERT_EQ(::lstat(file.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
    ::unlink(file.c_str());

    // A link in the settings' place: not read, and not written through.
    t.file("outside.cfg", "not a settings file, and not to be changed");
    ASSERT_EQ(::symlink(t.path("outside.cfg").c_str(), file.c_str()), 0);
    const ToolRun through = kavcfg({"--file", file, "set", "lines", "25"});
    EXPECT_EQ(through.exit_code, 1);
    EXPECT_NE(through.err.find(file + ": it is a symbolic link"), std::string::npos) << through.err;
    EXPECT_EQ(read_all(t.path("outside.cfg")), "not a settings file, and not to be changed");
    ::unlink(file.c_str());

    // Another user's file under the name a fixed temporary name would take.
    const std::string premade = file + ".new";
    t.file("team/MOL.CFG.new", "hers");
    ::chmod(premade.c_str(), 0666);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(premade.c_str(), 65534, 65534), 0);
    }
    struct stat hers {};
    ASSERT_EQ(::stat(premade.c_str(), &hers), 0);
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"init"}, {"set", "lines", "43"}, {"init", "--force"}}) {
        SCOPED_TRACE(command[0] + (command.size() > 1 ? " " + command[1] : ""));
        std::vector<std::string> arguments{"--file", file};
        arguments.insert(arguments.end(), command.begin(), command.end());
        const ToolRun r = kavcfg(arguments);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(read_all(premade), "hers");
        struct stat written {};
        ASSERT_EQ(::lstat(file.c_str(), &written), 0);
        EXPECT_TRUE(S_ISREG(written.st_mode));
        EXPECT_NE(written.st_ino, hers.st_ino);
        EXPECT_EQ(written.st_uid, ::geteuid());
        EXPECT_EQ(written.st_mode & 07777, 0600u);
        EXPECT_EQ(written.st_size, static_cast<off_t>(CompanionConfig::SIZE));
        // Nothing but the two files is left in the folder.
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(t.path("team"))) names.insert(e.path().filename().string());
        EXPECT_EQ(names, (std::set<std::string>{"MOL.CFG", "MOL.CFG.new"}));
    }
    if (!root) std::printf("the pre-made file was the user's own: giving it to another user needs root\n");
}

// Printing, without a settings file, kav says so and goes on: nothing waits
// for a key, so no key is asked for.
TEST(FrontDoor, PipedWithoutSettingsAsksForNoKey) {
    TempTree t;
    const std::string home = fs::canonical(t.root()).string();
    t.dir("drive/a/work");
    const char* was_path = std::getenv("PATH");
    const std::string saved_path = was_path ? was_path : "";
    ::setenv("PATH", "/usr/bin:/bin", 1);
    ::setenv("KAV_DRIVES", ("C=" + home + "/drive").c_str(), 1);
    struct Case {
        std::vector<std::string> arguments;
        std::string said;  // a message the run gives
    };
    const std::vector<Case> cases = {
        {{"C:", "work"}, "Using internal defaults.\n"},
        {{"C:/gone/work", "C:/a/work"}, "Invalid starting directory [" + home + "/drive/gone]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        const ToolRun r = run_tool(KAV_BINARY, c.arguments, home, home);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, home + "/drive/a/work\n");
        EXPECT_NE(r.err.find("Molquest Config file was not found.\nUsing internal defaults.\n"), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Press any key"), std::string::npos) << r.err;
    }
    ::unsetenv("KAV_DRIVES");
    if (was_path) ::setenv("PATH", saved_path.c_str(), 1);
}

// kavcfg init writes the companion finder script that sits beside it as the
// finder: by its path, or by its name where the path is longer than the
// settings field holds and PATH leads to that same script; the script lists a
// directory's files (only its own with /SD).
TEST(FrontDoor, InitWritesTheFinderBesideItAndTheFinderListsFiles) {
    TempTree t;
    const std::string home = fs::canonical(t.root()).string();
    const std::string build = fs::path(KAVCFG_BINARY).parent_path().string();
    const std::string finder = build + "/kav-finder";
    ASSERT_EQ(::access(finder.c_str(), X_OK), 0) << finder;
    // An install folder whose paths are too long for the field, with copies.
    const std::string deep = home + "/" + std::string(90, 'd');
    fs::create_directories(deep);
    for (const auto& [from, to] : {std::pair{std::string(KAVCFG_BINARY), deep + "/kavcfg"}, std::pair{finder, deep + "/kav-finder"}}) {
        fs::copy_file(from, to);
        fs::permissions(to, fs::perms::owner_all);
    }
    const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    struct Case {
        std::string what, kavcfg, path_value, written, said;
    };
    const std::vector<Case> cases = {
        {"the build's own", KAVCFG_BINARY, build + ":" + saved_path,
         finder.size() < CompanionConfig::FINDER_PROGRAM_WIDTH ? finder : "kav-finder", "the finder is "},
        {"too long, PATH leads to it", deep + "/kavcfg", deep + ":" + saved_path, "kav-finder",
         "the finder is kav-finder\n"},
        // Another script of the same name along PATH is not the one beside kavcfg.
        {"too long, PATH leads to another", deep + "/kavcfg", build + ":" + saved_path, CompanionConfig{}.finder_program(),
         "is longer than the settings file holds (79 bytes)"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string file = home + "/MOL" + std::to_string(i) + ".CFG";
        ::setenv("PATH", c.path_value.c_str(), 1);
        const ToolRun init = run_tool(c.kavcfg, {"--file", file, "init"}, home, home);
        ::setenv("PATH", saved_path.c_str(), 1);
        ASSERT_EQ(init.exit_code, 0) << init.err;
        EXPECT_NE(init.out.find(c.said), std::string::npos) << init.out;
        const std::string record = read_all(file);
        ASSERT_EQ(record.size(), CompanionConfig::SIZE);
        CompanionConfig written;
        std::copy(record.begin(), record.end(), written.bytes.begin());
        EXPECT_EQ(written.finder_program(), c.written);
    }

    t.dir("files/a b/sub");
    t.file("files/a b/top.txt");
    t.file("files/a b/sub/deep.txt");
    const std::string dir = home + "/files/a b";
    struct Listing {
        std::vector<std::string> words;
        std::set<std::string> listed;
    };
    const std::vector<Listing> listings = {
        {{dir + "/*.*", "/+"}, {dir + "/top.txt", dir + "/sub/deep.txt"}},
        {{dir + "/*.*", "/+", "/SD"}, {dir + "/top.txt"}},
        {{dir + "/*.*", "/+", "/SD", "/SD"}, {dir + "/top.txt"}},
    };
    for (const Listing& c : listings) {
        SCOPED_TRACE(c.words.size());
        ::setenv("PAGER", "cat", 1);
        const ToolRun r = run_tool(finder, c.words, home, home);
        ::unsetenv("PAGER");
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::set<std::string> listed;
        std::size_t start = 0;
        while (start < r.out.size()) {
            const std::size_t end = r.out.find('\n', start);
            listed.insert(r.out.substr(start, end - start));
            start = end + 1;
        }
        EXPECT_EQ(listed, c.listed) << r.out;
    }
    const ToolRun none = run_tool(finder, {home + "/missing/*.*", "/+"}, home, home);
    EXPECT_NE(none.exit_code, 0);
    EXPECT_NE(none.err.find("is not a directory"), std::string::npos) << none.err;
}

// Piped, each path is written as it is found: a message said during the search
// (an invalid start directory between two start arguments) stands between the
// paths found before it and those found after it, in the order of the list.
TEST(FrontDoor, PipedPathsAreWrittenAsTheyAreFound) {
    TempTree t;
    const std::string root = fs::canonical(t.root()).string();
    for (const char* d : {"drive/one/work", "drive/one/x/work", "drive/two/work", "scratch/config/kav"}) t.dir(d);
    const CompanionConfig config;
    {
        std::ofstream(root + "/scratch/config/kav/MOL.CFG", std::ios::binary)
            .write(reinterpret_cast<const char*>(config.bytes.data()), static_cast<std::streamsize>(config.bytes.size()));
        ::chmod((root + "/scratch/config/kav/MOL.CFG").c_str(), 0600);
    }
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        ::dup2(pipe_fds[1], 1);
        ::dup2(pipe_fds[1], 2);
        ::close(pipe_fds[0]);
        if (::chdir((root + "/scratch").c_str()) != 0) ::_exit(121);
        ::setenv("KAV_DRIVES", ("C=" + root + "/drive").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root + "/scratch/config").c_str(), 1);
        ::unsetenv("MQ");
        ::alarm(300);
        ::execl(KAV_BINARY, KAV_BINARY, "C:/one/work", "C:/gone/work", "C:/two/work", static_cast<char*>(nullptr));
        ::_exit(122);
    }
    ::close(pipe_fds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;

    const std::string drive = root + "/drive";
    const std::size_t first = text.find(drive + "/one/work\n");
    const std::size_t deeper = text.find(drive + "/one/x/work\n");
    const std::size_t message = text.find("Invalid starting directory [" + drive + "/gone]");
    const std::size_t last = text.find(drive + "/two/work\n");
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(deeper, std::string::npos) << text;
    ASSERT_NE(message, std::string::npos) << text;
    ASSERT_NE(last, std::string::npos) << text;
    EXPECT_LT(std::max(first, deeper), message) << text;
    EXPECT_LT(message, last) << text;
}

}  // namespace
}  // namespace kav::test
