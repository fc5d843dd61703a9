// The phonetic ("fuzzy") code of a name: at most four characters that stand for
// how the name sounds, so that WERK finds WORK.
#pragma once

#include <string>
#include <string_view>

namespace kav {

enum : int {
    PHONETIC_COMPARE = 0,  // compare the name's code with the key
    PHONETIC_BUILD = 1,    // store the name's code in the key
};

// Build mode: writes the code of name into key and returns 0; returns -1 and
// leaves key alone when name has no letters. Compare mode: 0 when the code of
// name equals key, -1 when it differs or name has no letters; key unchanged.
// The letters are A-Z in either case; with `text` the name is UTF-8 and an
// accented Latin letter counts as its base letter (é as E, ß as SS).
int phonetic_key(std::string_view name, std::string& key, int mode, bool text = false);

// Compare mode on a key that is only read (safe to call from several threads).
int phonetic_compare(std::string_view name, std::string_view key, bool text = false);

// The code of name (empty also when name has no letters).
std::string phonetic_code(std::string_view name, bool text = false);

}  // namespace kav
