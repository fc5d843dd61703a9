// Key codes, answer keys, the multitasker idle call and the one-line editor.
#include "screen/keyboard.h"

#include <cctype>
#include <cstring>

#include "screen/screen.h"
#include "screen/strings.h"

namespace kav {

KeyCode key_read(Screen& s) {
    s.video().present();  // the user is about to look at the screen
    const KeyStroke k = s.keyboard().read_key();
    // Ctrl+Enter comes as a line feed with the Enter key's scan code.
    if (k.ascii == 0x0A && k.scan == 0x1C) return KEY_CTRL_ENTER;
    if (k.ascii != 0) return k.ascii;
    return 256 + k.scan;
}

void key_read_raw(Screen& s, char* ascii, char* scan) {
    s.video().present();
    const KeyStroke k = s.keyboard().read_key();
    if (ascii) *ascii = static_cast<char>(k.ascii);
    if (scan) *scan = static_cast<char>(k.scan);
}

void key_wait_for(Screen& s, char* answer, const char* allowed) {
    s.video().present();
    for (;;) {
        const KeyStroke k = s.keyboard().read_key();
        if (k.ascii == 0) continue;  // keys without a character never answer
        const int wanted = std::toupper(k.ascii);
        for (const char* a = allowed; a != nullptr && *a != '\0'; ++a) {
            if (std::toupper(static_cast<unsigned char>(*a)) == wanted) {
                if (answer) *answer = static_cast<char>(wanted);
                return;
            }
        }
    }
}

bool key_waiting(Screen& s) { return s.keyboard().key_waiting(); }

void multitasker_idle(Screen& s) {
    if (s.state.multitasker_present) s.keyboard().give_up_time_slice();
}

namespace {

bool printable(int c) { return c >= 0x20 && c <= 0x7E; }

}  // namespace

KeyCode line_edit(Screen& s, int row, int column, char* buffer, int length, int attr, int width) {
    if (buffer == nullptr || length < 1) return key_read(s);
    if (width > length) width = length;  // never show more than the field holds
    if (width < 1) width = 1;

    int p = 0;            // cursor index
    bool past = false;    // moved beyond the last character
    int offset = 0;       // first visible index
    bool insert = false;
    bool first = true;

    cursor_set(s, row, column);
    const int was_hidden = cursor_get(s, nullptr, nullptr);
    cursor_shape(s, 1);
    screen_set_attr_run(s, row, column, attr, width);

    // Everything from the first NUL on and every unprintable character becomes a
    // space, so the field is exactly `length` printable characters.
    bool ended = false;
    for (int i = 0; i < length; ++i) {
        if (buffer[i] == '\0') ended = true;
        if (ended || !printable(static_cast<unsigned char>(buffer[i]))) buffer[i] = ' ';
    }
    buffer[length] = '\0';

    auto show = [&] { screen_put_string_n(s, row, column, attr, buffer + offset, width); };
    auto right = [&] {
        if (p + 1 >= length) {
            p = length - 1;
            past = true;
        } else {
            ++p;
        }
    };
    show();

    KeyCode key = 0;
    for (;;) {
        cursor_shape(s, insert ? 9 : 1);
        key = key_read(s);
        if (first) {
            first = false;
            // Typing replaces the old contents; an editing key keeps them.
            if (printable(key)) {
                std::memset(buffer, ' ', length);
                show();
            }
        }

        if (printable(key)) {
            if (insert && !past) {
                std::memmove(buffer + p + 1, buffer + p, length - 1 - p);
            }
            buffer[p] = static_cast<char>(key);
            right();
        } else if (key == KEY_RIGHT) {
            right();
        } else if (key == KEY_LEFT) {
            past = false;
            if (p > 0) --p;
        } else if (key == KEY_BACKSPACE) {
            if (past) {
                buffer[p] = ' ';
                past = false;
            } else if (p > 0) {
                buffer[--p] = ' ';
            } else {
                buffer[0] = ' ';
            }
        } else if (key == KEY_DEL) {
            if (past) {
                buffer[p] = ' ';
            } else {
                std::memmove(buffer + p, buffer + p + 1, length - 1 - p);
                buffer[length - 1] = ' ';
            }
        } else if (key == KEY_CTRL_END) {
            std::memset(buffer + p, ' ', length - p);
        } else if (key == KEY_HOME) {
            p = 0;
            offset = 0;
            past = false;
        } else if (key == KEY_END) {
            int last = length - 1;
            while (last >= 0 && buffer[last] == ' ') --last;
            p = last + 1;
            offset = p + 1 <= width ? 0 : p - width + 1;
            past = false;  // the cursor now stands after the text, not beyond the field
            if (p >= length) {
                p = length - 1;
                past = true;
                offset = length - width;
            }
        } else if (key == KEY_INS) {
            insert = !insert;
        } else {
            break;
        }

        // Keep the cursor inside the visible part of the field.
        if (p - offset > width - 1) offset = p - width + 1;
        if (p - offset < 0) offset = p;
        if (offset > length - width) offset = length - width;
        if (offset < 0) offset = 0;
        show();
        cursor_set(s, row, column + (p - offset));
    }

    string_trim_right(buffer);
    if (was_hidden) cursor_hide(s);
    return key;
}

}  // namespace kav
