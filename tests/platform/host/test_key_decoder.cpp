// Recorded terminal input, several terminals' variants, decoded into the PC
// key codes the screen layer's key reading gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/key_decoder.h"
#include "screen/keyboard.h"

namespace kav {
namespace {

// The key code as key_read forms it from a keystroke.
KeyCode code_of(KeyStroke k) {
    // Enter's LF byte (0x0A) with the Enter scan code (0x1C) is the one keystroke that maps to
    // Ctrl+Enter rather than to its ASCII value, as the scan-code table below expects for "\n".
    if (k.ascii == 0x0A && k.scan == 0x1C) return KEY_CTRL_ENTER;
    // A keystroke with an ASCII value gives that value; otherwise the code is 256 plus the scan
    // code, so Up (scan 0x48) gives 328 and F1 (scan 0x3B) gives 315.
    return k.ascii ? k.ascii : 256 + k.scan;
}

// Decodes the bytes either in one feed or one byte per feed, draining every finished key after
// each feed. With `expire`, the Esc wait then runs out so that held bytes are given out too.
std::vector<KeyCode> decode(const std::string& bytes, bool expire, bool byte_by_byte = false) {
    KeyDecoder d;
    std::vector<KeyCode> out;
    KeyStroke k;
    if (byte_by_byte) {
        for (char c : bytes) {
            // One-byte feeds split every sequence across reads, so a partial sequence must be held
            // rather than given out as Esc and characters.
            d.feed(&c, 1);
            while (d.next(k)) out.push_back(code_of(k));
        }
    } else {
        d.feed(bytes);
        while (d.next(k)) out.push_back(code_of(k));
    }
    if (expire) {
        // Only after this do held bytes turn into keys: "\x1b" alone becomes KEY_ESC, and "\x1b["
        // becomes KEY_ESC then '['.
        d.expire();
        while (d.next(k)) out.push_back(code_of(k));
    }
    return out;
}

struct Case {
    const char* what;
    std::string bytes;
    // The expected key codes in order; an empty list would mean the bytes give no key.
    std::vector<KeyCode> keys;
    bool expire = false;  // the Esc wait ran out after the bytes
};

// The function-local static builds the table once, and both table tests share it.
const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"F1 xterm", "\x1bOP", {KEY_F1}},
        {"F1 rxvt", "\x1b[11~", {KEY_F1}},
        {"F1 linux console", "\x1b[[A", {KEY_F1}},
        {"F9 xterm", "\x1b[20~", {KEY_F9}},
        {"Up normal mode", "\x1b[A", {KEY_UP}},
        {"Up keypad mode", "\x1bOA", {KEY_UP}},
        {"Down", "\x1b[B", {KEY_DOWN}},
        {"Left keypad mode", "\x1bOD", {KEY_LEFT}},
        {"Right", "\x1b[C", {KEY_RIGHT}},
        {"Home tmux", "\x1b[1~", {KEY_HOME}},
        {"Home xterm", "\x1b[H", {KEY_HOME}},
        {"Home keypad mode", "\x1bOH", {KEY_HOME}},
        {"Home rxvt", "\x1b[7~", {KEY_HOME}},
        {"End tmux", "\x1b[4~", {KEY_END}},
        {"End xterm", "\x1b[F", {KEY_END}},
        {"End keypad mode", "\x1bOF", {KEY_END}},
        {"End rxvt", "\x1b[8~", {KEY_END}},
        {"PgUp", "\x1b[5~", {KEY_PGUP}},
        {"PgDn", "\x1b[6~", {KEY_PGDN}},
        {"Ins", "\x1b[2~", {KEY_INS}},
        {"Del", "\x1b[3~", {KEY_DEL}},
        {"Ctrl+Left xterm", "\x1b[1;5D", {KEY_CTRL_LEFT}},
        {"Ctrl+Right xterm", "\x1b[1;5C", {KEY_CTRL_RIGHT}},
        {"Ctrl+Left rxvt", "\x1bOd", {KEY_CTRL_LEFT}},
        {"Ctrl+Right rxvt", "\x1bOc", {KEY_CTRL_RIGHT}},
        {"Ctrl+Left old xterm", "\x1bO5D", {KEY_CTRL_LEFT}},
        {"Ctrl+Home xterm", "\x1b[1;5H", {KEY_CTRL_HOME}},
        {"Ctrl+Home rxvt", "\x1b[7^", {KEY_CTRL_HOME}},
        {"Ctrl+End xterm", "\x1b[1;5F", {KEY_CTRL_END}},
        {"Ctrl+End tmux", "\x1b[4;5~", {KEY_CTRL_END}},
        {"Ctrl+End rxvt", "\x1b[8^", {KEY_CTRL_END}},
        {"Shift+Up is Up", "\x1b[1;2A", {KEY_UP}},
        {"Alt+Q as Esc q", "\x1bq", {KEY_ALT_Q}},
        {"Alt+X as Esc X", "\x1bX", {KEY_ALT_X}},
        {"Alt+T", "\x1bt", {KEY_ALT_T}},
        {"Alt+I", "\x1bi", {KEY_ALT_I}},
        {"Alt+S", "\x1bs", {KEY_ALT_S}},
        {"Alt+X 8-bit meta", "\xf8", {KEY_ALT_X}},
        {"Alt+Q 8-bit meta, nothing follows", "\xf1", {KEY_ALT_Q}, true},
        {"Alt+I 8-bit meta, then a letter", "\xe9q", {KEY_ALT_I, 'q'}},
        {"Esc alone after the wait", "\x1b", {KEY_ESC}, true},
        {"Esc twice", "\x1b\x1b", {KEY_ESC, KEY_ESC}, true},
        {"Esc then Enter", "\x1b\r", {KEY_ESC, KEY_ENTER}},
        {"cut-short sequence is Esc and its characters", "\x1b[", {KEY_ESC, '['}, true},
        {"Enter", "\r", {KEY_ENTER}},
        {"keypad Enter", "\x1bOM", {KEY_ENTER}},
        {"Ctrl+J is Ctrl+Enter", "\n", {KEY_CTRL_ENTER}},
        {"Ctrl+Enter modifyOtherKeys", "\x1b[27;5;13~", {KEY_CTRL_ENTER}},
        {"Ctrl+Enter kitty", "\x1b[13;5u", {KEY_CTRL_ENTER}},
        {"Enter kitty", "\x1b[13u", {KEY_ENTER}},
        {"Esc kitty", "\x1b[27u", {KEY_ESC}},
        {"Backspace DEL", "\x7f", {KEY_BACKSPACE}},
        {"Backspace BS", "\x08", {KEY_BACKSPACE}},
        {"Tab", "\t", {KEY_TAB}},
        {"letters", "gG", {'g', 'G'}},
        {"UTF-8 e acute is its code page byte", "\xc3\xa9", {0x82}},
        {"UTF-8 box piece", "\xe2\x95\x90", {0xCD}},
        {"UTF-8 without a code page byte is dropped", "\xe2\x82\xac" "a", {'a'}},
        {"several keys in one read", "\x1b[A\x1b[B\r", {KEY_UP, KEY_DOWN, KEY_ENTER}},
        {"focus report ignored", "\x1b[Ix", {'x'}},
        {"unknown numbered key ignored", "\x1b[99~y", {'y'}},
        {"control byte inside a sequence", "\x1b[1\r", {KEY_ENTER}},
    };
    return table;
}

TEST(KeyDecoder, RecordedInputGivesPcKeyCodes) {
    for (const Case& c : cases()) {
        // The case name labels a failure, since one test covers every row.
        EXPECT_EQ(decode(c.bytes, c.expire), c.keys) << c.what;
    }
}

// Every row must decode alike whether its bytes come in one read or one at a time, including the
// rows whose Esc wait runs out.
TEST(KeyDecoder, BytesArrivingOneByOneGiveTheSameKeys) {
    for (const Case& c : cases()) {
        EXPECT_EQ(decode(c.bytes, c.expire, true), c.keys) << c.what;
    }
}

TEST(KeyDecoder, HeldSequenceWaitsForTheRest) {
    // Each of these is only a beginning: no key yet, and the decoder says so;
    // the rest completes the key with no Esc in front of it.
    const std::vector<std::pair<std::string, std::string>> splits = {
        {"\x1b", "[A"}, {"\x1b[", "1;5D"}, {"\x1bO", "P"}, {"\x1b[[", "A"}, {"\xc3", "\xa9"},
    };
    for (const auto& [head, tail] : splits) {
        KeyDecoder d;
        KeyStroke k;
        d.feed(head);
        // A beginning alone gives no key, and incomplete() reports that bytes are held.
        EXPECT_FALSE(d.next(k)) << head;
        EXPECT_TRUE(d.incomplete()) << head;
        d.feed(tail);
        ASSERT_TRUE(d.next(k)) << head;
        // The tail must finish the held sequence, not follow a lone Esc given out early.
        EXPECT_NE(code_of(k), KEY_ESC) << head;
        // Nothing is left over or still held once the key is complete.
        EXPECT_FALSE(d.next(k)) << head;
        EXPECT_FALSE(d.incomplete()) << head;
    }
}

// Checks the raw fields rather than the code_of result. For example, DEL (0x7f) arrives as ASCII
// 0x08 with Backspace scan 0x0E, and arrow and function keys carry ASCII 0.
TEST(KeyDecoder, KeystrokesCarryTheBiosScanCodes) {
    struct ScanCase { std::string bytes; uint8_t ascii, scan; };
    const std::vector<ScanCase> table = {
        {"\r", 0x0D, 0x1C}, {"\n", 0x0A, 0x1C}, {"\x1b[A", 0, 0x48}, {"a", 'a', 0x1E},
        {"\x7f", 0x08, 0x0E}, {"\x1bOP", 0, 0x3B}, {"1", '1', 0x02},
    };
    for (const auto& c : table) {
        KeyDecoder d;
        KeyStroke k;
        d.feed(c.bytes);
        // ASSERT, since a failed next() leaves k unset for the checks that follow.
        ASSERT_TRUE(d.next(k));
        EXPECT_EQ(k.ascii, c.ascii);
        EXPECT_EQ(k.scan, c.scan);
    }
}

}  // namespace
}  // namespace kav
