// Code page 437, the PC's character set, as Unicode: what a cell's character
// byte looks like on a terminal, and which byte a typed character stands for.
#pragma once

#include <cstdint>
#include <string>

namespace kav {

// The Unicode code point shown for a cell byte. Every byte has a visible
// character (the control range shows the PC's symbols); 0 shows as a blank.
char32_t cp437_to_unicode(uint8_t byte);

// The cell byte for a typed code point, or -1 when code page 437 has none.
int unicode_to_cp437(char32_t code_point);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t code_point);

// A plain-ASCII stand-in for a cell byte, for terminals without UTF-8: frames
// become + - |, shades and blocks #, other symbols their nearest letter or '?'.
char cp437_to_ascii(uint8_t byte);

}  // namespace kav
