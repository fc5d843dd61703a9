// Terminal input bytes to PC keystrokes (character and scan code as the BIOS
// keyboard service gives them), for the escape sequences of xterm, tmux, rxvt
// and the Linux console. Pure: fed bytes, it hands out keys; a terminal reads
// the bytes and decides when a lone Esc has waited long enough.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "platform/platform.h"

namespace kav {

class KeyDecoder {
public:
    // `utf8`: bytes 80h and above are UTF-8 characters (else 8-bit meta only).
    explicit KeyDecoder(bool utf8 = true) : utf8_(utf8) {}

    void feed(const void* data, std::size_t count);
    void feed(const std::string& bytes) { feed(bytes.data(), bytes.size()); }
    // The next whole key, if any.
    bool next(KeyStroke& key);
    // Bytes are held that may begin a longer sequence (Esc, an escape sequence
    // or a UTF-8 character cut short): the caller waits a little, then calls
    // expire() when nothing more came.
    bool incomplete() const;
    // Nothing more is coming for the held bytes: a lone Esc is the Esc key, a
    // cut-short sequence is Esc followed by its characters.
    void expire();
    // Forget everything held.
    void clear();

private:
    enum class Parse { done, incomplete, none };
    Parse parse_one(bool expired);
    Parse parse_escape(std::size_t start, bool alt, std::size_t& used);
    void push(uint8_t ascii, uint8_t scan) { keys_.push_back({ascii, scan}); }
    void push_char(uint8_t ch, bool alt);

    bool utf8_;
    std::string input_;
    std::deque<KeyStroke> keys_;
};

// PC scan codes of the keys the decoder produces.
enum : uint8_t {
    SCAN_ESC = 0x01, SCAN_BACKSPACE = 0x0E, SCAN_TAB = 0x0F, SCAN_ENTER = 0x1C,
    SCAN_F1 = 0x3B, SCAN_F10 = 0x44, SCAN_HOME = 0x47, SCAN_UP = 0x48, SCAN_PGUP = 0x49,
    SCAN_LEFT = 0x4B, SCAN_RIGHT = 0x4D, SCAN_END = 0x4F, SCAN_DOWN = 0x50,
    SCAN_PGDN = 0x51, SCAN_INS = 0x52, SCAN_DEL = 0x53, SCAN_F11 = 0x85, SCAN_F12 = 0x86,
};

}  // namespace kav
