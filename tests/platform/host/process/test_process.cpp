// Child processes on the host: words arrive as words, whatever they hold; the
// shell retry passes them as positional parameters; redirections, exit codes,
// signals and programs that cannot be started map onto the launch's results.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "driver/context.h"
#include "launch/launch.h"
#include "platform/host/disk/drive_map.h"
#include "platform/host/disk/host_disk.h"
#include "platform/host/host_platform.h"
#include "platform/host/process/host_process.h"
#include "support/temp_tree.h"

namespace kav {
namespace {

// A temporary folder at `path`.
struct TempDir {
    // The tree is declared before path because members are initialized in declaration order, so
    // the root already exists when path copies it.
    test::TempTree tree{"process"};
    std::string path = tree.root();
};

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before chmod sets its mode. An existing file is truncated.
void write_file(const std::string& path, const std::string& text, mode_t mode = 0644) {
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
}

// A file that does not exist reads as an empty string. The cases rely on this to mean "never
// written".
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Only pieces that end in a NUL are kept, and text after the last NUL is dropped. For example,
// "a\0b\0" gives {"a", "b"}, and empty input gives an empty vector, which is how "the recorder
// never ran" shows up.
std::vector<std::string> split_nul(const std::string& s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] == '\0') {
            out.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    return out;
}

// A finder that writes each argument it got, NUL-terminated, to $OUT.
const char* kRecorder = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$OUT\"\n";

// The name holds quotes, a semicolon, command substitutions, a redirection, an ampersand and a
// pipe. If any word reached a shell unquoted, MARK, MARK2 or out would appear in the working
// directory, and the tests check that none of them exists.
const char* kNastyName = "My dir \"q\" 'x';$(touch MARK)>out `touch MARK2` & |";

// set appends without replacing, and get returns the first match. A second set of the same name is
// therefore invisible to get but still shows up in all().
class VectorEnvironment : public Environment {
public:
    std::vector<std::pair<std::string, std::string>> vars;
    const char* get(const char* name) override {
        for (auto& v : vars)
            if (v.first == name) return v.second.c_str();
        return nullptr;
    }
    bool set(const char* name, const char* value) override {
        vars.emplace_back(name, value);
        return true;
    }
    std::vector<std::string> all() override {
        std::vector<std::string> out;
        for (auto& v : vars) out.push_back(v.first + "=" + v.second);
        return out;
    }
};

// The host's platform with one folder as drive C, its own processes and an
// environment the test fills.
struct HostLaunch {
    // Drive C and the current directory are both the given root. The platform is left holding
    // pointers to this object's own members, so a copy of HostLaunch would point back into the
    // original.
    explicit HostLaunch(const std::string& root) : disk(DriveMap({HostDrive{'C', root, DriveKind::local}}), root) {
        platform.profile = host_profile();
        platform.disk = &disk;
        platform.environment = &env;
        platform.process = &runner;
    }
    HostDisk disk;
    VectorEnvironment env;
    HostProcessRunner runner;
    Platform platform;
};

// Words go to the recorder once directly and once through sh -c. Each word must arrive byte for
// byte, and none of the shell characters in the directory name may run anything.
TEST(HostProcess, WordsArriveIntactAndNothingElseRuns) {
    TempDir t;
    const std::string dir = t.path + "/" + kNastyName;
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    write_file(t.path + "/finder", kRecorder, 0755);
    HostProcessRunner runner;
    const std::string out = t.path + "/args";
    struct Case {
        const char* name;
        std::string program;
        std::vector<std::string> arguments;
        std::vector<std::string> expect;
    };
    // In the shell case, the word after the script ("kav") becomes $0. The finder path, dir and
    // /SD become $1 to $3, and "$@" expands them as separate words, so the finder gets dir and /SD
    // unchanged.
    const Case cases[] = {
        {"direct", t.path + "/finder", {dir + "/*.*", "/+"}, {dir + "/*.*", "/+"}},
        {"through the shell", "/bin/sh", {"-c", "\"$@\"", "kav", t.path + "/finder", dir, "/SD"}, {dir, "/SD"}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        ::unlink(out.c_str());
        HostRun run;
        run.program = tc.program;
        run.arguments = tc.arguments;
        // The child gets only this environment. OUT tells the recorder where to write.
        run.environment = {"OUT=" + out, "PATH=/usr/bin:/bin"};
        run.directory = t.path;
        EXPECT_EQ(runner.run(run), 0);
        EXPECT_EQ(split_nul(read_file(out)), tc.expect);
        // Run in t.path, the substitutions and the redirection in the name would have made these
        // three files there.
        EXPECT_NE(::access((t.path + "/MARK").c_str(), F_OK), 0);
        EXPECT_NE(::access((t.path + "/MARK2").c_str(), F_OK), 0);
        EXPECT_NE(::access((t.path + "/out").c_str(), F_OK), 0);
    }
}

// The directory is reached through the full launch path: the drive-letter path is turned into a
// host path, and the finder is found through PATH.
TEST(HostProcess, FinderOverANastyDirectoryGetsItsPathAsOneWord) {
    TempDir t;
    const std::string dir = t.path + "/" + kNastyName;
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    write_file(t.path + "/finder", kRecorder, 0755);
    HostLaunch host(t.path);
    VectorEnvironment& env = host.env;
    env.set("OUT", (t.path + "/args").c_str());
    // t.path comes first in PATH, so the bare name "finder" from the configuration resolves to the
    // recorder.
    env.set("PATH", (t.path + ":/usr/bin:/bin").c_str());
    Platform& p = host.platform;
    Context ctx(p);
    // The first word names the program, and "-q" arrives as the recorder's first argument, ahead
    // of the words the launch adds.
    ctx.config.set_text(CompanionConfig::FINDER_PROGRAM, CompanionConfig::FINDER_PROGRAM_WIDTH, "finder -q");
    // Nonzero here; the retry test below gives 0 as "straight to the shell".
    ctx.config.set_word(CompanionConfig::SWAP_ON_LAUNCH, 1);
    ctx.swap_method_flags = 0x17;
    struct Case {
        bool ctrl;
        std::vector<std::string> expect;
    };
    for (const Case& tc : {Case{false, {"-q", dir + "/*.*", "/+"}}, Case{true, {"-q", dir + "/*.*", "/+", "/SD"}}}) {
        EXPECT_EQ(launch_finder(ctx, std::string("C:/") + kNastyName, tc.ctrl), 0);
        EXPECT_EQ(split_nul(read_file(t.path + "/args")), tc.expect);
    }
    EXPECT_NE(::access((t.path + "/MARK").c_str(), F_OK), 0);
}

// The expected codes follow the cases below. A normal exit gives its status in the low byte. A
// SIGINT death gives 0x0100 with the signal number, and a SIGTERM death gives 0x0200 with the
// signal number. A program that cannot be started gives 0x0200 alone.
TEST(HostProcess, ResultsMapOntoTheLaunchClasses) {
    TempDir t;
    // An exit status keeps only 8 bits: 300 & 0xFF = 44, which is what the case expects.
    write_file(t.path + "/code", "#!/bin/sh\nexit 300\n", 0755);
    // The script signals itself, so the sleep only runs if the signal fails to end it.
    write_file(t.path + "/int", "#!/bin/sh\nkill -INT $$\nsleep 5\n", 0755);
    write_file(t.path + "/term", "#!/bin/sh\nkill -TERM $$\nsleep 5\n", 0755);
    write_file(t.path + "/plain", "not a program", 0644);
    // The file is executable, but its #! line names an interpreter that is not there, so starting
    // it fails.
    write_file(t.path + "/noexec", "#!/nonexistent/interpreter\n", 0755);
    ::mkdir((t.path + "/sub").c_str(), 0755);
    struct Case {
        std::string program;
        uint16_t expect;
    };
    const Case cases[] = {
        {t.path + "/code", 300 & 0xFF},
        {t.path + "/int", 0x0100 | SIGINT},
        {t.path + "/term", 0x0200 | SIGTERM},
        {"no-such-program-anywhere", 0x0200},
        {t.path + "/plain", 0x0200},      // not executable: not a program
        {"sub", 0x0200},                  // a directory is no program
        {"./code", 0x0200},               // a name with a directory part is not searched for
        {t.path + "/noexec", 0x0200},     // its interpreter is missing
    };
    HostProcessRunner runner;
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.program);
        HostRun run;
        run.program = tc.program;
        // PATH holds the directory sub and then t.path. Searching for "sub" finds the directory
        // t.path/sub, which must not count as a program.
        run.environment = {"PATH=" + t.path + "/sub:" + t.path};
        EXPECT_EQ(runner.run(run), tc.expect);
    }
}

// redirect holds the names for standard input, output and error, in that order. An empty slot
// leaves that handle alone, a plain name creates or truncates, and a leading ">" appends.
TEST(HostProcess, RedirectionsCreateAppendOrRefuse) {
    TempDir t;
    write_file(t.path + "/say", "#!/bin/sh\necho out\necho err >&2\n", 0755);
    write_file(t.path + "/log", "old\n");
    struct Case {
        std::string redirect[3];
        uint16_t expect;
        const char* file;
        const char* contents;
    };
    // In the last case the missing input file fails with 0x0600 plus ENOENT, and the output file
    // is never created. The script's output shows that the failing redirection stops the run
    // before anything is written.
    const Case cases[] = {
        {{"", t.path + "/new", ""}, 0, "/new", "out\n"},
        {{"", ">" + t.path + "/log", ""}, 0, "/log", "old\nout\n"},
        {{"", t.path + "/log", ""}, 0, "/log", "out\n"},
        {{"", "/dev/null", t.path + "/e"}, 0, "/e", "err\n"},
        {{t.path + "/missing", t.path + "/never", ""}, static_cast<uint16_t>(0x0600 | ENOENT), "/never", ""},
    };
    HostProcessRunner runner;
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.file);
        // The log is reset each time, so the append case sees exactly "old\n" before "out\n", and
        // the truncate case sees none of it.
        write_file(t.path + "/log", "old\n");
        HostRun run;
        run.program = t.path + "/say";
        for (int h = 0; h < 3; ++h) run.redirect[h] = tc.redirect[h];
        EXPECT_EQ(runner.run(run), tc.expect);
        EXPECT_EQ(read_file(t.path + tc.file), tc.contents);
    }
}

TEST(HostProcess, ShellOpensInTheDirectoryAndSaysHowToComeBack) {
    TempDir t;
    const std::string dir = t.path + "/work dir";
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    const std::string out = t.path + "/seen";
    // Stand-ins named like the shells, recording what they were started with.
    write_file(t.path + "/sh", "#!/bin/sh\nprintf '%s|%s|%s' \"$PWD\" \"$PS1\" \"$*\" > \"$OUT\"\n", 0755);
    write_file(t.path + "/bash", "#!/bin/sh\nprintf '%s|%s|' \"$PWD\" \"$1 $3\" > \"$OUT\"; cat \"$2\" >> \"$OUT\"\n", 0755);
    struct Case {
        const char* shell;
        std::string expect;
    };
    // sh gets the prompt through PS1 and no arguments. bash gets the prefix from the rc file. Both
    // start with $PWD set to the directory, space included.
    const Case cases[] = {
        {"sh", dir + "|(Type exit to return to KAV) $ |"},
        {"bash", dir + "|--rcfile -i|[ -f ~/.bashrc ] && . ~/.bashrc\nPS1='(Type exit to return to KAV) '\"$PS1\"\n"},
    };
    // The caller's SHELL is saved, so it can be put back after the cases replace it.
    const char* old_shell = std::getenv("SHELL");
    const std::string saved = old_shell ? old_shell : "";
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.shell);
        ::setenv("SHELL", (t.path + "/" + tc.shell).c_str(), 1);
        HostProcessRunner runner;
        EXPECT_EQ(runner.run_shell(dir, {"OUT=" + out}), 0);
        EXPECT_EQ(read_file(out), tc.expect);
    }
    ::setenv("SHELL", "", 1);
    // An empty SHELL falls back to /bin/sh.
    EXPECT_EQ(HostProcessRunner().shell(), "/bin/sh");
    if (old_shell)
        ::setenv("SHELL", saved.c_str(), 1);
    else
        ::unsetenv("SHELL");
}

}  // namespace
}  // namespace kav

namespace kav {
namespace {

// How often `part` occurs in `text`.
int count_of(const std::string& text, const std::string& part) {
    // The search resumes one character past each match, so overlapping matches count: "aa" occurs
    // twice in "aaa".
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Sets SHELL for the life of the object.
struct ShellSetting {
    // The old value, or its absence, is restored in the destructor. This still happens when an
    // ASSERT leaves the test early.
    std::string saved;
    bool had;
    explicit ShellSetting(const std::string& shell) {
        const char* old = std::getenv("SHELL");
        had = old != nullptr;
        saved = old ? old : "";
        ::setenv("SHELL", shell.c_str(), 1);
    }
    ~ShellSetting() {
        if (had)
            ::setenv("SHELL", saved.c_str(), 1);
        else
            ::unsetenv("SHELL");
    }
};

TEST(HostProcess, ShellRetryRunsAPosixShellWhateverTheUsersShellIs) {
    TempDir t;
    write_file(t.path + "/finder", kRecorder, 0755);
    // The user's shell is no POSIX shell: it must never be asked.
    const std::string asked = t.path + "/user-shell-ran";
    write_file(t.path + "/fish", "#!/bin/sh\n: > '" + asked + "'\n", 0755);
    ShellSetting shell(t.path + "/fish");
    HostLaunch host(t.path);
    VectorEnvironment& env = host.env;
    env.set("OUT", (t.path + "/args").c_str());
    // t.path is not in PATH, so the first case names the recorder by its full path, and the second
    // case's name is found nowhere.
    env.set("PATH", "/usr/bin:/bin");
    Platform& p = host.platform;
    struct Case {
        const char* what;
        std::string finder;
        int swap_on_launch;  // 0: straight to the shell
        uint16_t result;
        bool recorded;
        const char* told;    // on standard error, or ""
    };
    // With swap_on_launch at 0, the program still runs and records two words. The missing finder
    // ends with 127, the shell's not-found status, and a single message.
    const std::vector<Case> cases = {
        {"a program run through the shell", t.path + "/finder", 0, 0, true, ""},
        {"a program that no shell finds", "no-such-finder-anywhere", 1, 127, false,
         "kav: cannot run no-such-finder-anywhere (not found)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink((t.path + "/args").c_str());
        Context ctx(p);
        ctx.config.set_text(CompanionConfig::FINDER_PROGRAM, CompanionConfig::FINDER_PROGRAM_WIDTH, c.finder.c_str());
        ctx.config.set_word(CompanionConfig::SWAP_ON_LAUNCH, static_cast<uint16_t>(c.swap_on_launch));
        ctx.swap_method_flags = 0x17;
        // Standard error is captured around the launch, so the message can be counted.
        testing::internal::CaptureStderr();
        const uint16_t rc = launch_finder(ctx, "C:/", false);
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, c.result);
        EXPECT_EQ(split_nul(read_file(t.path + "/args")).size(), c.recorded ? 2u : 0u);
        // The marker must be missing after every case, failing ones included.
        EXPECT_NE(::access(asked.c_str(), F_OK), 0) << "the user's shell ran the words";
        if (*c.told) {
            EXPECT_EQ(count_of(told, c.told), 1) << told;
        }
    }
}

// run_command runs the words as a program directly, or through a POSIX shell with the words as
// positional parameters. The cases show the 127 and 126 failure codes coming from the shell, and
// each failure reported exactly once.
TEST(HostProcess, CommandsRunThemselvesElseThroughAPosixShellAndFailuresAreTold) {
    TempDir t;
    // Records PROMPT as it arrived, then its words, NUL-terminated.
    write_file(t.path + "/rec", "#!/bin/sh\nprintf '%s\\0' \"${PROMPT-none}\" \"$@\" > \"$OUT\"\n", 0755);
    write_file(t.path + "/plain", "not a program", 0644);
    // The file is executable but no loader accepts it. Its case expects 0x0300 plus ENOEXEC rather
    // than a shell status.
    write_file(t.path + "/garbage", "\x7f\x01 not a format any system runs", 0755);
    const std::string out = t.path + "/out";
    // The remedy is printed straight after the failure message, inside the one counted message.
    const std::string remedy = "\nkav: set the finder with: kavcfg set finder PROGRAM";
    struct Case {
        const char* what;
        std::vector<std::string> words;
        bool program_first;
        std::string remedy;
        uint16_t result;
        std::vector<std::string> recorded;  // empty: the recorder never ran
        std::string told;                   // on standard error, once; "" nothing
    };
    // Run through the shell, "$(x)" and "*" still arrive literally. The builtin exit 3 gives 3
    // although program_first is set, since no program named exit is run.
    const std::vector<Case> cases = {
        {"the program itself, PROMPT left out", {"rec", "a b", "/+"}, true, "", 0, {"none", "a b", "/+"}, ""},
        {"the program through the shell", {"rec", "$(x)", "*"}, false, "", 0, {"none", "$(x)", "*"}, ""},
        {"a shell builtin", {"exit", "3"}, true, "", 3, {}, ""},
        {"found nowhere (the shell's 127)", {"no-such-program-anywhere", "x"}, true, "", 127, {},
         "kav: cannot run no-such-program-anywhere (not found)"},
        {"not executable (the shell's 126)", {t.path + "/plain"}, true, "", 126, {},
         "kav: cannot run " + t.path + "/plain (cannot execute)"},
        {"no format the system runs", {t.path + "/garbage"}, true, "", static_cast<uint16_t>(0x0300 | ENOEXEC), {},
         "kav: cannot run " + t.path + "/garbage (" + std::strerror(ENOEXEC) + ")"},
        {"the remedy follows the failure", {"no-such-finder-anywhere"}, true, remedy, 127, {},
         "kav: cannot run no-such-finder-anywhere (not found)" + remedy},
    };
    HostProcessRunner runner;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(out.c_str());
        HostCommand command;
        command.words = c.words;
        command.environment = {"OUT=" + out, "PROMPT=$P$G", "PATH=" + t.path + ":/usr/bin:/bin"};
        command.program_first = c.program_first;
        command.remedy = c.remedy;
        testing::internal::CaptureStderr();
        const uint16_t rc = runner.run_command(command);
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, c.result);
        EXPECT_EQ(split_nul(read_file(out)), c.recorded);
        // A success prints nothing starting with "kav: ". A failure prints its message once, and
        // "kav: cannot run" appears exactly once, so it is not repeated by the direct attempt and
        // the shell retry.
        if (c.told.empty()) {
            EXPECT_EQ(count_of(told, "kav: "), 0) << told;
        } else {
            EXPECT_EQ(count_of(told, c.told), 1) << told;
            EXPECT_EQ(count_of(told, "kav: cannot run"), 1) << told;
        }
    }
}

TEST(HostProcess, ACommandLineIsSplitIntoWordsAndItsRedirections) {
    TempDir t;
    // The echo on standard output makes an output redirection visible in "said".
    write_file(t.path + "/rec", "#!/bin/sh\nprintf '%s\\0' \"${PROMPT-none}\" \"$@\" > \"$OUT\"\necho said\n", 0755);
    HostLaunch host(t.path);
    VectorEnvironment& env = host.env;
    env.set("OUT", (t.path + "/args").c_str());
    // PROMPT is set for the launch, but the recorder still reports "none".
    env.set("PROMPT", "$P$G");
    env.set("PATH", (t.path + ":/usr/bin:/bin").c_str());
    Platform& p = host.platform;
    struct Case {
        std::string command;
        uint16_t result;
        std::vector<std::string> recorded;
        std::string output;  // what the redirection caught
    };
    // Redirection names are read as the PC reads them ("/" ends one): here
    // they are names in the current directory.
    const std::string said = t.path + "/said";
    // Redirection names are relative to the test process's own directory, so it moves into t.path
    // for the cases and returns afterwards.
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(::chdir(t.path.c_str()), 0);
    // A run of spaces or a tab separates words, and "/+" stays a word. A missing input gives
    // 0x0600 plus ENOENT. A repeated redirection gives 0x0600 alone, the recorder never runs and
    // said is never created.
    const Case cases[] = {
        {"rec a  b\t/+", 0, {"none", "a", "b", "/+"}, ""},
        {"rec a >said", 0, {"none", "a"}, "said\n"},
        {"rec a <missing", static_cast<uint16_t>(0x0600 | ENOENT), {}, ""},
        {"rec a >said >said", 0x0600, {}, ""},  // repeated: malformed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ::unlink((t.path + "/args").c_str());
        ::unlink(said.c_str());
        Context ctx(p);
        ctx.config.set_word(CompanionConfig::SWAP_ON_LAUNCH, 1);
        ctx.swap_method_flags = 0x17;
        EXPECT_EQ(launch_command(ctx, c.command), c.result);
        EXPECT_EQ(split_nul(read_file(t.path + "/args")), c.recorded);
        EXPECT_EQ(read_file(said), c.output);
    }
    ASSERT_EQ(::chdir(here), 0);
}

TEST(HostProcess, ShellFailuresAreToldOnceByWhatFailed) {
    TempDir t;
    const std::string dir = t.path + "/work";
    const std::string gone = t.path + "/gone";
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    const std::string out = t.path + "/seen";
    write_file(t.path + "/sh", "#!/bin/sh\nprintf '%s' \"$PWD\" > \"$OUT\"\n", 0755);
    write_file(t.path + "/zsh", "#!/bin/sh\nprintf '%s' \"$PROMPT\" > \"$OUT\"\n", 0755);
    write_file(t.path + "/fish", "#!/bin/sh\nprintf '%s' \"$PWD\" > \"$OUT\"\n", 0755);
    const std::string prompt = HostProcessRunner::prompt_text;
    struct Case {
        const char* what;
        std::string shell, directory;
        uint16_t result;
        std::string seen;       // what the shell recorded ("" when it never ran)
        std::string told;       // on standard error, once
        int prompts;            // the prompt text on standard error
    };
    // A missing shell gives 0x0200. A directory that no longer exists gives 0x0700 plus ENOENT,
    // with the system's reason in the message. fish is named like neither sh nor zsh and gets the
    // prompt text on standard error once.
    const std::vector<Case> cases = {
        {"no such shell", t.path + "/no-such-shell", dir, 0x0200, "",
         "kav: cannot start the shell " + t.path + "/no-such-shell (not found)", 0},
        {"the directory is gone", t.path + "/sh", gone, static_cast<uint16_t>(0x0700 | ENOENT), "",
         "kav: cannot open the directory " + gone + " (" + std::strerror(ENOENT) + ")", 0},
        {"zsh says it in its prompt", t.path + "/zsh", dir, 0, "(" + prompt + ") %~ %# ", "", 0},
        {"a shell without a prompt setting is told once", t.path + "/fish", dir, 0, dir, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(out.c_str());
        ShellSetting shell(c.shell);
        HostProcessRunner runner;
        testing::internal::CaptureStderr();
        const uint16_t rc = runner.run_shell(c.directory, {"OUT=" + out});
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, c.result);
        EXPECT_EQ(read_file(out), c.seen);
        if (!c.told.empty()) {
            EXPECT_EQ(count_of(told, c.told), 1) << told;
        }
        // Only the fish case prints the prompt text. The zsh case passes it in PROMPT and nowhere
        // else.
        EXPECT_EQ(count_of(told, prompt), c.prompts) << told;
        // A nonzero result comes with exactly one line starting with "kav: ".
        if (c.result != 0) {
            EXPECT_EQ(count_of(told, "kav: "), 1) << told;
        }
    }
}

}  // namespace
}  // namespace kav
