// The simulated PC's keyboard: a queue of BIOS keystrokes that a test fills.
#pragma once

#include <deque>
#include <stdexcept>
#include <string_view>

#include "platform/platform.h"

namespace kav {

// Thrown when the program waits for a key and the test has none left (it reads
// a key, or polls the keyboard status in vain many times in a row): a scenario
// that runs out of keys ends visibly instead of hanging.
class KeyboardExhausted : public std::runtime_error {
public:
    KeyboardExhausted() : std::runtime_error("keyboard queue empty: the program waits for a key") {}
};

class PcKeyboard : public Keyboard {
public:
    PcKeyboard() = default;

    bool key_waiting() override;
    KeyStroke read_key() override;
    void give_up_time_slice() override;

    // Filling the queue.
    void push(uint8_t ascii, uint8_t scan);
    // A key code as the program sees it (character, 256 + scan code, 266 for
    // Ctrl+Enter) turned back into what the BIOS would give.
    void push_key(int key_code);
    // Every character of a text, each with its usual scan code.
    void push_text(std::string_view text);
    void clear();
    // The keys typed so far arrive late: the next `polls` status checks find no
    // key waiting (a key read still gets them, as the BIOS read waits).
    void hold_for_polls(int polls) { held_polls_ = polls; }

    std::size_t pending() const { return queue_.size(); }
    int keys_read() const { return keys_read_; }
    int waiting_checks() const { return waiting_checks_; }
    int time_slices_given() const { return time_slices_; }

    // The scan code the BIOS gives with a character typed on a US keyboard.
    static uint8_t scan_code_for(char c);

private:
    std::deque<KeyStroke> queue_;
    int keys_read_ = 0;
    int waiting_checks_ = 0;
    int time_slices_ = 0;
    int held_polls_ = 0;
    int empty_polls_ = 0;  // status checks in a row that found nothing, nothing held
};

}  // namespace kav
