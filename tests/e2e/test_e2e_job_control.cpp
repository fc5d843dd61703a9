// The shell functions under job control, with the real kav in tmux, in bash,
// zsh and fish: Ctrl+Z, fg, then G still changes the shell's directory, and
// neither a temporary file nor a process is left; closing the terminal (the
// tmux server killed) with the list open or stopped leaves nothing behind.
#include <dirent.h>
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "e2e/tmux_session.h"

namespace {

using namespace kav_e2e;

struct Shell {
    const char* name;
    const char* start;   // the interactive shell without the user's start-up files
    const char* source;  // what loads a function file
};

const Shell shells[] = {
    {"bash", "exec bash --norc --noprofile -i", "."},
    {"zsh", "exec zsh -f -i", "."},
    {"fish", "exec fish --no-config -i", "source"},
};


// The processes whose environment names this run's folder (the shell, kav
// and whatever runs it), as "pid name" lines.
std::vector<std::string> processes_of(const fs::path& root) {
    std::vector<std::string> found;
    const std::string mark = "KAV_DRIVES=C=" + root.string();
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (dirent* e = readdir(proc)) {
        if (!std::all_of(e->d_name, e->d_name + std::strlen(e->d_name), ::isdigit)) continue;
        const std::string dir = std::string("/proc/") + e->d_name;
        const std::string environ = read_file(dir + "/environ");
        std::size_t at = environ.find(mark);
        // The whole value: another run's folder may start with this one's name.
        if (at == std::string::npos || (at > 0 && environ[at - 1] != '\0')) continue;
        at += mark.size();
        if (at < environ.size() && environ[at] != '\0') continue;
        std::string name = read_file(dir + "/comm");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        found.push_back(std::string(e->d_name) + " " + name);
    }
    closedir(proc);
    return found;
}

// Ends what a failed run left behind, so that it does not outlive the test.
void end_processes(const std::vector<std::string>& left) {
    for (const std::string& p : left) ::kill(std::atoi(p.c_str()), SIGKILL);
}

std::vector<std::string> temporary_files(const fs::path& dir) {
    std::vector<std::string> left;
    std::error_code ec;
    // (fish keeps a folder of its own there)
    for (auto& e : fs::directory_iterator(dir, ec))
        if (e.path().filename().string().rfind("kav.", 0) == 0) left.push_back(e.path().filename().string());
    return left;
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& s : items) out += s + "; ";
    return out;
}

// Starts `shell` in tmux with the function loaded and its temporary files in
// `tmp`; waits until the shell runs commands.
bool start_shell_with_function(KavRun& k, const Shell& shell, const fs::path& tmp) {
    const fs::path function = fs::path(KAV_SOURCE_DIR) / "share/shell" / (std::string("kav.") + shell.name);
    k.start_shell("export TMPDIR=" + quote(tmp.string()) + "\n" + shell.start);
    TmuxSession& t = k.tmux();
    // The marker is printed by the command; the typed line holds READY-X.
    t.type(std::string(shell.source) + " " + quote(function.string()) + "; echo READY-X | tr X Y");
    t.key("Enter");
    return t.wait_for("READY-Y");
}

// The shell with the function in tmux (its temporary files in <root>/tmp) and
// `kav work` run there, its list open.
bool open_list_in_shell(KavRun& k, const Shell& shell) {
    const fs::path tmp = k.root() / "tmp";
    fs::create_directories(tmp);
    k.kavcfg("init");
    if (!start_shell_with_function(k, shell, tmp)) return false;
    k.tmux().type("kav work");
    k.tmux().key("Enter");
    return k.wait_list();
}

// Down and G with the list open: the list closes and the shell is in
// `chosen` afterwards.
void go_down_and_check_directory(TmuxSession& t, const fs::path& chosen) {
    t.key("Down");
    t.key("G");
    ASSERT_TRUE(t.wait_gone("ESC=Exit")) << t.text();
    t.type("printf 'CWD=[%s]\\n' \"$PWD\" | tr '[]' '<>'");
    t.key("Enter");
    EXPECT_TRUE(t.wait_for("CWD=<" + chosen.string() + ">")) << t.text();
}

// The pid of this run's kav program, 0 when there is none.
int kav_pid(KavRun& k) {
    for (const std::string& p : processes_of(k.root()))
        if (p.substr(p.find(' ') + 1) == "kav") return std::atoi(p.c_str());
    return 0;
}

// A stop with the list open, fg, Down, G: the shell is in the chosen
// directory, no temporary file is left and kav has ended. Ctrl+Z is a key kav
// reads and acts on; SIGSTOP (as `kill -STOP %1` sends) it cannot catch, and
// the shell sets the terminal back to lines meanwhile: on fg kav takes it
// again, so Down and G act at once.
TEST(JobControlEndToEnd, StopContinueThenGoChangesTheDirectory) {
    SKIP_WITHOUT_TMUX();
    int ran = 0;
    for (const bool by_signal : {false, true}) {
        for (const Shell& shell : shells) {
            if (!installed(shell.name)) continue;
            ++ran;
            SCOPED_TRACE(std::string(shell.name) + (by_signal ? ", SIGSTOP" : ", Ctrl+Z"));
            KavRun k(std::string(by_signal ? "sigstop-" : "jobs-") + shell.name);
            const fs::path chosen = k.mkdirs("a/work");
            const fs::path tmp = k.root() / "tmp";
            TmuxSession& t = k.tmux();
            ASSERT_TRUE(open_list_in_shell(k, shell)) << t.text();
            if (by_signal) {
                const int kav = kav_pid(k);
                ASSERT_GT(kav, 0) << joined(processes_of(k.root()));
                ASSERT_EQ(::kill(-::getpgid(kav), SIGSTOP), 0);  // the whole job
            } else {
                t.key("C-z");
                ASSERT_TRUE(t.wait_gone("ESC=Exit")) << t.text();
            }
            // The shell has the terminal again once it runs a command.
            t.type("echo STOPPED-X | tr X Y");
            t.key("Enter");
            ASSERT_TRUE(t.wait_for("STOPPED-Y")) << t.text();
            EXPECT_EQ(temporary_files(tmp).size(), 1u) << "the stopped kav's file: " << joined(temporary_files(tmp));
            t.type("fg");
            t.key("Enter");
            ASSERT_TRUE(k.wait_list()) << t.text();
            ASSERT_NO_FATAL_FAILURE(go_down_and_check_directory(t, chosen));
            EXPECT_TRUE(temporary_files(tmp).empty()) << joined(temporary_files(tmp));
            // Only the shell is left.
            std::vector<std::string> left;
            EXPECT_TRUE(t.wait_until([&] {
                left = processes_of(k.root());
                return left.size() == 1;
            })) << joined(left);
            if (left.size() > 1) end_processes(left);  // nothing outlives a failed run
        }
    }
    if (ran == 0) GTEST_SKIP() << "no shell to try";
}

// The parent process of `pid` (0 when unknown).
int parent_of(int pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t end = stat.rfind(')');
    if (end == std::string::npos) return 0;
    std::istringstream rest(stat.substr(end + 2));
    char state = 0;
    int parent = 0;
    rest >> state >> parent;
    return parent;
}

// The process state letter of `pid` (T: stopped), or 0.
char state_of(int pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() ? stat[end + 2] : 0;
}

// The shell may take the terminal back before kav has handled its stop: the
// job is stopped first, kav later. After fg kav runs again, takes keys, and G
// still changes the directory.
TEST(JobControlEndToEnd, StopHandledAfterTheShellTookTheTerminalBack) {
    SKIP_WITHOUT_TMUX();
    if (!installed("bash")) GTEST_SKIP() << "bash is not installed";
    const Shell& shell = shells[0];
    KavRun k("jobs-late");
    const fs::path chosen = k.mkdirs("a/work");
    const fs::path tmp = k.root() / "tmp";
    TmuxSession& t = k.tmux();
    ASSERT_TRUE(open_list_in_shell(k, shell)) << t.text();
    const int kav = kav_pid(k);
    ASSERT_GT(kav, 0) << joined(processes_of(k.root()));
    const int runner = parent_of(kav);
    ASSERT_GT(runner, 1);
    // The job stops; the shell says so and takes the terminal back. (Nothing
    // is typed: kav would read it and stop on SIGTTIN instead.)
    ::kill(runner, SIGTSTP);
    ASSERT_TRUE(t.wait_for("Stopped")) << t.text();
    // Only now does kav handle its stop, in the background.
    ::kill(kav, SIGTSTP);
    ASSERT_TRUE(t.wait_until([&] { return state_of(kav) == 'T'; })) << state_of(kav);
    t.type("fg");
    t.key("Enter");
    EXPECT_TRUE(t.wait_until([&] { return state_of(kav) != 'T'; })) << "kav stayed stopped after fg";
    ASSERT_TRUE(k.wait_list()) << t.text();
    ASSERT_NO_FATAL_FAILURE(go_down_and_check_directory(t, chosen));
}

// The terminal closed with the list open, or with kav stopped: no temporary
// file and no process of the run is left.
TEST(JobControlEndToEnd, ClosingTheTerminalLeavesNothing) {
    SKIP_WITHOUT_TMUX();
    int ran = 0;
    for (const Shell& shell : shells) {
        if (!installed(shell.name)) continue;
        for (const bool stopped : {false, true}) {
            ++ran;
            SCOPED_TRACE(std::string(shell.name) + (stopped ? ", kav stopped" : ", list open"));
            KavRun k(std::string("hup-") + shell.name);
            k.mkdirs("a/work");
            const fs::path tmp = k.root() / "tmp";
            TmuxSession& t = k.tmux();
            ASSERT_TRUE(open_list_in_shell(k, shell)) << t.text();
            if (stopped) {
                t.key("C-z");
                ASSERT_TRUE(t.wait_gone("ESC=Exit")) << t.text();
                t.type("echo STOPPED-X | tr X Y");
                t.key("Enter");
                ASSERT_TRUE(t.wait_for("STOPPED-Y")) << t.text();
            }
            ASSERT_EQ(temporary_files(tmp).size(), 1u) << joined(temporary_files(tmp));
            t.tmux("kill-server");
            std::vector<std::string> left;
            EXPECT_TRUE(t.wait_until([&] {
                left = processes_of(k.root());
                return left.empty();
            })) << joined(left);
            end_processes(left);
            EXPECT_TRUE(t.wait_until([&] { return temporary_files(tmp).empty(); }))
                << joined(temporary_files(tmp));
        }
    }
    if (ran == 0) GTEST_SKIP() << "no shell to try";
}

}  // namespace
