#include "platform/host/process/host_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host/terminal/terminal.h"
#include "platform/path_text.h"

namespace kav {

namespace {

// Set in a child's failure report when the directory, not the program, failed.
constexpr int directory_failed = 0x10000;

// The result of a child that could not be started (its errno and flag).
uint16_t exec_result(int e) {
    if (e & directory_failed) return static_cast<uint16_t>(0x0700 | (e & 0xFF));
    return static_cast<uint16_t>(e == ENOENT ? 0x0200 : 0x0300 | (e & 0xFF));
}


bool executable_file(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string base_name(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Opens a redirection the way the DOS facility does: input read-only; output
// created empty, or with a leading ">" appended to (created when missing).
int open_redirection(int handle, const std::string& name, int& fd) {
    if (handle == 0) {
        fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    } else if (!name.empty() && name[0] == '>') {
        fd = ::open(name.c_str() + 1, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    } else {
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    }
    return fd < 0 ? errno : 0;
}

// A launched program's environment: PROMPT is the PC command processor's, and
// zsh would read it as its own.
std::vector<std::string> without_prompt(const std::vector<std::string>& environment) {
    std::vector<std::string> kept;
    for (const std::string& t : environment)
        if (t.rfind("PROMPT=", 0) != 0) kept.push_back(t);
    return kept;
}

// What a POSIX shell exits with when it cannot run a command.
constexpr uint16_t shell_cannot_execute = 126;
constexpr uint16_t shell_not_found = 127;

struct Suspension {
    HostTerminal* terminal;
    explicit Suspension(HostTerminal* t) : terminal(t) {
        if (terminal) terminal->suspend();
    }
    ~Suspension() {
        if (terminal) terminal->resume();
    }
};

}  // namespace

std::string HostProcessRunner::find_program(const std::string& name, const char* path_value) {
    return find_in_path(name, path_value);
}

std::string find_in_path(const std::string& name, const char* path_value) {
    if (name.empty()) return {};
    // A name with a directory part is taken as it is, never searched for.
    if (name.find('/') != std::string::npos) return executable_file(name) ? name : std::string();
    std::string path = path_value ? path_value : "";
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(start, end - start);
        start = end + 1;
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + name;
        if (executable_file(candidate)) return candidate;
    }
    return {};
}

std::string HostProcessRunner::shell() {
    const char* s = std::getenv("SHELL");
    return s && *s ? s : "/bin/sh";
}

uint16_t HostProcessRunner::run(const HostRun& run) {
    std::string path_value;
    for (const std::string& t : run.environment)
        if (t.rfind("PATH=", 0) == 0) path_value = t.substr(5);
    std::string file = find_program(run.program, path_value.c_str());
    if (file.empty()) return 0x0200;
    return run_waiting(file, run);
}

uint16_t HostProcessRunner::run_command(const HostCommand& command) {
    const std::vector<std::string>& words = command.words;
    HostRun run;
    run.environment = without_prompt(command.environment);
    for (int h = 0; h < 3; ++h) run.redirect[h] = command.redirect[h];
    run.chain = command.chain;
    uint16_t rc = 0x0200;
    if (!words.empty() && command.program_first) {
        run.program = words[0];
        run.arguments.assign(words.begin() + 1, words.end());
        rc = this->run(run);
    }
    // Not a program file: perhaps a shell builtin or function, as the PC hands
    // such a command to its command processor.
    if (rc == 0x0200) {
        run.program = posix_shell;
        run.arguments = {"-c", "\"$@\"", "kav"};
        run.arguments.insert(run.arguments.end(), words.begin(), words.end());
        rc = this->run(run);
    }
    // The shell says "not found" (127) or "cannot execute" (126) in its own words;
    // the user gets the time to read them.
    const bool shell_refused = run.program == posix_shell && (rc == shell_not_found || rc == shell_cannot_execute);
    if (rc == 0x0200 || (rc >> 8) == 0x03 || shell_refused) {
        const std::string what = words.empty() ? run.program : words[0];
        std::string why;
        if (rc == 0x0200 || (shell_refused && rc == shell_not_found))
            why = "not found";
        else if (shell_refused)
            why = "cannot execute";  // found, but not a program the system can run
        else
            why = std::strerror(rc & 0xFF);
        report_failure("kav: cannot run " + path_as_line(what) + " (" + why + ")" + command.remedy);
    }
    return rc;
}

uint16_t HostProcessRunner::run_waiting(const std::string& file, const HostRun& run) {
    // Redirections first, so a bad one runs nothing.
    int fds[3] = {-1, -1, -1};
    for (int h = 0; h < 3; ++h) {
        if (run.redirect[h].empty()) continue;
        if (int e = open_redirection(h, run.redirect[h], fds[h])) {
            for (int k = 0; k < h; ++k)
                if (fds[k] >= 0) ::close(fds[k]);
            return static_cast<uint16_t>(0x0600 | (e & 0xFF));
        }
    }
    std::vector<std::string> words;
    words.push_back(run.program);
    words.insert(words.end(), run.arguments.begin(), run.arguments.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = run.environment;
    std::vector<char*> envp;
    for (std::string& t : env) envp.push_back(t.data());
    envp.push_back(nullptr);

    auto become_child = [&]() {
        for (int h = 0; h < 3; ++h)
            if (fds[h] >= 0) ::dup2(fds[h], h);
        if (!run.directory.empty() && ::chdir(run.directory.c_str()) != 0) return errno | directory_failed;
        ::execve(file.c_str(), argv.data(), envp.data());
        return errno;
    };

    Suspension hand_over(terminal_);
    if (run.chain) {
        int e = become_child();
        for (int h = 0; h < 3; ++h)
            if (fds[h] >= 0) ::close(fds[h]);
        return exec_result(e);
    }

    // The child reports a failed exec through a pipe that closes on success.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return static_cast<uint16_t>(0x0300 | (errno & 0xFF));
    struct sigaction ignore {}, old_int {}, old_quit {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &old_int);
    ::sigaction(SIGQUIT, &ignore, &old_quit);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::sigaction(SIGINT, &old_int, nullptr);
        ::sigaction(SIGQUIT, &old_quit, nullptr);
        ::close(report[0]);
        int e = become_child();
        ssize_t ignored = ::write(report[1], &e, sizeof e);
        (void)ignored;
        ::_exit(127);
    }
    int fork_error = errno;
    ::close(report[1]);
    for (int h = 0; h < 3; ++h)
        if (fds[h] >= 0) ::close(fds[h]);
    uint16_t result;
    if (pid < 0) {
        result = static_cast<uint16_t>(0x0300 | (fork_error & 0xFF));
    } else {
        int exec_error = 0;
        ssize_t got;
        do got = ::read(report[0], &exec_error, sizeof exec_error);
        while (got < 0 && errno == EINTR);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (got == static_cast<ssize_t>(sizeof exec_error))
            result = exec_result(exec_error);
        else if (WIFSIGNALED(status))
            result = static_cast<uint16_t>((WTERMSIG(status) == SIGINT ? 0x0100 : 0x0200) | (WTERMSIG(status) & 0xFF));
        else
            result = static_cast<uint16_t>(WEXITSTATUS(status) & 0xFF);
    }
    ::close(report[0]);
    ::sigaction(SIGINT, &old_int, nullptr);
    ::sigaction(SIGQUIT, &old_quit, nullptr);
    return result;
}

uint16_t HostProcessRunner::run_shell(const std::string& directory, std::vector<std::string> environment) {
    environment = without_prompt(environment);
    HostRun run;
    run.program = shell();
    run.directory = directory;
    const std::string name = base_name(run.program);
    std::string rcfile;
    bool said = false;
    if (name == "bash") {
        // bash reads its own start-up file after the environment, so the prompt
        // is added at the end of a start-up file that reads the user's first.
        char tmpl[] = "/tmp/kav-bashrc-XXXXXX";
        int fd = ::mkstemp(tmpl);
        if (fd >= 0) {
            rcfile = tmpl;
            std::string text = std::string("[ -f ~/.bashrc ] && . ~/.bashrc\nPS1='(") + prompt_text + ") '\"$PS1\"\n";
            ssize_t ignored = ::write(fd, text.data(), text.size());
            (void)ignored;
            ::close(fd);
            run.arguments = {"--rcfile", rcfile, "-i"};
            said = true;
        }
    } else if (name == "sh" || name == "dash" || name == "ksh" || name == "mksh" || name == "ash") {
        environment.push_back(std::string("PS1=(") + prompt_text + ") $ ");
        said = true;
    } else if (name == "zsh") {
        environment.push_back(std::string("PROMPT=(") + prompt_text + ") %~ %# ");
        said = true;
    }
    run.environment = environment;
    // What cannot work is said before anything else, and alone.
    const std::string file = find_program(run.program, std::getenv("PATH"));
    uint16_t rc = 0x0200;
    struct stat st {};
    if (!directory.empty() && ::stat(directory.c_str(), &st) != 0) {
        rc = static_cast<uint16_t>(0x0700 | (errno & 0xFF));
    } else if (!directory.empty() && !S_ISDIR(st.st_mode)) {
        rc = static_cast<uint16_t>(0x0700 | ENOTDIR);
    } else if (!file.empty()) {
        if (!said) {
            // A shell whose prompt cannot be set from outside is told once.
            Suspension hand_over(terminal_);
            std::fprintf(stderr, "%s\n", prompt_text);
            std::fflush(stderr);
        }
        rc = run_waiting(file, run);
    }
    if (!rcfile.empty()) ::unlink(rcfile.c_str());
    if ((rc >> 8) == 0x07)
        report_failure("kav: cannot open the directory " + path_as_line(directory) + " (" + std::strerror(rc & 0xFF) + ")");
    else if (rc == 0x0200)
        report_failure("kav: cannot start the shell " + path_as_line(run.program) + " (not found)");
    else if ((rc >> 8) == 0x03)
        report_failure("kav: cannot start the shell " + path_as_line(run.program) + " (" + std::strerror(rc & 0xFF) + ")");
    return rc;
}

void HostProcessRunner::report_failure(const std::string& message) {
    Suspension hand_over(terminal_);
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    // Give the user time to read it: wait for Enter on the terminal the list uses.
    if (!terminal_) return;
    int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0) return;
    static const char ask[] = "Press Enter to return to KAV.";
    ssize_t ignored = ::write(tty, ask, sizeof ask - 1);
    (void)ignored;
    char c = 0;
    while (::read(tty, &c, 1) == 1 && c != '\n') {
    }
    ::close(tty);
}

}  // namespace kav
