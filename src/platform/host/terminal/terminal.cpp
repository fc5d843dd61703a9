#include "platform/host/terminal/terminal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "platform/host/terminal/cp437.h"
#include "platform/host/terminal/terminal_modes.h"
#include "platform/host/terminal/terminal_restore.h"

namespace kav {

namespace {

constexpr uint64_t present_interval_ms = 33;  // about 30 pictures a second

HostTerminal* g_terminal = nullptr;

void close_at_exit() {
    if (g_terminal) g_terminal->close();
}

}  // namespace

std::unique_ptr<HostTerminal> HostTerminal::open(std::string& error) {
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
    t->owns_fd_ = true;
    return t;
}

std::unique_ptr<HostTerminal> HostTerminal::open(int fd, std::string& error) {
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
    if (term_rows < min_rows || term_cols < min_columns) {
        error = "The terminal is " + std::to_string(term_cols) + " x " + std::to_string(term_rows) +
                "; kav needs at least " + std::to_string(min_columns) + " x " + std::to_string(min_rows) + ".";
        return nullptr;
    }
    TermCaps caps;
    if (!TermCaps::from_terminfo(std::getenv("TERM"), fd, caps, error)) return nullptr;
    caps.utf8 = locale_is_utf8();
    struct termios saved {};
    if (tcgetattr(fd, &saved) != 0) {
        error = "The terminal's settings cannot be read.";
        return nullptr;
    }
    std::unique_ptr<HostTerminal> t(new HostTerminal(fd, false, std::move(caps), term_rows, term_cols));
    terminal_restore::arm(fd, saved, raw_input_mode(saved));
    g_terminal = t.get();
    static bool at_exit_registered = false;
    if (!at_exit_registered) {
        at_exit_registered = true;
        std::atexit(close_at_exit);
    }
    return t;
}

HostTerminal::HostTerminal(int fd, bool owns_fd, TermCaps caps, int term_rows, int term_cols)
    : fd_(fd),
      owns_fd_(owns_fd),
      caps_(caps),
      term_rows_(term_rows),
      term_cols_(term_cols),
      renderer_(caps),
      decoder_(caps.utf8, terminal_sends_meta8(fd), caps.utf8 ? KeyDecoder::HighBytes{} : locale_high_bytes()) {
    grid_.resize(term_rows, term_cols);
    line_shown_.assign(static_cast<std::size_t>(term_cols), Cell());
    renderer_.resize(term_rows, term_rows_, term_cols_, term_cols);
    // The program's cursor starts on the last line, where the user's next line
    // of output would go.
    cursor_.row = term_rows - 1;
    cursor_.column = 0;
}

HostTerminal::~HostTerminal() {
    close();
    if (owns_fd_ && fd_ >= 0) ::close(fd_);
}

uint64_t HostTerminal::now() const {
    if (now_ms_) return now_ms_();
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void HostTerminal::write_out(const std::string& bytes) {
    if (!bytes.empty()) terminal_restore::write_all(fd_, bytes.data(), bytes.size());
}

void HostTerminal::set_raw(bool raw) {
    if (raw == raw_ || closed_) return;
    terminal_restore::set_raw(raw);
    raw_ = raw;
}

void HostTerminal::enter_full_screen() {
    if (full_screen_ || closed_) return;
    // Bracketed paste: pasted text comes marked, so that it never passes for
    // typed keys (a pasted "y" answering a question).
    std::string enter = caps_.smcup + caps_.smkx + "\x1b[?2004h";
    std::string leave = renderer_.reset_state() + caps_.rmkx + "\x1b[?2004l";
    if (mouse_) {
        // Presses and the wheel, reported in the SGR form (any size of screen).
        enter += "\x1b[?1000h\x1b[?1006h";
        leave = "\x1b[?1006l\x1b[?1000l" + leave;
    }
    if (!caps_.rmcup.empty()) {
        leave += caps_.rmcup;
        // Back on the user's screen the cursor is where the status line was
        // drawn; clear it, as the program's own screen is gone too.
        if (inline_drawn_) leave += "\r" + caps_.el;
    } else {
        leave += caps_.sgr0 + caps_.clear;
    }
    terminal_restore::set_screen_sequences(enter, leave);
    set_raw(true);
    terminal_restore::enter_full_screen();
    full_screen_ = true;
    renderer_.invalidate();
}

void HostTerminal::leave_full_screen() {
    if (!full_screen_) return;
    terminal_restore::leave_full_screen();
    full_screen_ = false;
    set_raw(false);
}

void HostTerminal::check_resize() {
    if (terminal_restore::take_continued()) {
        renderer_.invalidate();
        held_ = true;
    }
    if (!terminal_restore::take_resized()) return;
    const bool was_small = too_small();
    int r = 0, c = 0;
    terminal_size(fd_, r, c);
    // The grid keeps its size until the program takes the new one
    // (fit_display); meanwhile the terminal shows what fits.
    term_rows_ = r;
    term_cols_ = c;
    renderer_.resize(rows(), term_rows_, term_cols_, columns());
    held_ = true;
    small_shown_ = false;
    if (too_small()) return;
    // Keys typed while only the size message showed were typed blind.
    if (was_small && full_screen_) forget_input();
    const int rows = wanted_rows_ > 0 ? std::min(wanted_rows_, term_rows_) : term_rows_;
    if (rows == this->rows() && term_cols_ == columns()) return;  // drawn again as it is
    size_pending_ = true;
    // Wakes the program's key wait, so that it draws at the new size.
    if (full_screen_) ready_.push_back({KeyStroke{0, 0xFE}, 0});
}

void HostTerminal::set_size(int rows, int cols) {
    grid_.resize(rows, cols);
    line_shown_.assign(static_cast<std::size_t>(cols), Cell());
    renderer_.resize(rows, term_rows_, term_cols_, cols);
    cursor_.row = std::min(cursor_.row, rows - 1);
    cursor_.column = std::min(cursor_.column, cols - 1);
    held_ = true;
}

bool HostTerminal::fit_display() {
    if (closed_ || suspended_) return false;
    check_resize();
    if (!size_pending_ || too_small()) return false;
    size_pending_ = false;
    const int rows = wanted_rows_ > 0 ? std::min(wanted_rows_, term_rows_) : term_rows_;
    if (rows == this->rows() && term_cols_ == columns()) return false;
    set_size(rows, term_cols_);
    return true;
}

void HostTerminal::set_rows(int rows) {
    wanted_rows_ = rows;
    cursor_.row = cursor_.column = 0;
    set_size(std::min(wanted_rows_, term_rows_), columns());
}

void HostTerminal::put_cells(int row, int column, const Cell* cells, int n) { grid_.put(row, column, cells, n); }

int HostTerminal::read_cells(int row, int column, Cell* cells, int n) {
    if (row < 0 || row >= rows() || cells == nullptr) return 0;
    int got = 0;
    for (int i = 0; i < n && column + i < columns(); ++i) {
        if (column + i < 0) continue;
        cells[got++] = grid_.at(row, column + i);
    }
    return got;
}

void HostTerminal::scroll(bool up, int top, int left, int bottom, int right, int lines, const Cell& blank) {
    grid_.scroll(up, top, left, bottom, right, lines, blank);
}

void HostTerminal::set_cursor(int row, int column) {
    cursor_.row = row;
    cursor_.column = column;
}

bool HostTerminal::drawn_beyond_cursor_row() const {
    const Cell blank;
    for (int r = 0; r < grid_.rows(); ++r) {
        if (r == cursor_.row) continue;
        const Cell* row = grid_.row(r);
        if (!std::all_of(row, row + grid_.columns(), [&](const Cell& c) { return c == blank; })) return true;
    }
    return false;
}

void HostTerminal::send_pending(bool force) {
    if (closed_ || suspended_) return;
    check_resize();
    uint64_t t = now();
    if (!force && ever_sent_ && t - last_sent_ < present_interval_ms) {
        held_ = true;
        return;
    }
    // Drawing outside the cursor's line takes the whole terminal.
    if (!full_screen_ && drawn_beyond_cursor_row()) enter_full_screen();
    std::string out;
    if (full_screen_ && too_small()) {
        // The list does not fit: one line saying so, until the terminal grows.
        if (!small_shown_) {
            const std::string need = "kav needs at least " + std::to_string(min_columns) + " x " +
                                     std::to_string(min_rows) + ".";
            std::string notice = "The terminal is " + std::to_string(term_cols_) + " x " +
                                 std::to_string(term_rows_) + "; " + need;
            // Where the whole notice does not fit, what is needed does.
            if (term_cols_ > 1 && notice.size() >= static_cast<std::size_t>(term_cols_)) notice = need;
            if (term_cols_ > 1 && notice.size() >= static_cast<std::size_t>(term_cols_))
                notice.resize(static_cast<std::size_t>(term_cols_ - 1));
            out = caps_.sgr0 + caps_.clear + caps_.civis + notice;
            renderer_.invalidate();
            small_shown_ = true;
        }
    } else if (full_screen_) {
        out = renderer_.render(grid_, cursor_, blink_);
    } else if (cursor_.row >= 0 && cursor_.row < rows()) {
        out = renderer_.render_line(grid_, cursor_.row, line_shown_, blink_);
        if (!out.empty() && !inline_drawn_) {
            inline_drawn_ = true;
            terminal_restore::set_line_clear("\r" + caps_.el);
        }
        if (line_input_ && (!out.empty() || cursor_.column != line_cursor_)) {
            // The typing goes where the cursor is (the line was drawn from its start).
            out += '\r';
            const int column = std::min(cursor_.column, term_cols_ - 1);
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
    return (byte >= 0x20 && byte != 0x7F) ? static_cast<uint8_t>(byte) : '?';
}

void HostTerminal::line_input(bool typing) {
    if (typing == line_input_) return;
    if (typing) {
        line_input_ = true;
        line_cursor_ = -1;
        return;
    }
    flush();
    line_input_ = false;
    if (full_screen_ || closed_) return;
    // The typed line stays on the user's screen as typed; what comes next
    // starts on a blank line below it.
    write_out("\r\n");
    if (cursor_.row >= 0 && cursor_.row < rows()) grid_.fill(cursor_.row, 0, cursor_.row, columns() - 1, Cell());
    line_shown_.assign(static_cast<std::size_t>(columns()), Cell());
}

void HostTerminal::flush() {
    if (closed_ || suspended_) return;
    check_resize();
    if (held_) send_pending(true);
}

void HostTerminal::suspend() {
    if (closed_ || suspended_) return;
    flush();
    suspended_ = true;
    if (full_screen_) terminal_restore::leave_full_screen();
    set_raw(false);
}

void HostTerminal::resume() {
    if (closed_ || !suspended_) return;
    suspended_ = false;
    if (full_screen_) {
        set_raw(true);
        terminal_restore::enter_full_screen();
        terminal_restore::note_resized();  // the size may have changed meanwhile
        renderer_.invalidate();
        // Drawn at the next present or key wait: the program usually puts its
        // own screen back first.
        held_ = true;
    }
}

bool HostTerminal::clear_status_line() {
    if (closed_ || suspended_ || full_screen_) return false;
    if (std::all_of(line_shown_.begin(), line_shown_.end(), [](const Cell& c) { return c.ch == U' '; })) return false;
    write_out("\r" + caps_.el);
    line_shown_.assign(line_shown_.size(), Cell());
    return true;
}

void HostTerminal::close() {
    if (closed_) return;
    busy(false);
    // A status line held back is dropped, not drawn: by now the user's screen
    // may have moved on (a closing message).
    if (full_screen_ && !suspended_) leave_full_screen();
    full_screen_ = false;
    set_raw(false);
    closed_ = true;
    terminal_restore::disarm();
    if (g_terminal == this) g_terminal = nullptr;
}

}  // namespace kav
