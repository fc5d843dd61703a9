// The simulated PC's keyboard queue.
#include "platform/pc/pc_keyboard.h"

#include <cctype>

namespace kav {

namespace {
// Status checks in a row that may find no key before a test's keyboard counts
// as run out: a program polling for a key that never comes would spin forever.
constexpr int kPollsBeforeExhausted = 1000;
}  // namespace

bool PcKeyboard::key_waiting() {
    ++waiting_checks_;
    if (held_polls_ > 0 && !queue_.empty()) {
        --held_polls_;
        return false;
    }
    if (!queue_.empty()) {
        empty_polls_ = 0;
        return true;
    }
    if (++empty_polls_ > kPollsBeforeExhausted) throw KeyboardExhausted();
    return false;
}

KeyStroke PcKeyboard::read_key() {
    held_polls_ = 0;
    empty_polls_ = 0;
    if (queue_.empty()) throw KeyboardExhausted();
    const KeyStroke k = queue_.front();
    queue_.pop_front();
    ++keys_read_;
    return k;
}

void PcKeyboard::give_up_time_slice() { ++time_slices_; }

void PcKeyboard::push(uint8_t ascii, uint8_t scan) {
    queue_.push_back({ascii, scan});
    empty_polls_ = 0;
}

void PcKeyboard::push_key(int key_code) {
    if (key_code == 266) {  // Ctrl+Enter: line feed with the Enter key's scan code
        push(0x0A, 0x1C);
    } else if (key_code >= 256) {
        push(0, static_cast<uint8_t>(key_code - 256));
    } else {
        push(static_cast<uint8_t>(key_code), scan_code_for(static_cast<char>(key_code)));
    }
}

void PcKeyboard::push_text(std::string_view text) {
    for (char c : text) push(static_cast<uint8_t>(c), scan_code_for(c));
}

void PcKeyboard::clear() { queue_.clear(); }

uint8_t PcKeyboard::scan_code_for(char c) {
    static const char* const rows[] = {
        "1234567890-=",  // scan 02h..0Dh
        "qwertyuiop[]",  // 10h..1Bh
        "asdfghjkl;'`",  // 1Eh..29h
        "\\zxcvbnm,./",  // 2Bh..35h
    };
    static const char* const shifted[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~", "|ZXCVBNM<>?"};
    static const uint8_t first[] = {0x02, 0x10, 0x1E, 0x2B};
    const auto u = static_cast<unsigned char>(c);
    switch (u) {
        case 8: return 0x0E;    // Backspace
        case 9: return 0x0F;    // Tab
        case 10: return 0x1C;   // Ctrl+Enter
        case 13: return 0x1C;   // Enter
        case 27: return 0x01;   // Esc
        case ' ': return 0x39;
        default: break;
    }
    if (u >= 1 && u <= 26) return scan_code_for(static_cast<char>('a' + u - 1));  // Ctrl+letter
    for (int r = 0; r < 4; ++r) {
        for (int i = 0; rows[r][i] != '\0'; ++i) {
            if (rows[r][i] == c || shifted[r][i] == c) return static_cast<uint8_t>(first[r] + i);
        }
    }
    return 0;  // a character typed with Alt and the keypad
}

}  // namespace kav
