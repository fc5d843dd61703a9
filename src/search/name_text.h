// Names as text: on the host a name is UTF-8, and names are compared by their
// characters, without case (full case folding: ß is ss, so straße and STRASSE
// are one name, and "?" stands for one character of the folded name) and without regard to composed or decomposed spelling (NFC). A byte
// that is not part of a valid UTF-8 sequence counts as one character that equals
// only the same byte. The Unicode work is the library's (utf8proc); callers keep
// names without a byte of 80h or above off these functions where they can.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kav {

// True when no byte of `text` is 80h or above. Every name passes here, so it
// looks at eight bytes at a time.
inline bool is_ascii(std::string_view text) {
    const char* p = text.data();
    std::size_t n = text.size();
    uint64_t seen = 0;
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        seen |= word;
    }
    for (; n > 0; ++p, --n) seen |= static_cast<unsigned char>(*p);
    return (seen & 0x8080808080808080ull) == 0;
}

// The value of a byte that is not part of a valid UTF-8 sequence: above every
// Unicode character, so it equals only itself.
constexpr char32_t stray_byte(unsigned char byte) { return 0x110000 + byte; }

// The characters of `name` in comparable form: NFC, each character fully
// case-folded (ASCII letters to lower case, ß to ss), stray bytes as stray_byte(). Replaces
// what `out` held.
void fold_name(std::string_view name, std::u32string& out);

// The characters of `text` without case or accents, for looking a typed word
// up in a path: decomposed, marks dropped, fully case-folded (é is e, ß is ss),
// stray bytes as stray_byte(). Replaces what `out` held.
void fold_bare(std::string_view text, std::u32string& out);

// Appends one character to UTF-8 text (a character typed into a line).
void append_character(std::string& text, char32_t character);

// The name as the phonetic code reads it: each Latin letter with its accents
// taken off (é is e, ß is ss), every other character that is not ASCII left out.
std::string base_letters(std::string_view name);

// The text by which a path (names joined by `separator`) is ordered: an ASCII
// name stands for itself; any other name by its letters without accents and
// case, then the separator and a byte of FFh, then its folded NFC spelling.
// So café sorts next to cafe (after cafe and everything below it), cafe and
// CAFE and a decomposed café differ by nothing, and an ASCII path is its own key.
std::string path_sort_key(std::string_view path, char separator);

}  // namespace kav
