// Giving the user's terminal back when the program cannot do it in order: on a
// fatal signal, on a stop (Ctrl+Z; the terminal is taken again on continuing),
// on a hang-up and when the terminal is gone. The handlers reach their state
// without locks and call only write() and tcsetattr(). The same state switches
// the input modes and the screens in normal running, so the two never disagree.
#pragma once

#include <termios.h>

#include <cstddef>
#include <string>

namespace kav::terminal_restore {

// The terminal on `fd`: the user's settings and the program's raw ones.
// Installs the handlers (once); nothing is changed on the terminal yet.
void arm(int fd, const termios& saved, const termios& raw);
// The terminal is closed: the handlers leave it alone.
void disarm();

// The bytes that take the full screen and give the user's screen back.
void set_screen_sequences(const std::string& enter, const std::string& leave);
// Raw or the user's input modes.
void set_raw(bool raw);
// Sends the stored sequences and records which screen is up.
void enter_full_screen();
void leave_full_screen();

// A resize (SIGWINCH) or a continue after a stop is waiting to be drawn.
bool redraw_wanted();
// Each taken once.
bool take_resized();
bool take_continued();
// The size is to be read again (it may have changed while the terminal was away).
void note_resized();

// What clears the status line drawn on the user's screen, written when the
// program ends there by a signal ("" when no line is drawn).
void set_line_clear(const std::string& clear);

// The user interrupted (Esc while busy): the program ends as on Ctrl+C.
[[noreturn]] void interrupt();

// Writes all of `data`, waiting out a full terminal; async-signal-safe.
void write_all(int fd, const char* data, std::size_t n);

// The terminal is gone (its reads end or fail): the program ends as on a
// hang-up, even when hang-ups are ignored.
[[noreturn]] void end_on_lost_terminal();

}  // namespace kav::terminal_restore
