#include "platform/host/terminal/terminal_restore.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kav::terminal_restore {

namespace {

struct SignalState {
    volatile sig_atomic_t active = 0;     // the terminal is open
    volatile sig_atomic_t raw = 0;        // raw input is set
    volatile sig_atomic_t full = 0;       // the full screen is up
    volatile sig_atomic_t resized = 0;
    volatile sig_atomic_t continued = 0;  // came back from a stop
    volatile sig_atomic_t stopping = 0;   // on_stop is taking the stop itself
    int fd = -1;
    struct termios saved {};
    struct termios raw_mode {};
    char leave[512] = {};
    std::size_t leave_len = 0;
    char enter[512] = {};
    std::size_t enter_len = 0;
    char line_clear[64] = {};
    std::size_t line_clear_len = 0;
};

SignalState g_state;
bool g_handlers_installed = false;

// Async-signal-safe: only write() and tcsetattr(). A program that ends leaves
// no status line behind; one that stops keeps it for its return.
void restore_from_signal(bool ending) {
    if (!g_state.active) return;
    if (g_state.full) write_all(g_state.fd, g_state.leave, g_state.leave_len);
    else if (ending) write_all(g_state.fd, g_state.line_clear, g_state.line_clear_len);
    if (g_state.raw || g_state.full) tcsetattr(g_state.fd, TCSANOW, &g_state.saved);
}

// Signal-safe: the signal's own default action, taken now even while the
// signal is blocked (as it is inside its handler).
void raise_default(int sig) {
    ::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
}

void on_fatal(int sig) {
    restore_from_signal(true);
    g_state.active = 0;
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// Signal-safe: back from a stop, the program's terminal modes and screen are
// set again, and everything is redrawn.
void take_terminal_again() {
    if (!g_state.active) return;
    if (g_state.raw || g_state.full) tcsetattr(g_state.fd, TCSANOW, &g_state.raw_mode);
    if (g_state.full) write_all(g_state.fd, g_state.enter, g_state.enter_len);
    g_state.continued = 1;
}

void on_stop(int sig) {
    int saved_errno = errno;
    // The rest of the job stops at once, and the shell may take the terminal
    // back before this runs. Restoring it from the background would then stop
    // the program on SIGTTOU, and the continue that ends that stop would be
    // followed by the stop below, which nothing ends: the shell waits on a
    // stopped program. With SIGTTOU blocked the restore goes through.
    sigset_t ttou, old_mask;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &old_mask);
    restore_from_signal(false);
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    g_state.stopping = 1;
    raise_default(SIGTSTP);
    g_state.stopping = 0;
    // Continued: take the terminal again and have everything redrawn.
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTSTP, &sa, nullptr);
    take_terminal_again();
    errno = saved_errno;
    (void)sig;
}

// A stop that could not be caught (SIGSTOP, or SIGTTIN from a read while in
// the background) left the terminal as the shell set it on taking it back:
// keys would wait for a line end. The continue takes it again and has
// everything redrawn, as the return from Ctrl+Z does.
void on_continue(int) {
    int saved_errno = errno;
    if (!g_state.stopping) take_terminal_again();
    errno = saved_errno;
}

void on_resize(int) { g_state.resized = 1; }

// The fatal handlers run here, not on the stack that may have overflowed.
alignas(16) char g_signal_stack[64 * 1024];

void install_handlers() {
    if (g_handlers_installed) return;
    g_handlers_installed = true;
    stack_t alternate {};
    alternate.ss_sp = g_signal_stack;
    alternate.ss_size = sizeof g_signal_stack;
    const bool on_own_stack = sigaltstack(&alternate, nullptr) == 0;
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_fatal;
    sa.sa_flags = SA_RESETHAND | (on_own_stack ? SA_ONSTACK : 0);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) {
        struct sigaction old {};
        sigaction(sig, nullptr, &old);
        if (old.sa_handler == SIG_IGN) continue;  // keep what the parent chose
        sigaction(sig, &sa, nullptr);
    }
    sa.sa_flags = 0;
    sa.sa_handler = on_stop;
    sigaction(SIGTSTP, &sa, nullptr);
    sa.sa_handler = on_continue;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGCONT, &sa, nullptr);
    sa.sa_handler = on_resize;
    sigaction(SIGWINCH, &sa, nullptr);
}

void copy_bytes(char* dst, std::size_t cap, std::size_t& len, const std::string& s) {
    len = std::min(cap, s.size());
    std::memcpy(dst, s.data(), len);
}

}  // namespace

void write_all(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                struct pollfd p = {fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            return;
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
}

void arm(int fd, const termios& saved, const termios& raw) {
    g_state.fd = fd;
    g_state.saved = saved;
    g_state.raw_mode = raw;
    g_state.leave_len = g_state.enter_len = g_state.line_clear_len = 0;
    g_state.active = 1;
    install_handlers();
}

void disarm() {
    g_state.active = 0;
    g_state.full = 0;
    g_state.raw = 0;
}

void set_screen_sequences(const std::string& enter, const std::string& leave) {
    copy_bytes(g_state.enter, sizeof g_state.enter, g_state.enter_len, enter);
    copy_bytes(g_state.leave, sizeof g_state.leave, g_state.leave_len, leave);
}

void set_raw(bool raw) {
    tcsetattr(g_state.fd, TCSANOW, raw ? &g_state.raw_mode : &g_state.saved);
    g_state.raw = raw ? 1 : 0;
}

void enter_full_screen() {
    write_all(g_state.fd, g_state.enter, g_state.enter_len);
    g_state.full = 1;
}

void leave_full_screen() {
    write_all(g_state.fd, g_state.leave, g_state.leave_len);
    g_state.full = 0;
}

bool redraw_wanted() { return g_state.resized || g_state.continued; }

bool take_resized() {
    if (!g_state.resized) return false;
    g_state.resized = 0;
    return true;
}

bool take_continued() {
    if (!g_state.continued) return false;
    g_state.continued = 0;
    return true;
}

void note_resized() { g_state.resized = 1; }

void set_line_clear(const std::string& clear) {
    copy_bytes(g_state.line_clear, sizeof g_state.line_clear, g_state.line_clear_len, clear);
}

void interrupt() {
    restore_from_signal(true);
    g_state.active = 0;
    raise_default(SIGINT);
    ::_exit(128 + SIGINT);
}

void end_on_lost_terminal() {
    restore_from_signal(true);
    g_state.active = 0;
    raise_default(SIGHUP);
    ::_exit(128 + SIGHUP);
}

}  // namespace kav::terminal_restore
