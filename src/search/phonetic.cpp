/*
 * Turns a name into a sound code of at most four characters, then returns, compares or stores that
 * code. code_of gathers the name's ASCII letters in upper case, applies the rules for a few
 * initial letter pairs, and then codes each letter by its neighbours until four characters are
 * written. The text overload first reduces a UTF-8 name that is not pure ASCII to its base
 * letters. The three public functions all go through it, and only phonetic_key's build mode writes
 * the caller's key.
 */
#include "search/phonetic.h"

#include <cstring>

#include "search/name_text.h"

namespace kav {

namespace {

// Only the first 29 letters are gathered; any letters after them play no part in the code.
constexpr int max_letters = 29;
constexpr std::size_t code_length = 4;

// The c != 0 test is needed because strchr finds the set's terminator when asked for '\0'. Without
// it, the 0 of an empty position would count as a member of every set.
bool is_vowel(char c) { return c != 0 && std::strchr("AEIOU", c) != nullptr; }
bool is_front_vowel(char c) { return c != 0 && std::strchr("EIY", c) != nullptr; }
bool is_one_of(char c, const char* set) { return c != 0 && std::strchr(set, c) != nullptr; }

// The letters of a name, upper case; a position holding no letter (before the
// first, after the last, or an initial letter dropped by the exceptions) is 0.
struct Word {
    char letters[max_letters] = {};
    int count = 0;
    char at(int i) const { return i >= 0 && i < count ? letters[i] : 0; }
};

// Returns false when the name has no letters.
bool code_of(std::string_view name, std::string& code) {
    Word w;
    for (char c : name) {
        if (w.count == max_letters) break;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c >= 'A' && c <= 'Z') w.letters[w.count++] = c;
    }
    if (w.count == 0) return false;
    code.clear();

    // A silent first letter of AE, GN, KN, PN or WR is blanked to 0 and coding starts at the
    // second letter. The blank also means later looks back see no letter there, so KNIGHT gives
    // NT.
    int first = 0;
    const char a = w.at(0), b = w.at(1);
    if ((a == 'A' && b == 'E') || (a == 'G' && b == 'N') || (a == 'K' && b == 'N') ||
        (a == 'P' && b == 'N') || (a == 'W' && b == 'R')) {
        w.letters[0] = 0;
        first = 1;
    } else if (a == 'W' && b == 'H') {
        // An initial WH sounds as W; the rest is coded from the letter after the H.
        code.push_back('W');
        w.letters[1] = 0;
        first = 2;
    } else if (a == 'X') {
        w.letters[0] = 'S';
    }

    auto add = [&code](char c) {
        if (code.size() < code_length) code.push_back(c);
    };
    for (int i = first; i < w.count && code.size() < code_length; ++i) {
        const char L = w.at(i), P = w.at(i - 1), N1 = w.at(i + 1), N2 = w.at(i + 2), N3 = w.at(i + 3);
        // A vowel is written only as the first coded letter. After an initial WH the code already
        // holds W, so the vowel after it is skipped: WHITE gives WT.
        const bool is_first = i == first && code.empty();
        const bool is_last = i == w.count - 1;
        // A letter repeating the one before it adds nothing, except C. In ACCENT the second C is
        // still coded, as S before E, giving AKSN.
        if (L == P && L != 'C') continue;
        if (is_one_of(L, "FJLMNR") || (is_vowel(L) && is_first)) {
            add(L);
            continue;
        }
        switch (L) {
        case 'B':
            if (!(is_last && P == 'M')) add('B');
            break;
        case 'C':
            if (P == 'S' && is_front_vowel(N1)) break;
            if (N1 == 'I' && N2 == 'A') add('X');
            else if (is_front_vowel(N1)) add('S');
            else if (N1 == 'H') add(((is_first && !is_vowel(N2)) || P == 'S') ? 'K' : 'X');
            else add('K');
            break;
        case 'D':
            add(N1 == 'G' && is_front_vowel(N2) ? 'J' : 'T');
            break;
        case 'G': {
            const bool silent = (N1 == 'H' && !is_vowel(N2)) || (N1 == 'N' && i + 1 == w.count - 1) ||
                                (N1 == 'N' && N2 == 'E' && N3 == 'D') || (P == 'D' && is_front_vowel(N1));
            if (!silent) {
                add(is_front_vowel(N1) && N2 != 'G' ? 'J' : 'K');
            } else if (N1 == 'H') {
                // A silent GH still sounds as F when three back there is a letter other than B, D
                // or H and four back is not H. LAUGH gives LF.
                const char back3 = w.at(i - 3);
                if (back3 != 0 && !is_one_of(back3, "BDH") && w.at(i - 4) != 'H') add('F');
            }
            break;
        }
        case 'H':
            if (is_one_of(P, "CGPST")) break;
            if (is_vowel(P) && !is_vowel(N1)) break;
            add('H');
            break;
        case 'K':
            if (P != 'C') add('K');
            break;
        case 'P':
            add(N1 == 'H' ? 'F' : 'P');
            break;
        case 'Q':
            add('K');
            break;
        case 'S':
            add(N1 == 'H' || (N1 == 'I' && (N2 == 'O' || N2 == 'A')) ? 'X' : 'S');
            break;
        case 'T':
            if (N1 == 'I' && (N2 == 'O' || N2 == 'A')) add('X');
            else if (N1 == 'H') add('0');
            else if (N1 == 'C' && N2 == 'H') break;
            else add('T');
            break;
        case 'V':
            add('F');
            break;
        case 'W':
        case 'Y':
            if (is_vowel(N1)) add(L);
            break;
        case 'X':
            add('K');
            add('S');
            break;
        case 'Z':
            add('S');
            break;
        default:  // vowels after the first letter
            break;
        }
    }
    return true;
}

// The code of a name read as bytes or, with `text`, as UTF-8 text.
bool code_of(std::string_view name, std::string& code, bool text) {
    // Only text holding a byte of 80h or above goes through base_letters; byte names and ASCII
    // text are coded as they stand.
    if (!text || is_ascii(name)) return code_of(name, code);
    return code_of(base_letters(name), code);
}

}  // namespace

std::string phonetic_code(std::string_view name, bool text) {
    std::string code;
    code_of(name, code, text);
    return code;
}

int phonetic_compare(std::string_view name, std::string_view key, bool text) {
    std::string code;
    // A name without letters never matches, not even an empty key.
    if (!code_of(name, code, text)) return -1;
    return code == key ? 0 : -1;
}

int phonetic_key(std::string_view name, std::string& key, int mode, bool text) {
    if (mode != PHONETIC_BUILD) return phonetic_compare(name, key, text);
    std::string code;
    if (!code_of(name, code, text)) return -1;
    key = code;
    return 0;
}

}  // namespace kav
