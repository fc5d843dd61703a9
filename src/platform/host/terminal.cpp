/*
 * Runs a PC text screen on a Unix terminal. The program writes character and attribute byte pairs
 * into cells_, and characters of names into names_. send_pending turns them into terminal output:
 * it redraws only the cursor's line on the user's own screen until another line changes, then
 * switches to the full screen. open fills g_state, the raw and saved settings and the screen's
 * enter and leave bytes that the signal handlers share, so fatal signals, stops and hang-ups give
 * the user's screen back. Resize and continue handlers only set flags, which check_resize picks up
 * at the next present, flush or key wait. Keys go from poll and read through the KeyDecoder into
 * ready_; a partial sequence is settled after escape_wait_ms.
 */
#include "platform/host/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/host/cp437.h"

namespace kav {

namespace {

// The least gap between two unforced sends: a present within 33 ms of the last one only sets
// held_, and flush or the key wait sends it later.
constexpr uint64_t present_interval_ms = 33;  // about 30 pictures a second
// How long resolve_keys lets an unfinished sequence wait before the decoder's expire turns it into
// keys; also read_key_text's poll timeout while one is pending.
constexpr uint64_t escape_wait_ms = 60;       // a lone Esc after this long
// give_up_time_slice polls the terminal this long, so an idle loop wakes at once on input but
// otherwise sleeps.
constexpr int idle_wait_ms = 20;              // one give_up_time_slice

// The attribute every blank cell gets in cells_, start_cells_ and line_shown_ whenever the grid is
// built or resized.
constexpr uint8_t blank_attr = 0x07;

// What the signal handlers need, kept where they can reach it without locks:
// the descriptor, the terminal's own settings and the bytes that give the
// user's screen back.
struct SignalState {
    // Cleared by close, on_fatal and end_on_lost_terminal; while it is 0, restore_from_signal and
    // the second half of on_stop do nothing.
    volatile sig_atomic_t active = 0;     // the terminal is open
    volatile sig_atomic_t raw = 0;        // raw input is set
    volatile sig_atomic_t full = 0;       // the full screen is up
    // Set by on_resize and by resume; check_resize clears it and reads the size again.
    volatile sig_atomic_t resized = 0;
    // Set by on_stop once the process runs again; check_resize clears it, invalidates the renderer
    // and holds a full redraw.
    volatile sig_atomic_t continued = 0;  // came back from a stop
    int fd = -1;
    // The settings found at open, put back when raw input ends; raw_mode holds the settings
    // derived from them, put back after a stop.
    struct termios saved {};
    struct termios raw_mode {};
    // enter_full_screen copies its sequences here, cut to 512 bytes, so a handler can write them
    // without allocating; both lengths are 0 until then.
    char leave[512] = {};
    std::size_t leave_len = 0;
    char enter[512] = {};
    std::size_t enter_len = 0;
};

SignalState g_state;
// The one open terminal: open refuses a second while it is set, and close_at_exit closes it.
HostTerminal* g_terminal = nullptr;
bool g_handlers_installed = false;

// Writes all n bytes, retrying after EINTR and, on a non-blocking descriptor that is full, waiting
// up to 100 ms for room; any other error drops the rest. It calls only write and poll, so the
// handlers use it too.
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

// Async-signal-safe: only write() and tcsetattr().
void restore_from_signal() {
    if (!g_state.active) return;
    // The leave bytes go out only while the full screen is up; the saved settings go back when
    // either raw input or the full screen is on.
    if (g_state.full) write_all(g_state.fd, g_state.leave, g_state.leave_len);
    if (g_state.raw || g_state.full) tcsetattr(g_state.fd, TCSANOW, &g_state.saved);
}

// After restoring, the default action is put back and the signal raised again, so the process ends
// with the status (or core) it would have had without the handler.
void on_fatal(int sig) {
    restore_from_signal();
    g_state.active = 0;
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void on_stop(int sig) {
    // write and tcsetattr in the handler may change errno under the interrupted code, so it is
    // saved and put back at the end.
    int saved_errno = errno;
    restore_from_signal();
    ::signal(SIGTSTP, SIG_DFL);
    // SIGTSTP is blocked while its own handler runs; unblocking it lets the raise stop the process
    // at once, and raise returns only after SIGCONT.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(SIGTSTP);
    // Continued: take the terminal again and have everything redrawn.
    struct sigaction sa {};
    // The handler is installed again for the next stop; the raw settings and enter bytes go back
    // only while the terminal is still open.
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTSTP, &sa, nullptr);
    if (g_state.active) {
        if (g_state.raw || g_state.full) tcsetattr(g_state.fd, TCSANOW, &g_state.raw_mode);
        if (g_state.full) write_all(g_state.fd, g_state.enter, g_state.enter_len);
        g_state.continued = 1;
    }
    errno = saved_errno;
}

// Only a flag here: check_resize reads the new size outside the handler.
void on_resize(int) { g_state.resized = 1; }

// The terminal is gone (its reads end or fail). This ends the program as a
// hang-up does, even when hang-ups are ignored (nohup, trap '' HUP): without a
// terminal there is nothing left to wait for, and a read that keeps failing
// would only spin.
[[noreturn]] void end_on_lost_terminal() {
    restore_from_signal();
    g_state.active = 0;
    ::signal(SIGHUP, SIG_DFL);
    // A blocked or ignored SIGHUP would not end the process, so it is unblocked and set to default
    // first; if the raise still returns, _exit ends it with the status a shell gives a hang-up.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGHUP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(SIGHUP);
    ::_exit(128 + SIGHUP);
}

void install_handlers() {
    // Runs once per process, however many times a terminal is opened.
    if (g_handlers_installed) return;
    g_handlers_installed = true;
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_fatal;
    sa.sa_flags = SA_RESETHAND;
    // SA_RESETHAND makes a second such signal, arriving while on_fatal restores the terminal, take
    // its default action.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) {
        struct sigaction old {};
        sigaction(sig, nullptr, &old);
        if (old.sa_handler == SIG_IGN) continue;  // keep what the parent chose
        sigaction(sig, &sa, nullptr);
    }
    sa.sa_flags = 0;
    // SIGTSTP without SA_RESETHAND: on_stop sets the default action itself before stopping and
    // installs itself again after.
    sa.sa_handler = on_stop;
    sigaction(SIGTSTP, &sa, nullptr);
    sa.sa_handler = on_resize;
    // With SA_RESTART, calls that SA_RESTART covers resume after a resize instead of failing with
    // EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, nullptr);
}

// Registered with atexit by the first open, so an exit with a terminal still open gives the user's
// screen back.
void close_at_exit() {
    if (g_terminal) g_terminal->close();
}

// The first of LC_ALL, LC_CTYPE and LANG that is set and not empty decides alone: with LC_ALL
// unset and LC_CTYPE "en_US.UTF-8", the lowercased value holds "utf-8", so true, and LANG is not
// looked at. With none set, false.
bool locale_is_utf8() {
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char* name : names) {
        const char* v = std::getenv(name);
        if (!v || !*v) continue;
        std::string s(v);
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s.find("utf-8") != std::string::npos || s.find("utf8") != std::string::npos;
    }
    return false;
}

// The kernel's window size first; a zero from it, or a failing ioctl, falls back to LINES and
// COLUMNS, then to 24 and 80. A LINES that atoi cannot read gives 0, which open rejects as too
// small.
void terminal_size(int fd, int& rows, int& cols) {
    struct winsize ws {};
    rows = cols = 0;
    if (ioctl(fd, TIOCGWINSZ, &ws) == 0) {
        rows = ws.ws_row;
        cols = ws.ws_col;
    }
    if (rows <= 0) {
        const char* v = std::getenv("LINES");
        rows = v ? std::atoi(v) : 24;
    }
    if (cols <= 0) {
        const char* v = std::getenv("COLUMNS");
        cols = v ? std::atoi(v) : 80;
    }
}

void copy_bytes(char* dst, std::size_t cap, std::size_t& len, const std::string& s) {
    // A sequence longer than cap is cut; len tells how many bytes are kept.
    len = std::min(cap, s.size());
    std::memcpy(dst, s.data(), len);
}

}  // namespace

std::unique_ptr<HostTerminal> HostTerminal::open(std::string& error) {
    // The process's controlling terminal, so the list works with standard input and output
    // redirected; O_CLOEXEC keeps the descriptor out of child processes.
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = "kav needs a terminal for its list, and there is none (/dev/tty).";
        return nullptr;
    }
    auto t = open(fd, error);
    if (!t) {
        ::close(fd);
        return nullptr;
    }
    // Set only after the second open succeeds, so the destructor closes the descriptor only when
    // this function opened it.
    t->owns_fd_ = true;
    return t;
}

std::unique_ptr<HostTerminal> HostTerminal::open(int fd, std::string& error) {
    // Checks run in order: one terminal at a time, a tty, at least columns by min_rows, terminfo
    // capabilities, readable settings. Any failure sets error and leaves g_state and g_terminal as
    // they were.
    if (g_terminal) {
        error = "The terminal is already in use.";
        return nullptr;
    }
    if (!isatty(fd)) {
        error = "kav needs a terminal for its list, and there is none.";
        return nullptr;
    }
    int term_rows = 0, term_cols = 0;
    terminal_size(fd, term_rows, term_cols);
    if (term_rows < min_rows || term_cols < columns) {
        error = "The terminal is " + std::to_string(term_cols) + " x " + std::to_string(term_rows) +
                "; kav needs at least " + std::to_string(columns) + " x " + std::to_string(min_rows) + ".";
        return nullptr;
    }
    TermCaps caps;
    if (!TermCaps::from_terminfo(std::getenv("TERM"), fd, caps, error)) return nullptr;
    // UTF-8 output and input follow the locale variables, not the terminfo entry.
    caps.utf8 = locale_is_utf8();
    struct termios saved {};
    if (tcgetattr(fd, &saved) != 0) {
        error = "The terminal's settings cannot be read.";
        return nullptr;
    }
    std::unique_ptr<HostTerminal> t(new HostTerminal(fd, false, std::move(caps), term_rows, term_cols));
    g_state.fd = fd;
    g_state.saved = saved;
    struct termios raw = saved;
    // Keys one by one, unechoed and untranslated (Enter is CR, Ctrl+J is LF);
    // Ctrl+C and Ctrl+Z keep their meaning; output processing stays as it is.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    // ICRNL off keeps Enter (CR) apart from Ctrl+J (LF); IXON off passes Ctrl+S and Ctrl+Q through
    // as keys. ISIG is left on, so Ctrl+C and Ctrl+Z still raise the signals handled above.
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Only stored here: set_raw applies it at the first key wait or on entering the full screen.
    g_state.raw_mode = raw;
    // Both lengths are 0 until enter_full_screen, so a signal before then writes nothing.
    g_state.leave_len = g_state.enter_len = 0;
    g_state.active = 1;
    g_terminal = t.get();
    install_handlers();
    static bool at_exit_registered = false;
    if (!at_exit_registered) {
        at_exit_registered = true;
        std::atexit(close_at_exit);
    }
    return t;
}

// The decoder gets the locale's table of high bytes only when the locale is not UTF-8; with UTF-8
// it decodes multibyte characters itself.
HostTerminal::HostTerminal(int fd, bool owns_fd, TermCaps caps, int term_rows, int term_cols)
    : fd_(fd),
      owns_fd_(owns_fd),
      caps_(caps),
      rows_(term_rows),
      cols_(term_cols),
      term_rows_(term_rows),
      term_cols_(term_cols),
      renderer_(caps),
      decoder_(caps.utf8, terminal_sends_meta8(fd), caps.utf8 ? KeyDecoder::HighBytes{} : locale_high_bytes()) {
    // Two bytes a cell, character then attribute, row after row: the layout screen_memory hands
    // out for segment B800h. start_cells_ keeps this first content, which send_pending compares
    // against.
    cells_.assign(static_cast<std::size_t>(rows_) * cols_ * 2, 0);
    for (std::size_t i = 0; i < cells_.size(); i += 2) {
        cells_[i] = ' ';
        cells_[i + 1] = blank_attr;
    }
    start_cells_ = cells_;
    // What the inline line now shows on the terminal, the attribute in the high byte and the
    // character in the low byte; render_line draws only where the cells differ from it.
    line_shown_.assign(static_cast<std::size_t>(cols_), static_cast<uint16_t>(blank_attr << 8 | ' '));
    names_.resize(rows_, cols_);
    grid_.resize(rows_, cols_);
    renderer_.resize(rows_, term_rows_, term_cols_, cols_);
    // The program's cursor starts on the last line, where the user's next line
    // of output would go.
    cursor_.row = rows_ - 1;
    cursor_.column = 0;
}

HostTerminal::~HostTerminal() {
    close();
    if (owns_fd_ && fd_ >= 0) ::close(fd_);
}

uint64_t HostTerminal::now() const {
    // When now_ms_ is set, it supplies the time instead of the steady clock.
    if (now_ms_) return now_ms_();
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void HostTerminal::write_out(const std::string& bytes) {
    if (!bytes.empty()) write_all(fd_, bytes.data(), bytes.size());
}

void HostTerminal::set_raw(bool raw) {
    // Does nothing when already in that mode or closed; g_state.raw mirrors raw_ so a handler
    // knows whether settings must go back.
    if (raw == raw_ || closed_) return;
    tcsetattr(fd_, TCSANOW, raw ? &g_state.raw_mode : &g_state.saved);
    raw_ = raw;
    g_state.raw = raw ? 1 : 0;
}

void HostTerminal::enter_full_screen() {
    if (full_screen_ || closed_) return;
    std::string enter = caps_.smcup + caps_.smkx;
    // Leaving resets the renderer's state and the keypad mode, then goes back to the user's screen
    // with rmcup; a terminal without an alternate screen gets sgr0 and clear instead.
    std::string leave = renderer_.reset_state() + caps_.rmkx;
    if (!caps_.rmcup.empty()) {
        leave += caps_.rmcup;
        // Back on the user's screen the cursor is where the status line was
        // drawn; clear it, as the program's own screen is gone too.
        if (inline_drawn_) leave += "\r" + caps_.el;
    } else {
        leave += caps_.sgr0 + caps_.clear;
    }
    // The copies are made before g_state.full is set, so a signal once the screen is up always
    // finds complete leave bytes.
    copy_bytes(g_state.enter, sizeof g_state.enter, g_state.enter_len, enter);
    copy_bytes(g_state.leave, sizeof g_state.leave, g_state.leave_len, leave);
    set_raw(true);
    write_out(enter);
    full_screen_ = true;
    g_state.full = 1;
    // The new screen is blank, so the next render must draw every cell, not just the changes.
    renderer_.invalidate();
}

void HostTerminal::leave_full_screen() {
    if (!full_screen_) return;
    // Writes g_state's copy, so the same bytes go out here as a signal would write, cut at 512
    // alike.
    write_all(fd_, g_state.leave, g_state.leave_len);
    full_screen_ = false;
    g_state.full = 0;
    set_raw(false);
}

void HostTerminal::check_resize() {
    // After a stop the user's screen has been on the terminal, so everything is drawn again.
    if (g_state.continued) {
        g_state.continued = 0;
        renderer_.invalidate();
        held_ = true;
    }
    if (!g_state.resized) return;
    g_state.resized = 0;
    int r = 0, c = 0;
    terminal_size(fd_, r, c);
    // The grid keeps its size until the program takes the new one
    // (fit_display); meanwhile the terminal shows what fits.
    term_rows_ = r;
    term_cols_ = c;
    renderer_.resize(rows_, term_rows_, term_cols_, cols_);
    held_ = true;
    small_shown_ = false;
    if (too_small()) return;
    // With wanted_rows_ 25 from load_rom_font and a terminal grown to 60 rows, rows stays 25; with
    // wanted_rows_ 0 it takes all 60.
    const int rows = wanted_rows_ > 0 ? std::min(wanted_rows_, term_rows_) : term_rows_;
    if (rows == rows_ && term_cols_ == cols_) return;  // drawn again as it is
    // Only fit_display applies a pending size, so the program chooses when its grid changes.
    size_pending_ = true;
    // Wakes the program's key wait, so that it draws at the new size.
    if (full_screen_) ready_.push_back({KeyStroke{0, 0xFE}, 0});
}

void HostTerminal::set_size(int rows, int cols) {
    // Every cell is blanked, not kept; the cursor is clamped into the new grid and a redraw held.
    rows_ = rows;
    cols_ = cols;
    cells_.assign(static_cast<std::size_t>(rows_) * cols_ * 2, 0);
    for (std::size_t i = 0; i < cells_.size(); i += 2) {
        cells_[i] = ' ';
        cells_[i + 1] = blank_attr;
    }
    start_cells_ = cells_;
    names_.resize(rows_, cols_);
    grid_.resize(rows_, cols_);
    line_shown_.assign(static_cast<std::size_t>(cols_), static_cast<uint16_t>(blank_attr << 8 | ' '));
    renderer_.resize(rows_, term_rows_, term_cols_, cols_);
    cursor_.row = std::min(cursor_.row, rows_ - 1);
    cursor_.column = std::min(cursor_.column, cols_ - 1);
    held_ = true;
}

bool HostTerminal::fit_display() {
    // True only when the grid size changed, telling the caller to draw again; false while closed,
    // suspended, too small or with nothing pending.
    if (closed_ || suspended_) return false;
    check_resize();
    if (!size_pending_ || too_small()) return false;
    size_pending_ = false;
    const int rows = wanted_rows_ > 0 ? std::min(wanted_rows_, term_rows_) : term_rows_;
    if (rows == rows_ && term_cols_ == cols_) return false;
    set_size(rows, term_cols_);
    return true;
}

void HostTerminal::load_rom_font(int font) {
    // The rows the PC has with this font (a VGA: 8 x 8 on 350 scan lines 43,
    // on 400 lines 50; 8 x 16 25), as many of them as the terminal has.
    wanted_rows_ = font == 0x12 ? (scan_lines_ == 0x01 ? 43 : 50) : 25;
    set_size(std::min(wanted_rows_, term_rows_), cols_);
}

void HostTerminal::send_pending(bool force) {
    if (closed_ || suspended_) return;
    check_resize();
    uint64_t t = now();
    // Sent at 1000 ms, then a present at 1020: 20 < 33, so it is held until a flush or key wait
    // forces it.
    if (!force && ever_sent_ && t - last_sent_ < present_interval_ms) {
        held_ = true;
        return;
    }
    if (!full_screen_) {
        // Drawing outside the cursor's line takes the whole terminal.
        for (int r = 0; r < rows_ && !full_screen_; ++r) {
            if (r == cursor_.row) continue;
            std::size_t from = static_cast<std::size_t>(r) * cols_ * 2;
            if (std::memcmp(cells_.data() + from, start_cells_.data() + from, static_cast<std::size_t>(cols_) * 2) != 0) {
                enter_full_screen();
            }
        }
    }
    std::string out;
    if (full_screen_ && too_small()) {
        // The list does not fit: one line saying so, until the terminal grows.
        if (!small_shown_) {
            std::string notice = "The terminal is " + std::to_string(term_cols_) + " x " +
                                 std::to_string(term_rows_) + "; kav needs at least " +
                                 std::to_string(columns) + " x " + std::to_string(min_rows) + ".";
            // The notice is kept shorter than the terminal's width, so the text does not reach the
            // last column.
            if (term_cols_ > 1 && notice.size() >= static_cast<std::size_t>(term_cols_))
                notice.resize(static_cast<std::size_t>(term_cols_ - 1));
            out = caps_.sgr0 + caps_.clear + caps_.civis + notice;
            renderer_.invalidate();
            // Written once; check_resize clears small_shown_ at each resize, so a new size is
            // reported again.
            small_shown_ = true;
        }
    } else if (full_screen_) {
        // compose folds screen memory and names into grid_; the renderer then draws from grid_.
        compose();
        out = renderer_.render(grid_, cursor_, blink_);
    } else if (cursor_.row >= 0 && cursor_.row < rows_) {
        out = renderer_.render_line(cells_.data(), cursor_.row, line_shown_, blink_);
        if (!out.empty()) inline_drawn_ = true;
        // line_cursor_ remembers where the cursor was put, so an unchanged line with an unmoved
        // cursor writes nothing.
        if (line_input_ && (!out.empty() || cursor_.column != line_cursor_)) {
            // The typing goes where the cursor is (the line was drawn from its start).
            out += '\r';
            const int column = std::min(cursor_.column, term_cols_ - 1);
            // Without a cuf capability the ANSI cursor-forward sequence is used: column 5 gives
            // CR, then a move 5 columns right.
            if (column > 0) out += term_param(caps_.cuf.empty() ? std::string("\x1b[%p1%dC") : caps_.cuf, column);
            line_cursor_ = cursor_.column;
        }
    }
    write_out(out);
    held_ = false;
    ever_sent_ = true;
    last_sent_ = t;
}

void HostTerminal::present() { send_pending(false); }

uint8_t HostTerminal::glyph(char32_t character) {
    const int byte = unicode_to_cp437(character);
    // Control codes, 7Fh and characters without a code page byte (-1) all show as '?'.
    return (byte >= 0x20 && byte != 0x7F) ? static_cast<uint8_t>(byte) : '?';
}

void HostTerminal::line_input(bool typing) {
    if (typing == line_input_) return;
    if (typing) {
        line_input_ = true;
        // -1 matches no column, so the first send after this always puts the cursor in place.
        line_cursor_ = -1;
        return;
    }
    // Whatever is held is drawn before the typed line is closed off.
    flush();
    line_input_ = false;
    if (full_screen_ || closed_) return;
    // The typed line stays on the user's screen as typed; what comes next
    // starts on a blank line below it.
    write_out("\r\n");
    if (cursor_.row >= 0 && cursor_.row < rows_) {
        std::size_t from = static_cast<std::size_t>(cursor_.row) * columns * 2;
        // The cursor's row in cells_ goes back to its starting content, so send_pending does not
        // draw the typed text a second time.
        std::memcpy(cells_.data() + from, start_cells_.data() + from, columns * 2);
    }
    line_shown_.assign(columns, static_cast<uint16_t>(blank_attr << 8 | ' '));
}

void HostTerminal::flush() {
    if (closed_ || suspended_) return;
    check_resize();
    // Only a held picture is sent, and it is sent past the present interval.
    if (held_) send_pending(true);
}

void HostTerminal::suspend() {
    if (closed_ || suspended_) return;
    flush();
    suspended_ = true;
    // full_screen_ stays true so resume enters again; g_state.full is cleared so a signal while
    // suspended does not write the leave bytes twice.
    if (full_screen_) {
        write_all(fd_, g_state.leave, g_state.leave_len);
        g_state.full = 0;
    }
    set_raw(false);
}

void HostTerminal::resume() {
    if (closed_ || !suspended_) return;
    suspended_ = false;
    if (full_screen_) {
        set_raw(true);
        write_all(fd_, g_state.enter, g_state.enter_len);
        g_state.full = 1;
        // Setting the flag makes the next check_resize read the size again.
        g_state.resized = 1;  // the size may have changed meanwhile
        renderer_.invalidate();
        // Drawn at the next present or key wait: the program usually puts its
        // own screen back first.
        held_ = true;
    }
}

void HostTerminal::close() {
    if (closed_) return;
    // A status line held back is dropped, not drawn: by now the user's screen
    // may have moved on (a closing message).
    if (full_screen_ && !suspended_) leave_full_screen();
    // When suspended, the leave bytes already went out in suspend, so only the state is cleared
    // here.
    full_screen_ = false;
    set_raw(false);
    closed_ = true;
    // Clearing g_state makes later signals and close_at_exit do nothing; a second close returns at
    // once.
    g_state.active = 0;
    g_state.full = 0;
    g_state.raw = 0;
    if (g_terminal == this) g_terminal = nullptr;
}

// ---------------------------------------------------------------------------
// Video: a VGA colour adapter in mode 3 with the terminal's row count.

uint16_t HostTerminal::equipment_list() { return 0x0020; }  // 80 x 25 colour

uint8_t HostTerminal::ega_information() { return 0x00; }  // colour, 64 KB: EGA or better

uint8_t HostTerminal::display_combination(uint8_t& display) {
    display = 0x08;  // VGA, colour display
    return 0x1A;
}

// Values of the BIOS data area taken from the current grid; other offsets read 0. With 50 rows,
// offset 84h gives 49; the column count is capped at 255 for one byte.
uint8_t HostTerminal::bios_data_byte(int offset) {
    switch (offset) {
        case 0x49: return 3;                                      // video mode
        case 0x4A: return static_cast<uint8_t>(std::min(cols_, 255));
        case 0x62: return 0;                                      // active page
        case 0x84: return static_cast<uint8_t>(rows_ - 1);        // rows − 1
        case 0x85: return 16;                                     // character height
        default: return 0;
    }
}

uint16_t HostTerminal::bios_data_word(int offset) {
    switch (offset) {
        case 0x4A: return static_cast<uint16_t>(cols_);
        // The page size in bytes: 25 rows of 80 columns give 4000.
        case 0x4C: return static_cast<uint16_t>(rows_ * cols_ * 2);
        case 0x63: return 0x3D4;                                  // CRT controller
        // Character height 16 in the high byte, rows − 1 in the low: 25 rows give 1018h.
        case 0x84: return static_cast<uint16_t>(16 << 8 | (rows_ - 1));
        default: return 0;
    }
}

int HostTerminal::get_mode() { return 3; }

void HostTerminal::set_mode(int mode) {
    // A mode set blanks the screen and homes the cursor; the row count is the
    // terminal's whatever the mode.
    names_.resize(rows_, cols_);
    // The mode number is not used; the grid keeps its size, only its content is blanked.
    for (int i = 0; i < rows_ * cols_; ++i) {
        cells_[static_cast<std::size_t>(i) * 2] = ' ';
        cells_[static_cast<std::size_t>(i) * 2 + 1] = blank_attr;
    }
    cursor_.row = cursor_.column = 0;
}

void HostTerminal::crtc_write(uint16_t index_port, uint8_t index, uint8_t value) {
    // Only the cursor's start and end registers are kept; index_port and other registers are not
    // used.
    if (index == 0x0A) cursor_.start_line = value;
    if (index == 0x0B) cursor_.end_line = value;
}

void HostTerminal::set_blink(int on) { blink_ = on != 0; }

CursorInfo HostTerminal::get_cursor() { return cursor_; }

void HostTerminal::set_cursor(int row, int column) {
    cursor_.row = row;
    cursor_.column = column;
}

void HostTerminal::set_cursor_shape(int start_line, int end_line) {
    cursor_.start_line = start_line;
    cursor_.end_line = end_line;
}

uint16_t HostTerminal::bios_read_cell() {
    // A cursor off the grid reads 0; otherwise the attribute is in the high byte and the character
    // in the low byte.
    if (cursor_.row < 0 || cursor_.row >= rows_ || cursor_.column < 0 || cursor_.column >= cols_) return 0;
    std::size_t i = (static_cast<std::size_t>(cursor_.row) * cols_ + cursor_.column) * 2;
    return static_cast<uint16_t>(cells_[i + 1] << 8 | cells_[i]);
}

void HostTerminal::bios_write_cell(uint8_t character, uint8_t attribute) {
    if (cursor_.row < 0 || cursor_.row >= rows_ || cursor_.column < 0 || cursor_.column >= cols_) return;
    std::size_t i = (static_cast<std::size_t>(cursor_.row) * cols_ + cursor_.column) * 2;
    cells_[i] = character;
    cells_[i + 1] = attribute;
}

void HostTerminal::scroll(bool up, int top, int left, int bottom, int right, int attr, int lines) {
    top = std::max(top, 0);
    left = std::max(left, 0);
    bottom = std::min(bottom, rows_ - 1);
    right = std::min(right, cols_ - 1);
    if (top > bottom || left > right) return;
    names_.scroll(up, top, left, bottom, right, lines, Cell());
    int height = bottom - top + 1;
    // Zero lines, or more than the window's height, clears the whole window. Scrolling rows 2 to 6
    // up by 2 moves rows 4..6 to 2..4, then blanks rows 5 and 6 with attr.
    if (lines <= 0 || lines > height) lines = height;
    std::size_t width = static_cast<std::size_t>(right - left + 1) * 2;
    auto row_at = [&](int r) { return cells_.data() + (static_cast<std::size_t>(r) * cols_ + left) * 2; };
    if (up) {
        for (int r = top; r + lines <= bottom; ++r) std::memmove(row_at(r), row_at(r + lines), width);
        for (int r = bottom - lines + 1; r <= bottom; ++r) {
            for (std::size_t k = 0; k < width; k += 2) {
                row_at(r)[k] = ' ';
                row_at(r)[k + 1] = static_cast<uint8_t>(attr);
            }
        }
    } else {
        for (int r = bottom; r - lines >= top; --r) std::memmove(row_at(r), row_at(r - lines), width);
        for (int r = top; r < top + lines; ++r) {
            for (std::size_t k = 0; k < width; k += 2) {
                row_at(r)[k] = ' ';
                row_at(r)[k + 1] = static_cast<uint8_t>(attr);
            }
        }
    }
}

uint8_t* HostTerminal::screen_memory(uint16_t segment) {
    // Only B800h has memory here; any other segment gets null.
    return segment == 0xB800 ? cells_.data() : nullptr;
}

void HostTerminal::compose() {
    for (int r = 0; r < rows_; ++r) {
        const uint8_t* m = cells_.data() + static_cast<std::size_t>(r) * cols_ * 2;
        const Cell* names = names_.row(r);
        row_buffer_.resize(static_cast<std::size_t>(cols_));
        for (int c = 0; c < cols_; ++c) {
            const uint8_t ch = m[c * 2], attr = m[c * 2 + 1];
            const Cell& name = names[c];
            // A NUL byte over a name cell that is not a one-wide byte shows the name with the
            // memory's attribute; any other byte wins, so the program writing into memory replaces
            // the name.
            if (ch == 0 && (name.kind != CellKind::Byte || name.width != 1)) {
                row_buffer_[c] = name;
                row_buffer_[c].attr = attr;
            } else {
                row_buffer_[c] = Cell::byte(ch, attr);
            }
        }
        grid_.put(r, 0, row_buffer_.data(), cols_);
    }
}

void HostTerminal::put_cells(int row, int column, const Cell* cells, int n) {
    if (row < 0 || row >= rows_ || cells == nullptr) return;
    names_.put(row, column, cells, n);
    for (int i = 0; i < n; ++i) {
        const int c = column + i;
        if (c < 0) continue;
        if (c >= cols_) break;
        uint8_t* m = cells_.data() + (static_cast<std::size_t>(row) * cols_ + c) * 2;
        const Cell& cell = names_.at(row, c);
        // The program's own bytes stay bytes; a character of a name is a NUL
        // in screen memory, with its attribute.
        m[0] = cell.kind == CellKind::Byte && cell.width == 1 ? static_cast<uint8_t>(cell.ch) : 0;
        m[1] = cell.attr;
    }
}

int HostTerminal::read_cells(int row, int column, Cell* cells, int n) {
    if (row < 0 || row >= rows_ || cells == nullptr) return 0;
    // Composed first, so grid_ shows what the program wrote straight into screen memory; columns
    // left of 0 are skipped and the count read is returned.
    compose();
    int got = 0;
    for (int i = 0; i < n && column + i < cols_; ++i) {
        if (column + i < 0) continue;
        cells[i] = grid_.at(row, column + i);
        ++got;
    }
    return got;
}

uint8_t HostTerminal::status_port() {
    // Alternates between display and retrace so that a retrace wait ends.
    static uint8_t toggle = 0;
    // Bits 0 and 3 flip together at each read.
    toggle ^= 0x09;
    return toggle;
}

// ---------------------------------------------------------------------------
// Keyboard

void HostTerminal::read_input(int timeout_ms) {
    struct pollfd p = {fd_, POLLIN, 0};
    int n = ::poll(&p, 1, timeout_ms);
    if (n <= 0) return;
    // A hang-up or error is read too, so an end of file or a failed read is seen and ends the
    // program, instead of poll returning at once forever.
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
        char buffer[256];
        ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got > 0) {
            decoder_.feed(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            end_on_lost_terminal();
        }
    }
}

bool HostTerminal::resolve_keys() {
    KeyStroke k;
    char32_t ch = 0;
    while (decoder_.next(k, ch)) ready_.push_back({k, ch});
    if (decoder_.incomplete()) {
        uint64_t t = now();
        if (partial_since_ == 0) {
            // 0 means no timer, so a clock reading of 0 is stored as 1. An Esc arriving at 1000
            // and still unfinished at 1065: 65 ≥ 60, so expire gives the Esc key.
            partial_since_ = t ? t : 1;
        } else if (t - partial_since_ >= escape_wait_ms) {
            decoder_.expire();
            while (decoder_.next(k, ch)) ready_.push_back({k, ch});
            partial_since_ = 0;
        }
    } else {
        partial_since_ = 0;
    }
    return !ready_.empty();
}

// Readers of keystrokes alone never see a character the PC keyboard lacks.
bool HostTerminal::drop_textless() {
    while (!ready_.empty() && ready_.front().stroke.ascii == 0 && ready_.front().stroke.scan == 0) ready_.pop_front();
    return !ready_.empty();
}

bool HostTerminal::key_waiting() {
    if (closed_) return false;
    flush();
    if (drop_textless()) return true;
    bool was_raw = raw_;
    // Raw input only for this look, so bytes arrive unbuffered; it stays on when the full screen
    // needs it.
    set_raw(true);
    read_input(0);
    resolve_keys();
    bool any = drop_textless();
    if (!was_raw && !full_screen_) set_raw(false);
    return any;
}

KeyStroke HostTerminal::read_key() {
    char32_t character = 0;
    KeyStroke k;
    do {
        k = read_key_text(character);
    } while (k.ascii == 0 && k.scan == 0 && !closed_);
    return k;
}

KeyStroke HostTerminal::read_key_text(char32_t& character) {
    character = 0;
    // Once closed, every read gets the Esc stroke the decoder gives for a lone Esc, so a caller
    // waiting for a key does not block.
    if (closed_) return {0x1B, 0x01};
    flush();
    bool was_raw = raw_;
    set_raw(true);
    while (!resolve_keys()) {
        // Each wait ends after 250 ms or, with a sequence pending, after escape_wait_ms, so a
        // resize, a continue or a held picture is drawn while no key comes.
        int wait = 250;  // wake now and then for a resize
        if (decoder_.incomplete()) wait = static_cast<int>(escape_wait_ms);
        read_input(wait);
        if (g_state.resized || g_state.continued || held_) send_pending(true);
    }
    if (!was_raw && !full_screen_) set_raw(false);
    const ReadyKey k = ready_.front();
    ready_.pop_front();
    character = k.character;
    return k.stroke;
}

void HostTerminal::discard_input() {
    if (closed_) return;
    ::tcflush(fd_, TCIFLUSH);
    decoder_.clear();
    ready_.clear();
    partial_since_ = 0;
}

void HostTerminal::give_up_time_slice() {
    if (closed_) return;
    flush();
    // A resize or continue is drawn at once, as a held picture is by the flush above, before
    // waiting.
    if (g_state.resized || g_state.continued) send_pending(true);
    struct pollfd p = {fd_, POLLIN, 0};
    ::poll(&p, 1, idle_wait_ms);
}

}  // namespace kav
