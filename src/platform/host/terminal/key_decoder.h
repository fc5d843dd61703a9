// Terminal input bytes to PC keystrokes (character and scan code as the BIOS
// keyboard service gives them), for the escape sequences of xterm, tmux, rxvt
// and the Linux console. Pure: fed bytes, it hands out keys; a terminal reads
// the bytes and decides when a lone Esc has waited long enough.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kav {

class KeyDecoder {
public:
    // The characters of bytes 80h to FFh in a single-byte character set
    // (0 where a byte is no character of it).
    using HighBytes = std::array<char32_t, 128>;

    // `utf8`: bytes 80h and above are UTF-8 characters, else characters of
    // `high` (none by default). `meta8`: the terminal is known to send Alt+key
    // as the key's byte with bit 7 set; such a byte is Alt+key only where it
    // cannot be part of a UTF-8 character, and a byte that is no character
    // otherwise does nothing.
    explicit KeyDecoder(bool utf8 = true, bool meta8 = false, const HighBytes& high = {})
        : utf8_(utf8), meta8_(meta8), high_(high) {}

    void feed(const void* data, std::size_t count);
    void feed(const std::string& bytes) { feed(bytes.data(), bytes.size()); }
    // The next whole key, if any.
    bool next(KeyStroke& key);
    // The same with the typed character it stands for (0 when the key is no
    // character); a character that code page 437 lacks comes with a keystroke
    // of 0 and 0, so a reader of keystrokes only never sees it.
    bool next(KeyStroke& key, char32_t& character);
    // The same with mouse reports too (a keystroke of 0 and 0 with `mouse`
    // set), where they were asked for.
    bool next(KeyStroke& key, char32_t& character, MouseReport& mouse);
    // Mouse reports (SGR, 1006) become reports; off, they stay inert.
    void report_mouse(bool on) { mouse_ = on; }
    // Bytes are held that may begin a longer sequence (Esc, an escape sequence
    // or a UTF-8 character cut short): the caller waits a little, then calls
    // expire() when nothing more came.
    bool incomplete() const;
    // Nothing more is coming for the held bytes: a lone Esc is the Esc key, a
    // cut-short sequence is Esc followed by its characters.
    void expire();
    // Forget everything held.
    void clear();
    // Text pasted in bracketed paste mode is dropped whole: it is no key.
    bool pasting() const { return pasting_; }

private:
    struct Decoded {
        KeyStroke stroke;
        char32_t character;
        MouseReport mouse;
    };
    // A control sequence's parameters (-1 where one is left out), its
    // private marker, final byte and where it ends.
    struct CsiFields {
        std::vector<int> params;
        uint8_t marker = 0;
        uint8_t final_byte = 0;
        bool bare = true;  // nothing between the introducer and the final byte
        std::size_t end = 0;
    };
    enum class Parse { done, incomplete, none };
    Parse parse_one(bool expired);
    Parse parse_escape(std::size_t start, bool alt, std::size_t& used);
    Parse parse_csi(std::size_t start, bool alt, std::size_t& used);
    Parse scan_csi(std::size_t i, CsiFields& csi) const;
    void csi_key(const CsiFields& csi, int alt_mod);
    bool push_letter_key(uint8_t letter, int mods);
    void push_mouse(const CsiFields& csi);
    Parse parse_ss3(std::size_t start, bool alt, std::size_t& used);
    Parse parse_alt_key(std::size_t start, std::size_t& used);
    Parse parse_high(bool expired);
    Parse skip_paste();
    void push(uint8_t ascii, uint8_t scan) { keys_.push_back({{ascii, scan}, 0, {}}); }
    void push(KeyStroke k) { keys_.push_back({k, 0, {}}); }
    void push_char(uint8_t ch, bool alt);
    void push_text(char32_t character);
    void report_key(uint32_t code, int mods);
    std::size_t utf8_length(std::size_t at, bool& valid) const;

    bool utf8_;
    bool meta8_;
    HighBytes high_;
    std::string input_;
    std::deque<Decoded> keys_;
    bool pasting_ = false;  // inside a bracketed paste
    bool mouse_ = false;    // mouse reports asked for
};

// Whether the terminal on `fd` is known to send Alt+key as the key's byte with
// bit 7 set. Only the Linux console says so (its keyboard's meta mode); other
// terminals give no way to ask, and send Esc before the key unless their user
// changed that, so they are taken to send Esc.
bool terminal_sends_meta8(int fd);

// The characters of bytes 80h and above in the user's locale when it is a
// single-byte character set (every entry 0 for the C locale and for multibyte
// sets).
KeyDecoder::HighBytes locale_high_bytes();

// PC scan codes of the keys the decoder produces.
enum : uint8_t {
    SCAN_ESC = 0x01, SCAN_BACKSPACE = 0x0E, SCAN_TAB = 0x0F, SCAN_ENTER = 0x1C,
    SCAN_F1 = 0x3B, SCAN_F10 = 0x44, SCAN_HOME = 0x47, SCAN_UP = 0x48, SCAN_PGUP = 0x49,
    SCAN_LEFT = 0x4B, SCAN_RIGHT = 0x4D, SCAN_END = 0x4F, SCAN_DOWN = 0x50,
    SCAN_PGDN = 0x51, SCAN_INS = 0x52, SCAN_DEL = 0x53, SCAN_F11 = 0x85, SCAN_F12 = 0x86, SCAN_ALT_TAB = 0xA5,
};

}  // namespace kav
