// Key codes, answer keys, the multitasker idle call and the one-line editor.
#include "screen/keyboard.h"

#include <cctype>
#include <cstring>

#include "screen/screen.h"
#include "screen/strings.h"

namespace kav {

KeyCode key_read(Screen& s) {
    screen_present(s);  // the user is about to look at the screen
    const KeyStroke k = s.keyboard().read_key();
    // Ctrl+Enter comes as a line feed with the Enter key's scan code.
    if (k.ascii == 0x0A && k.scan == 0x1C) return KEY_CTRL_ENTER;
    if (k.ascii != 0) return k.ascii;
    return 256 + k.scan;
}

KeyCode key_read_input(Screen& s, char32_t& character, MouseReport& mouse) {
    screen_present(s);
    character = 0;
    const KeyStroke k = s.keyboard().read_input(character, mouse);
    if (mouse.kind != MouseReport::Kind::None) return KEY_MOUSE;
    if (k.ascii == 0x0A && k.scan == 0x1C) return KEY_CTRL_ENTER;
    if (k.ascii != 0) return k.ascii;
    return 256 + k.scan;
}

void key_read_raw(Screen& s, char* ascii, char* scan) {
    screen_present(s);
    const KeyStroke k = s.keyboard().read_key();
    if (ascii) *ascii = static_cast<char>(k.ascii);
    if (scan) *scan = static_cast<char>(k.scan);
}

void key_wait_for(Screen& s, char* answer, const char* allowed) {
    screen_present(s);
    // An answer counts only when typed after the question was shown (where
    // the keyboard can tell; the PC's queue keeps keys typed ahead).
    s.keyboard().discard_input();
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

// A typed key and the character it puts into a field (0 for an editing or
// ending key).
struct FieldKey {
    KeyCode key;
    char32_t character;
};

// What a key that is no editing key does to a field.
enum class OtherKey { end, ignore, clear };

// The field editor behind line_edit and line_edit_text: `buffer` holds
// `length` characters of type Ch (blank = ' ') and one more place. `read`
// gives the next key, `show(offset)` draws the field from that index, and
// `other` says what a key that is no editing key does.
template <class Ch, class Read, class Show, class Other>
KeyCode edit_field(Screen& s, int row, int column, Ch* buffer, int length, int width, bool replace_first,
                   bool keep_full, Read read, Show show, Other other) {
    int p = 0;            // cursor index
    bool past = false;    // moved beyond the last character
    int offset = 0;       // first visible index
    bool insert = false;
    bool first = replace_first;
    const Ch blank = static_cast<Ch>(' ');
    auto fill = [&](int from) {
        for (int i = from; i < length; ++i) buffer[i] = blank;
    };
    auto right = [&] {
        if (p + 1 >= length) {
            p = length - 1;
            past = true;
        } else {
            ++p;
        }
    };
    show(offset);

    KeyCode key = 0;
    for (;;) {
        cursor_shape(s, insert ? 9 : 1);
        const FieldKey typed = read();
        key = typed.key;
        const bool character = typed.character != 0;
        if (first) {
            first = false;
            // Typing replaces the old contents; an editing key keeps them.
            if (character) {
                fill(0);
                show(offset);
            }
        }

        if (character && past && keep_full) {
            // A full line keeps its characters: the one typed beyond is dropped.
        } else if (character) {
            if (insert && !past) {
                for (int i = length - 1; i > p; --i) buffer[i] = buffer[i - 1];
            }
            buffer[p] = static_cast<Ch>(typed.character);
            right();
        } else if (key == KEY_RIGHT) {
            right();
        } else if (key == KEY_LEFT) {
            past = false;
            if (p > 0) --p;
        } else if (key == KEY_BACKSPACE) {
            if (past) {
                buffer[p] = blank;
                past = false;
            } else if (p > 0) {
                buffer[--p] = blank;
            } else {
                buffer[0] = blank;
            }
        } else if (key == KEY_DEL) {
            if (past) {
                buffer[p] = blank;
            } else {
                for (int i = p; i + 1 < length; ++i) buffer[i] = buffer[i + 1];
                buffer[length - 1] = blank;
            }
        } else if (key == KEY_CTRL_END) {
            fill(p);
        } else if (key == KEY_HOME) {
            p = 0;
            offset = 0;
            past = false;
        } else if (key == KEY_END) {
            int last = length - 1;
            while (last >= 0 && buffer[last] == blank) --last;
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
            const OtherKey action = other(key);
            if (action == OtherKey::end) break;
            if (action == OtherKey::clear) {
                fill(0);
                p = offset = 0;
                past = false;
            }
        }

        // Keep the cursor inside the visible part of the field.
        if (p - offset > width - 1) offset = p - width + 1;
        if (p - offset < 0) offset = p;
        if (offset > length - width) offset = length - width;
        if (offset < 0) offset = 0;
        show(offset);
        cursor_set(s, row, column + (p - offset));
    }
    return key;
}

}  // namespace

KeyCode line_edit(Screen& s, int row, int column, char* buffer, int length, int attr, int width) {
    if (buffer == nullptr || length < 1) return key_read(s);
    if (width > length) width = length;  // never show more than the field holds
    if (width < 1) width = 1;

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

    const KeyCode key = edit_field(
        s, row, column, buffer, length, width, true, false,
        [&] {
            const KeyCode k = key_read(s);
            return FieldKey{k, printable(k) ? static_cast<char32_t>(k) : 0};
        },
        [&](int offset) { screen_put_string_n(s, row, column, attr, buffer + offset, width); },
        [](KeyCode) { return OtherKey::end; });

    string_trim_right(buffer);
    if (was_hidden) cursor_hide(s);
    return key;
}

namespace {

// The cell byte that shows a typed character: the display's choice, else the
// PC's own characters (ASCII) with '?' for the rest.
uint8_t glyph(Screen& s, char32_t character) {
    if (Display* d = s.display()) return d->glyph(character);
    return character >= 0x20 && character < 0x7F ? static_cast<uint8_t>(character) : '?';
}

}  // namespace

std::u32string line_edit_text(Screen& s, int row, int column, const std::u32string& text, int length, int attr,
                              int width, KeyCode& ended) {
    ended = 0;
    if (length < 1) return text;
    if (width > length) width = length;
    if (width < 1) width = 1;

    cursor_set(s, row, column);
    const int was_hidden = cursor_get(s, nullptr, nullptr);
    cursor_shape(s, 1);
    screen_set_attr_run(s, row, column, attr, width);

    std::u32string buffer(static_cast<std::size_t>(length) + 1, U' ');
    for (std::size_t i = 0; i < text.size() && i < static_cast<std::size_t>(length); ++i)
        buffer[i] = text[i] >= 0x20 && text[i] != 0x7F ? text[i] : U' ';
    std::string cells(static_cast<std::size_t>(width), ' ');

    ended = edit_field(
        s, row, column, buffer.data(), length, width, false, true,
        [&] {
            screen_present(s);
            char32_t ch = 0;
            const KeyStroke k = s.keyboard().read_key_text(ch);
            KeyCode code = k.ascii == 0x0A && k.scan == 0x1C ? KEY_CTRL_ENTER : k.ascii ? k.ascii : 256 + k.scan;
            return FieldKey{code, ch >= 0x20 && ch != 0x7F ? ch : 0};
        },
        [&](int offset) {
            for (int i = 0; i < width; ++i) cells[static_cast<std::size_t>(i)] = static_cast<char>(glyph(s, buffer[static_cast<std::size_t>(offset + i)]));
            screen_put_string_n(s, row, column, attr, cells.data(), width);
        },
        [](KeyCode k) {
            if (k == KEY_ENTER || k == KEY_CTRL_ENTER) return OtherKey::end;
            return k == KEY_ESC ? OtherKey::clear : OtherKey::ignore;
        });

    buffer.resize(static_cast<std::size_t>(length));
    while (!buffer.empty() && buffer.back() == U' ') buffer.pop_back();
    if (was_hidden) cursor_hide(s);
    return buffer;
}

}  // namespace kav
