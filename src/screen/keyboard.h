// Key codes, answer keys, the multitasker idle call and the one-line editor.
#pragma once

#include <cstdint>
#include <string>

#include "screen/video_state.h"

namespace kav {

// The character code, or 256 + scan code for keys without one; Ctrl+Enter 266.
using KeyCode = int;

enum : KeyCode {
    KEY_BACKSPACE = 8, KEY_TAB = 9, KEY_ENTER = 13, KEY_ESC = 27,
    KEY_CTRL_ENTER = 266, KEY_ALT_Q = 272, KEY_ALT_T = 276, KEY_ALT_I = 279,
    KEY_ALT_S = 287, KEY_ALT_X = 301, KEY_F1 = 315, KEY_F9 = 323,
    KEY_HOME = 327, KEY_UP = 328, KEY_PGUP = 329, KEY_LEFT = 331, KEY_RIGHT = 333,
    KEY_END = 335, KEY_DOWN = 336, KEY_PGDN = 337, KEY_INS = 338, KEY_DEL = 339,
    KEY_CTRL_LEFT = 371, KEY_CTRL_RIGHT = 372, KEY_CTRL_END = 373, KEY_CTRL_HOME = 375,
    // No key: the display changed size (a terminal resized by the user).
    KEY_RESIZE = 256 + 0xFE,
    // No key: a mouse report (where the keyboard gives them).
    KEY_MOUSE = 256 + 0xFD,
};

KeyCode key_read(Screen& s);
// A key as key_read gives it, with the character typed (0 for none), or
// KEY_MOUSE and what the mouse did.
KeyCode key_read_input(Screen& s, char32_t& character, MouseReport& mouse);
void key_read_raw(Screen& s, char* ascii, char* scan);
// Waits for a key whose character, upper-cased, is in allowed; stores it upper-cased.
void key_wait_for(Screen& s, char* answer, const char* allowed);
bool key_waiting(Screen& s);
void multitasker_idle(Screen& s);
KeyCode line_edit(Screen& s, int row, int column, char* buffer, int length, int attr, int width);
// A line of typed text, edited with line_edit's keys in a field of `length`
// characters shown `width` wide from (row, column), each character drawn as
// the cell byte the video gives for it. Starts from `text` with the cursor on its first
// character; typing does not replace it, and a character typed when the
// field is full is dropped. Enter or Ctrl+Enter ends the editing
// (the key is stored in `ended`), Esc empties the line, other keys do nothing.
// Returns the line without trailing blanks.
std::u32string line_edit_text(Screen& s, int row, int column, const std::u32string& text, int length, int attr,
                              int width, KeyCode& ended);

}  // namespace kav
