// A keyboard that passes keys on from another and runs a check before each key
// is read (and, when asked, before each status check): for looking at the
// screen and the program's state whenever the program waits for the user.
// Needs no test framework (the fuzz targets use it).
#pragma once

#include <functional>
#include <utility>

#include "platform/platform.h"

namespace kav::test {

class WatchedKeyboard : public Keyboard {
public:
    WatchedKeyboard(Keyboard& k, std::function<void()> before) : k_(k), before_(std::move(before)) {}
    bool key_waiting() override {
        if (polled) polled();
        return k_.key_waiting();
    }
    KeyStroke read_key() override {
        before_();
        ++reads;
        return k_.read_key();
    }
    void give_up_time_slice() override { k_.give_up_time_slice(); }
    int reads = 0;  // keys read through this keyboard
    std::function<void()> polled;  // when set, run before each status check

private:
    Keyboard& k_;
    std::function<void()> before_;
};

}  // namespace kav::test
