// What the program asks of the terminal's driver: its input modes, its size,
// and whether the locale's text is UTF-8.
#pragma once

#include <termios.h>

namespace kav {

// The program's input modes from the user's: keys one by one, unechoed and
// untranslated (Enter is CR, Ctrl+J is LF); Ctrl+C and Ctrl+Z keep their
// meaning; output processing stays as it is.
termios raw_input_mode(const termios& saved);

// The terminal's rows and columns; LINES and COLUMNS (else 24 x 80) where the
// driver does not know them.
void terminal_size(int fd, int& rows, int& cols);

// The locale (LC_ALL, LC_CTYPE, LANG, the first one set) names UTF-8.
bool locale_is_utf8();

}  // namespace kav
