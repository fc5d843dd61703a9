// Room: the terminal (src/platform/host/terminal/). It owns everything between
// kav and the user's terminal: the display of cells and its damage-tracked
// rendering (terminal_render.h), the terminal's modes (terminal_modes.h), the
// restore of the user's screen on exit, signals and hang-up
// (terminal_restore.h), the decoding of key bytes into PC keystrokes
// (key_decoder.h: where a key byte becomes a key) and the code page table of the
// program's own texts (cp437.h). Other rooms use only this header; it calls
// nothing of the other rooms, only the platform's interfaces and the C library.
//
// The host's text screen and keyboard: a display of cells the size of the
// terminal, and terminal input decoded into PC keystrokes.
//
// Two phases. Until the program draws outside the cursor's row the terminal is
// left as the user had it: messages go to it as lines, and a one-line status
// (the search progress) is drawn in place on the cursor's line. The first drawing
// beyond that row takes the whole terminal: alternate screen, raw input, keypad
// mode; close() (also run at exit, on a fatal signal and on hang-up) gives the
// user's screen back.
//
// Drawing is sent by present(): only cells that differ from what the terminal
// shows, at most about 30 times a second; a present() that comes too soon is
// kept and sent by the next present(), by flush() or before any key wait. So a
// loop that draws without waiting for keys (the search) simply calls present()
// after each drawing.
//
// The parts live in their own files: the display and its phases here
// (terminal.cpp), key input (terminal_keys.cpp, decoded by key_decoder.h),
// the damage-tracked writer (terminal_render.h), input modes and size
// (terminal_modes.h) and the signal-safe restore (terminal_restore.h).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/terminal/key_decoder.h"
#include "platform/host/terminal/terminal_render.h"
#include "platform/platform.h"

namespace kav {

class HostTerminal final : public Display, public Keyboard {
public:
    // The smallest terminal the list works in: its narrow layout keeps the date
    // and a path field of 26 columns, and eight list rows. (The dialogs ask
    // for 80 x 24 when they are opened.)
    static constexpr int min_columns = 40;
    static constexpr int min_rows = 10;

    // Opens the controlling terminal (/dev/tty, never standard input). Null with
    // `error` set to a message for the user when there is no terminal, its type
    // is unknown, or it is smaller than 40 x 10; nothing is drawn then.
    static std::unique_ptr<HostTerminal> open(std::string& error);
    // The same on a terminal descriptor the caller opened (and keeps owning).
    static std::unique_ptr<HostTerminal> open(int tty_fd, std::string& error);

    ~HostTerminal() override;
    HostTerminal(const HostTerminal&) = delete;
    HostTerminal& operator=(const HostTerminal&) = delete;

    // Sends what present() may still hold back.
    void flush();
    // Gives the terminal to a child program (normal screen, cooked input) and
    // takes it back afterwards, redrawing every cell.
    void suspend();
    void resume();
    // Restores the user's terminal. Idempotent; also run at exit.
    void close();
    // A message is about to be written on the user's screen: a status line
    // shown there is cleared, so the message takes its place instead of
    // leaving the line's end showing behind it. True when there was one.
    bool clear_status_line();
    // Tests: the millisecond clock behind present()'s rate and the Esc wait.
    void set_clock(std::function<uint64_t()> now_ms) { now_ms_ = std::move(now_ms); }
    bool full_screen() const { return full_screen_; }

    // Display
    int rows() override { return grid_.rows(); }
    int columns() override { return grid_.columns(); }
    int max_rows() override { return term_rows_; }
    void set_rows(int rows) override;
    void put_cells(int row, int column, const Cell* cells, int n) override;
    int read_cells(int row, int column, Cell* cells, int n) override;
    void scroll(bool up, int top, int left, int bottom, int right, int lines, const Cell& blank) override;
    DisplayCursor cursor() override { return cursor_; }
    void set_cursor(int row, int column) override;
    void set_cursor_shape(CursorShape shape) override { cursor_.shape = shape; }
    void set_blink(bool on) override { blink_ = on; }
    void present() override;
    bool fit_display() override;
    void line_input(bool typing) override;
    uint8_t glyph(char32_t character) override;
    bool shows_unicode() override { return caps_.utf8; }

    // Keyboard
    bool key_waiting() override;
    KeyStroke read_key() override;
    KeyStroke read_key_text(char32_t& character) override;
    KeyStroke read_input(char32_t& character, MouseReport& mouse) override;
    // Reports the mouse (press, double press, wheel) while the terminal is
    // the program's; asked before the first drawing.
    void report_mouse(bool on);
    void give_up_time_slice() override;
    void discard_input() override;
    // While busy the terminal echoes nothing, drops what is typed, and a lone
    // Esc ends the program as Ctrl+C does.
    void busy(bool on) override;

private:
    HostTerminal(int fd, bool owns_fd, TermCaps caps, int term_rows, int term_cols);
    uint64_t now() const;
    void send_pending(bool force);
    void enter_full_screen();
    void leave_full_screen();
    void write_out(const std::string& bytes);
    void set_raw(bool raw);
    void check_resize();
    void read_input(int timeout_ms);
    bool resolve_keys();
    bool drop_textless();
    void drop_unseen();
    void forget_input();
    void watch_input(int wake_fd);
    void set_size(int rows, int cols);
    bool too_small() const { return term_rows_ < min_rows || term_cols_ < min_columns; }
    bool drawn_beyond_cursor_row() const;

    int fd_;
    bool owns_fd_;
    TermCaps caps_;
    int term_rows_, term_cols_;
    CellGrid grid_;                  // what the terminal is to show
    int wanted_rows_ = 0;            // rows the program asked for; 0: the terminal's
    bool size_pending_ = false;      // the terminal's size differs from the grid's
    bool small_shown_ = false;       // the notice of a too small terminal is up
    TerminalRenderer renderer_;
    DisplayCursor cursor_;
    bool blink_ = true;
    bool full_screen_ = false;
    bool suspended_ = false;
    bool closed_ = false;
    bool raw_ = false;
    bool inline_drawn_ = false;      // a status line was drawn on the user's screen
    bool held_ = false;              // a present() was held back by the rate limit
    uint64_t last_sent_ = 0;
    bool ever_sent_ = false;
    uint64_t partial_since_ = 0;     // when an incomplete key sequence began
    KeyDecoder decoder_;
    struct ReadyKey {
        KeyStroke stroke;
        char32_t character;          // the typed character, 0 for none
        MouseReport mouse{};         // a mouse report instead of a key
    };
    bool mouse_ = false;             // the mouse is reported
    MouseReport last_press_{};       // the last press, for telling a double one
    uint64_t last_press_at_ = 0;
    std::deque<ReadyKey> ready_;     // decoded keys not yet read
    bool line_input_ = false;        // a line is typed on the user's screen
    int line_cursor_ = -1;           // where its cursor was last put
    std::vector<Cell> line_shown_;   // the status line as drawn on the user's screen
    std::function<uint64_t()> now_ms_;
    std::thread watcher_;            // reads and drops keys while busy
    int watcher_wake_ = -1;          // written to end the watcher
};

}  // namespace kav
