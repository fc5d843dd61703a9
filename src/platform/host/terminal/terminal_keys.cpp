// Key input on the host terminal: bytes read from the terminal, decoded into
// PC keystrokes, a lone Esc told from the start of a sequence by a short wait.
// A key wait also draws what a resize or a continue after a stop calls for.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

#include "platform/host/terminal/terminal.h"
#include "platform/host/terminal/terminal_restore.h"

namespace kav {

namespace {

constexpr uint64_t escape_wait_ms = 60;  // a lone Esc after this long
constexpr int idle_wait_ms = 20;         // one give_up_time_slice

}  // namespace

void HostTerminal::read_input(int timeout_ms) {
    struct pollfd p = {fd_, POLLIN, 0};
    int n = ::poll(&p, 1, timeout_ms);
    if (n <= 0) return;
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
        char buffer[256];
        ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got > 0) {
            decoder_.feed(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            terminal_restore::end_on_lost_terminal();
        }
    }
}

// While the terminal is too small for the screen the user sees a message, not
// the list or its dialogs: only the keys that leave act then.
void HostTerminal::drop_unseen() {
    if (!full_screen_ || !too_small()) return;
    std::erase_if(ready_, [](const ReadyKey& k) {
        const KeyStroke s = k.stroke;
        const bool leaving = (s.ascii == 0x1B && s.scan == 0x01) || (s.ascii == 0 && (s.scan == 0x10 || s.scan == 0x2D));
        return !leaving;
    });
}

void HostTerminal::report_mouse(bool on) {
    mouse_ = on;
    decoder_.report_mouse(on);
}

// Two presses on one cell within this time are a double press.
constexpr uint64_t double_press_ms = 400;

bool HostTerminal::resolve_keys() {
    KeyStroke k;
    char32_t ch = 0;
    MouseReport mouse;
    auto take = [&] {
        while (decoder_.next(k, ch, mouse)) {
            if (mouse.kind == MouseReport::Kind::Press) {
                const uint64_t t = now();
                const bool again = last_press_.kind != MouseReport::Kind::None && last_press_.row == mouse.row &&
                                   last_press_.column == mouse.column && t - last_press_at_ <= double_press_ms;
                last_press_ = again ? MouseReport{} : mouse;  // a third press starts anew
                last_press_at_ = t;
                if (again) mouse.kind = MouseReport::Kind::DoublePress;
            }
            ready_.push_back({k, ch, mouse});
        }
    };
    take();
    if (decoder_.incomplete()) {
        uint64_t t = now();
        if (partial_since_ == 0) {
            partial_since_ = t ? t : 1;
        } else if (t - partial_since_ >= escape_wait_ms) {
            decoder_.expire();
            take();
            partial_since_ = 0;
        }
    } else {
        partial_since_ = 0;
    }
    drop_unseen();
    return !ready_.empty();
}

// Readers of keystrokes alone never see a character the PC keyboard lacks.
// Mouse reports wait for read_input.
bool HostTerminal::drop_textless() {
    while (!ready_.empty() && ready_.front().stroke.ascii == 0 && ready_.front().stroke.scan == 0 &&
           ready_.front().mouse.kind == MouseReport::Kind::None)
        ready_.pop_front();
    return !ready_.empty();
}

bool HostTerminal::key_waiting() {
    if (closed_) return false;
    flush();
    if (drop_textless()) return true;
    bool was_raw = raw_;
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
    MouseReport mouse;
    KeyStroke k;
    do {
        k = read_input(character, mouse);
    } while (mouse.kind != MouseReport::Kind::None && !closed_);
    return k;
}

KeyStroke HostTerminal::read_input(char32_t& character, MouseReport& mouse) {
    character = 0;
    mouse = MouseReport{};
    if (closed_) return {0x1B, 0x01};
    flush();
    bool was_raw = raw_;
    set_raw(true);
    while (!resolve_keys()) {
        int wait = 250;  // wake now and then for a resize
        if (decoder_.incomplete()) wait = static_cast<int>(escape_wait_ms);
        read_input(wait);
        if (terminal_restore::redraw_wanted() || held_) send_pending(true);
    }
    if (!was_raw && !full_screen_) set_raw(false);
    const ReadyKey k = ready_.front();
    ready_.pop_front();
    character = k.character;
    mouse = k.mouse;
    return k.stroke;
}

void HostTerminal::forget_input() {
    ::tcflush(fd_, TCIFLUSH);
    decoder_.clear();
    ready_.clear();
    partial_since_ = 0;
}

void HostTerminal::discard_input() {
    if (closed_) return;
    // What was drawn is sent first: only keys typed before it was on the
    // terminal are forgotten.
    flush();
    forget_input();
}

void HostTerminal::busy(bool on) {
    if (closed_ || on == watcher_.joinable()) return;
    if (on) {
        int wake[2];
        if (::pipe2(wake, O_CLOEXEC) != 0) return;
        set_raw(true);  // nothing typed is echoed over the status line
        watcher_wake_ = wake[1];
        watcher_ = std::thread([this, fd = wake[0]] {
            watch_input(fd);
            ::close(fd);
        });
        return;
    }
    const char end = 0;
    (void)!::write(watcher_wake_, &end, 1);
    watcher_.join();
    ::close(watcher_wake_);
    watcher_wake_ = -1;
    forget_input();
    if (!full_screen_) set_raw(false);
}

// The watcher's loop: bytes typed are read and dropped; a read that ends in an
// Esc with nothing after it for the Esc wait is the Esc key, which interrupts.
void HostTerminal::watch_input(int wake_fd) {
    for (;;) {
        struct pollfd p[2] = {{fd_, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (p[1].revents != 0) return;
        if (p[0].revents == 0) continue;
        char buffer[256];
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return;  // the terminal is gone: the program's next read says so
        if (buffer[got - 1] != 0x1B) continue;
        // Nothing more came within the wait, or the work ended first: the Esc
        // was typed during the work and stands alone.
        struct pollfd more[2] = {{fd_, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        const int ready = ::poll(more, 2, static_cast<int>(escape_wait_ms));
        if (ready == 0 || (ready > 0 && !(more[0].revents & POLLIN))) terminal_restore::interrupt();
    }
}

void HostTerminal::give_up_time_slice() {
    if (closed_) return;
    flush();
    if (terminal_restore::redraw_wanted()) send_pending(true);
    struct pollfd p = {fd_, POLLIN, 0};
    ::poll(&p, 1, idle_wait_ms);
}

}  // namespace kav
