#include "platform/host/terminal/key_decoder.h"

#include <langinfo.h>
#include <linux/kd.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <wchar.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/host/terminal/cp437.h"

namespace kav {

namespace {

// Scan codes of the US keyboard for the printable characters.
uint8_t scan_of(uint8_t ch) {
    static const struct { const char* keys; uint8_t first; } rows[] = {
        {"1234567890-=", 0x02}, {"!@#$%^&*()_+", 0x02},
        {"qwertyuiop[]", 0x10}, {"QWERTYUIOP{}", 0x10},
        {"asdfghjkl;'`", 0x1E}, {"ASDFGHJKL:\"~", 0x1E},
        {"\\zxcvbnm,./", 0x2B}, {"|ZXCVBNM<>?", 0x2B},
    };
    if (ch == ' ') return 0x39;
    for (const auto& row : rows) {
        const char* hit = std::strchr(row.keys, ch);
        if (ch != 0 && hit) return static_cast<uint8_t>(row.first + (hit - row.keys));
    }
    return 0;
}

enum Named { N_HOME, N_UP, N_PGUP, N_LEFT, N_RIGHT, N_END, N_DOWN, N_PGDN, N_INS, N_DEL, N_COUNT };

// Modifier bits as the terminals report them (parameter − 1).
enum { MOD_SHIFT = 1, MOD_ALT = 2, MOD_CTRL = 4, MOD_META = 8 };

constexpr uint8_t named_plain[N_COUNT] = {0x47, 0x48, 0x49, 0x4B, 0x4D, 0x4F, 0x50, 0x51, 0x52, 0x53};
constexpr uint8_t named_ctrl[N_COUNT] = {0x77, 0x8D, 0x84, 0x73, 0x74, 0x75, 0x91, 0x76, 0x92, 0x93};
constexpr uint8_t named_alt[N_COUNT] = {0x97, 0x98, 0x99, 0x9B, 0x9D, 0x9F, 0xA0, 0xA1, 0xA2, 0xA3};

KeyStroke named_key(int which, int mods) {
    if (mods & (MOD_ALT | MOD_META)) return {0, named_alt[which]};
    if (mods & MOD_CTRL) return {0, named_ctrl[which]};
    return {0, named_plain[which]};
}

// Function key n (1 to 12).
KeyStroke function_key(int n, int mods) {
    if (n <= 10) {
        int base = (mods & (MOD_ALT | MOD_META)) ? 0x68 : (mods & MOD_CTRL) ? 0x5E : (mods & MOD_SHIFT) ? 0x54 : 0x3B;
        return {0, static_cast<uint8_t>(base + n - 1)};
    }
    int base = (mods & (MOD_ALT | MOD_META)) ? 0x8B : (mods & MOD_CTRL) ? 0x89 : (mods & MOD_SHIFT) ? 0x87 : 0x85;
    return {0, static_cast<uint8_t>(base + n - 11)};
}

// The numbered keys of "ESC [ n ~" (and rxvt's ^ $ @ forms): -1 unknown,
// 0..N_COUNT-1 a named key, 100 + n function key n.
int tilde_key(int n) {
    switch (n) {
        case 1: case 7: return N_HOME;
        case 2: return N_INS;
        case 3: return N_DEL;
        case 4: case 8: return N_END;
        case 5: return N_PGUP;
        case 6: return N_PGDN;
        case 11: case 12: case 13: case 14: case 15: return 100 + n - 10;
        case 17: case 18: case 19: case 20: case 21: return 100 + n - 11;
        case 23: case 24: return 100 + n - 12;
        default: return -1;
    }
}

bool is_continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

void KeyDecoder::feed(const void* data, std::size_t count) {
    input_.append(static_cast<const char*>(data), count);
}

bool KeyDecoder::next(KeyStroke& key, char32_t& character, MouseReport& mouse) {
    while (keys_.empty() && parse_one(false) == Parse::done) {
    }
    if (keys_.empty()) return false;
    key = keys_.front().stroke;
    character = keys_.front().character;
    mouse = keys_.front().mouse;
    keys_.pop_front();
    return true;
}

bool KeyDecoder::next(KeyStroke& key, char32_t& character) {
    MouseReport mouse;
    while (next(key, character, mouse)) {
        if (mouse.kind == MouseReport::Kind::None) return true;
    }
    return false;
}

bool KeyDecoder::next(KeyStroke& key) {
    char32_t character = 0;
    while (next(key, character)) {
        if (key.ascii != 0 || key.scan != 0) return true;
    }
    return false;
}

bool KeyDecoder::incomplete() const { return keys_.empty() && !input_.empty() && !pasting_; }

void KeyDecoder::expire() {
    while (!input_.empty()) {
        while (parse_one(false) == Parse::done) {
        }
        if (input_.empty() || parse_one(true) != Parse::done) break;
    }
}

void KeyDecoder::clear() {
    input_.clear();
    keys_.clear();
    pasting_ = false;
}

// Inside a paste: everything up to the end mark goes; a tail that may begin
// the mark is kept for the next bytes.
KeyDecoder::Parse KeyDecoder::skip_paste() {
    static constexpr std::string_view end_mark = "\x1b[201~";
    const std::size_t end = input_.find(end_mark);
    if (end != std::string::npos) {
        input_.erase(0, end + end_mark.size());
        pasting_ = false;
        return Parse::done;
    }
    std::size_t keep = std::min(input_.size(), end_mark.size() - 1);
    while (keep > 0 && input_.compare(input_.size() - keep, keep, end_mark.substr(0, keep)) != 0) --keep;
    input_.erase(0, input_.size() - keep);
    return Parse::none;
}

// A typed character, with Alt held or not.
void KeyDecoder::push_char(uint8_t ch, bool alt) {
    uint8_t scan = scan_of(ch);
    if (!alt) {
        keys_.push_back({{ch, scan}, ch, {}});
        return;
    }
    if (ch == ' ') {
        push(ch, scan);
        return;
    }
    if (ch >= '1' && ch <= '9') {
        push(0, static_cast<uint8_t>(0x78 + ch - '1'));
    } else if (ch == '0') {
        push(0, 0x81);
    } else if (ch == '-') {
        push(0, 0x82);
    } else if (ch == '=') {
        push(0, 0x83);
    } else if (ch >= 'A' && ch <= 'Z') {
        push(0, scan_of(static_cast<uint8_t>(ch - 'A' + 'a')));
    } else {
        push(0, scan);
    }
}

// A typed character that is not ASCII: its code page byte where it has one
// that is not a control code (a typed symbol never stands for a control key).
void KeyDecoder::push_text(char32_t character) {
    const int byte = unicode_to_cp437(character);
    KeyStroke stroke{};
    if (byte >= 0x80) stroke.ascii = static_cast<uint8_t>(byte);
    keys_.push_back({stroke, character, {}});
}

// A code point of the extended key reports that is a typed character rather
// than one of their keypad, media and other function keys (private use area).
static bool is_reported_text(uint32_t code) {
    return code >= 0x80 && code <= 0x10FFFF && !(code >= 0xE000 && code <= 0xF8FF) &&
           !(code >= 0xD800 && code <= 0xDFFF);
}

// A key reported by its character code and modifiers (xterm's modifyOtherKeys
// "ESC [ 27 ; m ; code ~" and the "ESC [ code ; m u" reports).
static bool code_key(uint32_t code, int mods, KeyStroke& out) {
    bool ctrl = mods & MOD_CTRL, alt = mods & (MOD_ALT | MOD_META), shift = mods & MOD_SHIFT;
    switch (code) {
        case 13: case 10:
            out = ctrl ? KeyStroke{0x0A, 0x1C} : alt ? KeyStroke{0, 0x1C} : KeyStroke{0x0D, 0x1C};
            return true;
        case 9:
            out = shift ? KeyStroke{0, 0x0F} : KeyStroke{0x09, 0x0F};
            return true;
        case 27:
            out = {0x1B, 0x01};
            return true;
        case 8: case 127:
            out = ctrl ? KeyStroke{0x7F, 0x0E} : alt ? KeyStroke{0, 0x0E} : KeyStroke{0x08, 0x0E};
            return true;
        default: break;
    }
    if (code >= 0x20 && code < 0x7F) {
        uint8_t ch = static_cast<uint8_t>(code);
        if (ctrl && !alt) {
            uint8_t lower = (ch >= 'A' && ch <= 'Z') ? static_cast<uint8_t>(ch - 'A' + 'a') : ch;
            if (lower >= 'a' && lower <= 'z') {
                out = {static_cast<uint8_t>(lower & 0x1F), scan_of(lower)};
                return true;
            }
            return false;  // the PC keyboard has no Ctrl form of this key
        }
        if (shift && ch >= 'a' && ch <= 'z') ch = static_cast<uint8_t>(ch - 'a' + 'A');
        out = {ch, scan_of(ch)};
        if (alt) {
            if (ch >= '1' && ch <= '9') out = {0, static_cast<uint8_t>(0x78 + ch - '1')};
            else if (ch == '0') out = {0, 0x81};
            else if (ch == '-') out = {0, 0x82};
            else if (ch == '=') out = {0, 0x83};
            else if (ch >= 'A' && ch <= 'Z') out = {0, scan_of(static_cast<uint8_t>(ch - 'A' + 'a'))};
            else if (ch != ' ') out = {0, scan_of(ch)};
        }
        return true;
    }
    return false;  // keypad and media keys of the extended reports, Alt or Ctrl with a symbol
}

// A key of the extended reports, by its code point and modifiers.
void KeyDecoder::report_key(uint32_t code, int mods) {
    if (is_reported_text(code)) {
        // A character with Alt or Ctrl is no key of the PC keyboard.
        if (!(mods & (MOD_ALT | MOD_META | MOD_CTRL))) push_text(code);
        return;
    }
    KeyStroke k;
    if (!code_key(code, mods, k)) return;
    keys_.push_back({k, k.ascii >= 0x20 && k.ascii < 0x7F ? k.ascii : 0u, {}});
}

// The byte count of the UTF-8 character at `at`: 0 when the byte cannot begin
// one; else its length, with `valid` false when the bytes there do not make it
// (a wrong continuation, an overlong or out-of-range form). When the held
// bytes end before it does, the length is returned with `valid` true.
std::size_t KeyDecoder::utf8_length(std::size_t at, bool& valid) const {
    const uint8_t b = static_cast<uint8_t>(input_[at]);
    const std::size_t len = (b >= 0xC2 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3 : (b >= 0xF0 && b <= 0xF4) ? 4 : 0;
    valid = len != 0;
    if (!len) return 0;
    char32_t cp = b & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
        if (at + k >= input_.size()) return len;  // cut short so far
        const uint8_t c = static_cast<uint8_t>(input_[at + k]);
        if (!is_continuation(c)) {
            valid = false;
            return len;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        valid = false;
    return len;
}

// The sequence after an Esc, told by the byte that follows it: a step each.
KeyDecoder::Parse KeyDecoder::parse_escape(std::size_t start, bool alt, std::size_t& used) {
    const std::size_t i = start + 1;  // past ESC
    if (i >= input_.size()) return Parse::incomplete;
    const uint8_t intro = static_cast<uint8_t>(input_[i]);
    if (intro == 0x1B) {
        // ESC ESC <sequence>: the sequence with Alt.
        std::size_t inner = 0;
        Parse p = parse_escape(i, true, inner);
        if (p == Parse::done) used = 1 + inner;
        return p;
    }
    if (intro == '[') return parse_csi(start, alt, used);
    if (intro == 'O') return parse_ss3(start, alt, used);
    return parse_alt_key(start, used);
}

// "ESC [": the Linux console's F1 to F5, the first mouse protocol's report,
// or parameters and a final byte, read into a key.
KeyDecoder::Parse KeyDecoder::parse_csi(std::size_t start, bool alt, std::size_t& used) {
    const std::string& in = input_;
    const int alt_mod = alt ? MOD_ALT : 0;
    std::size_t i = start + 2;  // past ESC [
    if (i >= in.size()) return Parse::incomplete;
    if (in[i] == '[') {
        // The Linux console's F1 to F5: ESC [ [ A .. E.
        if (i + 1 >= in.size()) return Parse::incomplete;
        uint8_t f = static_cast<uint8_t>(in[i + 1]);
        used = i + 2 - start;
        if (f >= 'A' && f <= 'E') push(function_key(f - 'A' + 1, alt_mod));
        return Parse::done;
    }
    CsiFields csi;
    const Parse scanned = scan_csi(i, csi);
    if (scanned == Parse::incomplete) return scanned;
    if (scanned == Parse::none) {
        // Not a sequence after all: drop the introducer and go on.
        used = csi.end - start;
        return Parse::done;
    }
    i = csi.end;
    if (csi.final_byte == 'M' && csi.bare) {
        // A mouse report of the first protocol: button, column and row
        // follow as three raw bytes. Nothing the user typed.
        if (i + 3 >= in.size()) return Parse::incomplete;
        used = i + 4 - start;
        return Parse::done;
    }
    used = i + 1 - start;
    if (csi.marker == '<' && (csi.final_byte == 'M' || csi.final_byte == 'm')) {
        if (mouse_) push_mouse(csi);
        return Parse::done;  // off, a report stays inert
    }
    csi_key(csi, alt_mod);
    return Parse::done;
}

// The parameters of a control sequence from `i` to its final byte (a state
// machine over the bytes): none when a byte ends it that no sequence holds.
KeyDecoder::Parse KeyDecoder::scan_csi(std::size_t i, CsiFields& csi) const {
    const std::string& in = input_;
    int value = -1;
    bool digits = false;
    for (; i < in.size(); ++i) {
        uint8_t b = static_cast<uint8_t>(in[i]);
        if (b < 0x40 || b > 0x7E) csi.bare = false;
        if (b >= '0' && b <= '9') {
            value = (value < 0 ? 0 : value) * 10 + (b - '0');
            if (value > 1000000) value = 1000000;
            digits = true;
        } else if (b == ';') {
            csi.params.push_back(value);
            value = -1;
        } else if (b == ':') {
            // Sub-parameters (alternate keys, event types): skip to the next field.
            csi.params.push_back(value);
            value = -1;
            while (i + 1 < in.size() && (in[i + 1] == ':' || (in[i + 1] >= '0' && in[i + 1] <= '9'))) ++i;
            if (i + 1 < in.size() && in[i + 1] == ';') ++i;
        } else if (b >= 0x3C && b <= 0x3F) {
            // Private markers: keep going.
            if (csi.params.empty() && value < 0) csi.marker = b;
        } else if (b == '$' && digits) {
            csi.final_byte = b;  // rxvt's Shift form
            break;
        } else if (b >= 0x20 && b <= 0x2F) {
            // Intermediates.
        } else if (b >= 0x40 && b <= 0x7E) {
            csi.final_byte = b;
            break;
        } else {
            csi.bare = false;
            csi.end = i;
            return Parse::none;
        }
    }
    csi.end = i;
    if (csi.final_byte == 0) return Parse::incomplete;
    csi.params.push_back(value);
    return Parse::done;
}

// The keys both kinds of sequence name by one letter: the arrows, Home, End
// and F1 to F4. False for any other letter.
bool KeyDecoder::push_letter_key(uint8_t letter, int mods) {
    switch (letter) {
        case 'A': push(named_key(N_UP, mods)); return true;
        case 'B': push(named_key(N_DOWN, mods)); return true;
        case 'C': push(named_key(N_RIGHT, mods)); return true;
        case 'D': push(named_key(N_LEFT, mods)); return true;
        case 'H': push(named_key(N_HOME, mods)); return true;
        case 'F': push(named_key(N_END, mods)); return true;
        case 'P': case 'Q': case 'R': case 'S': push(function_key(letter - 'P' + 1, mods)); return true;
        default: return false;
    }
}

// The key of a whole control sequence, by its final byte: one table.
void KeyDecoder::csi_key(const CsiFields& csi, int alt_mod) {
    auto param = [&](std::size_t k, int fallback) {
        return k < csi.params.size() && csi.params[k] >= 0 ? csi.params[k] : fallback;
    };
    int mods = (param(1, 1) - 1) | alt_mod;
    if (mods < 0) mods = alt_mod;
    const uint8_t final_byte = csi.final_byte;
    if (push_letter_key(final_byte, mods)) return;
    switch (final_byte) {
        case 'E': break;  // keypad 5
        case 'a': case 'b': case 'c': case 'd':  // rxvt Shift+arrows
            push_letter_key(static_cast<uint8_t>(final_byte - 'a' + 'A'), alt_mod);
            break;
        case 'Z': push({0, 0x0F}); break;                   // Shift+Tab
        case 'u': report_key(static_cast<uint32_t>(param(0, 0)), mods); break;
        case '~': case '^': case '@': case '$': {
            int n = param(0, 0);
            if (n == 27 && final_byte == '~') {
                report_key(static_cast<uint32_t>(param(2, 0)), mods);
                break;
            }
            if (n == 200 && final_byte == '~') {
                pasting_ = true;
                break;
            }
            if (final_byte == '^' || final_byte == '@') mods |= MOD_CTRL;
            if (final_byte == '$') mods |= MOD_SHIFT;
            int key = tilde_key(n);
            if (key >= 100) push(function_key(key - 100, mods));
            else if (key >= 0) push(named_key(key, mods));
            break;
        }
        default: break;  // focus, the other mouse protocols' and other reports: nothing
    }
}

// An SGR mouse report ("ESC [ < button ; column ; row M", m on release): a
// press of the first button or a turn of the wheel; releases, motion and the
// other buttons are nothing.
void KeyDecoder::push_mouse(const CsiFields& csi) {
    if (csi.final_byte != 'M' || csi.params.size() < 3) return;
    const int button = csi.params[0], column = csi.params[1], row = csi.params[2];
    if (button < 0 || column < 1 || row < 1 || (button & 32)) return;
    MouseReport m;
    m.row = row - 1;
    m.column = column - 1;
    if (button & 64) {
        if ((button & 3) > 1) return;
        m.kind = (button & 3) == 0 ? MouseReport::Kind::WheelUp : MouseReport::Kind::WheelDown;
    } else if ((button & 3) == 0) {
        m.kind = MouseReport::Kind::Press;
    } else {
        return;
    }
    keys_.push_back({{0, 0}, 0, m});
}

// "ESC O": keypad and function keys in application mode, possibly with a
// modifier digit ("ESC O 5 D" of older terminals).
KeyDecoder::Parse KeyDecoder::parse_ss3(std::size_t start, bool alt, std::size_t& used) {
    const std::string& in = input_;
    std::size_t i = start + 2;  // past ESC O
    int mods = alt ? MOD_ALT : 0;
    while (i < in.size() && in[i] >= '0' && in[i] <= '9') {
        mods |= (in[i] - '1') > 0 ? (in[i] - '1') : 0;
        ++i;
    }
    if (i >= in.size()) return Parse::incomplete;
    uint8_t f = static_cast<uint8_t>(in[i]);
    used = i + 1 - start;
    if (push_letter_key(f, mods)) return Parse::done;
    switch (f) {
        case 'a': case 'b': case 'c': case 'd':  // rxvt Ctrl+arrows
            push_letter_key(static_cast<uint8_t>(f - 'a' + 'A'), mods | MOD_CTRL);
            break;
        case 'M': push({0x0D, 0x1C}); break;  // keypad Enter
        case 'X': push_char('=', alt); break;
        default:
            if (f >= 'j' && f <= 'y') push_char(static_cast<uint8_t>("*+,-./0123456789"[f - 'j']), alt);
            break;
    }
    return Parse::done;
}

// Esc followed by something else: Alt with that character or key.
KeyDecoder::Parse KeyDecoder::parse_alt_key(std::size_t start, std::size_t& used) {
    const std::string& in = input_;
    const std::size_t i = start + 1;
    const uint8_t intro = static_cast<uint8_t>(in[i]);
    if (intro >= 0x20 && intro < 0x7F) {
        // Esc followed by a character: Alt and that key.
        push_char(intro, true);
        used = i + 1 - start;
        return Parse::done;
    }
    used = i + 1 - start;
    if (intro < 0x20 || intro == 0x7F) {
        // Esc followed by a control character: Alt with that key. The PC
        // keyboard names Alt+Enter, Alt+Backspace and Alt+Tab; the rest are
        // no keys.
        switch (intro) {
            case 0x0D: push(0, SCAN_ENTER); break;
            case 0x08: case 0x7F: push(0, SCAN_BACKSPACE); break;
            case 0x09: push(0, SCAN_ALT_TAB); break;
            default: break;
        }
        return Parse::done;
    }
    // Esc followed by a character beyond ASCII: Alt with it, no PC key.
    if (utf8_) {
        bool valid = false;
        const std::size_t len = utf8_length(i, valid);
        if (valid && i + len > in.size()) return Parse::incomplete;
        if (valid) used = i + len - start;
    }
    return Parse::done;
}

KeyDecoder::Parse KeyDecoder::parse_one(bool expired) {
    if (input_.empty()) return Parse::none;
    if (pasting_) return skip_paste();
    uint8_t b = static_cast<uint8_t>(input_[0]);

    if (b == 0x1B) {
        std::size_t used = 0;
        Parse p = parse_escape(0, false, used);
        if (p == Parse::done) {
            input_.erase(0, used);
            return Parse::done;
        }
        if (p == Parse::incomplete && !expired) return Parse::incomplete;
        // A lone Esc, or one whose sequence never finished or is followed by a
        // control character: the Esc key, then the rest as typed.
        push(0x1B, 0x01);
        input_.erase(0, 1);
        return Parse::done;
    }

    if (b < 0x20 || b == 0x7F) {
        input_.erase(0, 1);
        switch (b) {
            case 0x00: push(0, 0x03); break;            // Ctrl+Space / Ctrl+@
            case 0x08: case 0x7F: push(0x08, 0x0E); break;
            case 0x09: push(0x09, 0x0F); break;
            case 0x0A: push(0x0A, 0x1C); break;         // Ctrl+J: Ctrl+Enter
            case 0x0D: push(0x0D, 0x1C); break;
            case 0x1C: push(0x1C, 0x2B); break;
            case 0x1D: push(0x1D, 0x1B); break;
            case 0x1E: push(0x1E, 0x07); break;
            case 0x1F: push(0x1F, 0x0C); break;
            default: push(b, scan_of(static_cast<uint8_t>('a' + b - 1))); break;
        }
        return Parse::done;
    }

    if (b < 0x80) {
        input_.erase(0, 1);
        push_char(b, false);
        return Parse::done;
    }

    return parse_high(expired);
}

// A byte of 80h or above: a character of the locale's set, or, from a
// terminal that sends them so, Alt with the key of its low seven bits.
KeyDecoder::Parse KeyDecoder::parse_high(bool expired) {
    const uint8_t b = static_cast<uint8_t>(input_[0]);
    if (utf8_) {
        bool valid = false;
        const std::size_t len = utf8_length(0, valid);
        if (valid && len > input_.size()) {
            if (!expired) return Parse::incomplete;
            valid = false;
        }
        if (valid) {
            char32_t cp = b & (0x7F >> len);
            for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (input_[k] & 0x3F);
            input_.erase(0, len);
            push_text(cp);
            return Parse::done;
        }
    } else if (high_[b - 0x80] != 0) {
        input_.erase(0, 1);
        push_text(high_[b - 0x80]);
        return Parse::done;
    }
    // No character: an unknown byte does nothing.
    input_.erase(0, 1);
    const uint8_t ch = b & 0x7F;
    if (meta8_ && ch >= 0x20 && ch < 0x7F) push_char(ch, true);
    return Parse::done;
}

bool terminal_sends_meta8(int fd) {
    int mode = 0;
    return ::ioctl(fd, KDGKBMETA, &mode) == 0 && mode == K_METABIT;
}

KeyDecoder::HighBytes locale_high_bytes() {
    KeyDecoder::HighBytes high{};
    const locale_t user = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (!user) return high;
    // This thread alone reads with the user's character set for the moment.
    const locale_t before = ::uselocale(user);
    const char* codeset = ::nl_langinfo(CODESET);
    const bool ascii = codeset && (std::strcmp(codeset, "ANSI_X3.4-1968") == 0 || std::strcmp(codeset, "ASCII") == 0);
    if (MB_CUR_MAX == 1 && !ascii) {
        for (int b = 0x80; b <= 0xFF; ++b) {
            std::mbstate_t state{};
            wchar_t wide = 0;
            const char byte = static_cast<char>(b);
            if (std::mbrtowc(&wide, &byte, 1, &state) == 1 && wide >= 0xA0)
                high[static_cast<std::size_t>(b - 0x80)] = static_cast<char32_t>(wide);
        }
    }
    ::uselocale(before);
    ::freelocale(user);
    return high;
}

}  // namespace kav
