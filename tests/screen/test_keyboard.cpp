// Key codes, answer keys, the idle call and the one-line editor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_video_fixture.h"

namespace kav::test {
namespace {

// Each case queues one BIOS keystroke as its character and scan bytes and expects one key code. A
// nonzero character is the code itself, except Enter (13 with scan 1Ch) and a line feed with scan
// 1Ch, which becomes KEY_CTRL_ENTER; the same line feed from scan 24h stays plain 10. A zero
// character gives an extended code, and 0xE1 with scan 0 shows that a zero scan alone does not
// make a key extended.
TEST(KeyRead, TurnsBiosKeystrokesIntoKeyCodes) {
    struct Case {
        uint8_t ascii, scan;
        KeyCode code;
    };
    for (const Case& c : {Case{'a', 0x1E, 'a'}, Case{13, 0x1C, KEY_ENTER}, Case{0x0A, 0x1C, KEY_CTRL_ENTER},
                          Case{0x0A, 0x24, 10},  // Ctrl+J: a line feed from another key
                          Case{0, 0x3B, KEY_F1}, Case{0, 0x50, KEY_DOWN}, Case{0, 0x75, KEY_CTRL_END},
                          Case{0, 0x10, KEY_ALT_Q}, Case{27, 0x01, KEY_ESC}, Case{0xE1, 0, 0xE1}}) {
        // A fresh rig for each case, so the count of presented frames starts at zero and the
        // single present belongs to this read.
        ScreenRig rig;
        rig.keyboard.push(c.ascii, c.scan);
        EXPECT_EQ(key_read(rig.screen), c.code) << int(c.ascii) << "/" << int(c.scan);
        EXPECT_EQ(rig.video.present_calls(), 1);  // shown before the wait
    }
}

// Unlike key_read, the raw read does no translation: the line feed with scan 1Ch that key_read
// reports as KEY_CTRL_ENTER comes back as its two bytes, and the screen is still presented once
// first.
TEST(KeyRead, RawGivesCharacterAndScanAsTheyCome) {
    ScreenRig rig;
    rig.keyboard.push(0x0A, 0x1C);
    char ascii = 0, scan = 0;
    key_read_raw(rig.screen, &ascii, &scan);
    EXPECT_EQ(ascii, 0x0A);
    EXPECT_EQ(scan, 0x1C);
    EXPECT_EQ(rig.video.present_calls(), 1);
}

// The rig's keyboard throws KeyboardExhausted on an empty queue instead of waiting, so a test that
// supplies too few keys fails at once rather than hanging.
TEST(KeyRead, AnEmptyQueueEndsTheScenarioVisibly) {
    ScreenRig rig;
    EXPECT_THROW(key_read(rig.screen), KeyboardExhausted);
}

// key_wait_for keeps reading until a key's character is in the allowed list and stores it
// upper-cased, Esc coming back as 1Bh. Keys after the accepted one stay queued, and extended keys
// are skipped even when their scan code matches an allowed character.
TEST(KeyWaitFor, AcceptsOnlyAllowedCharactersInAnyCase) {
    struct Case {
        std::vector<KeyCode> keys;
        const char* allowed;
        char answer;
        std::size_t left;  // keys still queued
    };
    const char yes_no[] = "YyNn\x1b";
    // First case traced: 'x' is not allowed, F1 is extended and skipped, 'y' is accepted and
    // stored as 'Y', and 'n' is left in the queue, hence one pending key.
    for (const Case& c : {Case{{'x', KEY_F1, 'y', 'n'}, yes_no, 'Y', 1}, Case{{'N'}, yes_no, 'N', 0},
                          Case{{KEY_DOWN, KEY_ESC}, yes_no, '\x1b', 0}, Case{{'q', 'd'}, "DdSsPp\x1b", 'D', 0},
                          Case{{'p'}, "dsp", 'P', 0},
                          // An extended key whose scan code equals an allowed character.
                          Case{{256 + 'Y', 'n'}, yes_no, 'N', 0}}) {
        ScreenRig rig;
        for (KeyCode k : c.keys) rig.keyboard.push_key(k);
        char answer = 0;
        key_wait_for(rig.screen, &answer, c.allowed);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(rig.keyboard.pending(), c.left);
    }
}

// key_waiting only looks: after it reports a key, that key is still queued.
TEST(KeyWaiting, AsksTheBios) {
    ScreenRig rig;
    EXPECT_FALSE(key_waiting(rig.screen));
    rig.keyboard.push_key('a');
    EXPECT_TRUE(key_waiting(rig.screen));
    EXPECT_EQ(rig.keyboard.pending(), 1u);
}

// multitasker_idle gives up a time slice only when the screen state records a multitasker: two
// calls give two slices with the flag set and none with it clear.
TEST(MultitaskerIdle, GivesUpTheSliceOnlyUnderTheMultitasker) {
    for (uint8_t present : {0, 1}) {
        ScreenRig rig;
        rig.screen.state.multitasker_present = present;
        multitasker_idle(rig.screen);
        multitasker_idle(rig.screen);
        EXPECT_EQ(rig.keyboard.time_slices_given(), present ? 2 : 0);
    }
}

// --- the line editor

struct EditCase {
    // Also the suffix of each generated test's name, through the lambda given to
    // INSTANTIATE_TEST_SUITE_P.
    const char* name;
    std::string initial;  // buffer contents (may hold a NUL), padded to length
    // length is the text room in characters, the editor getting length + 1 bytes; width is how
    // many cells the field shows and may exceed length, in which case only length cells are drawn.
    int length, width;
    std::vector<KeyCode> keys;
    std::string result;   // buffer afterwards
    // The key code that ended the edit, as line_edit returns it.
    KeyCode ended_by;
    std::string shown;    // the field's cells afterwards
    int cursor;           // cursor column relative to the field
};

class LineEditTest : public ::testing::TestWithParam<EditCase> {};

// The field sits away from the screen's corner so the cell after it can be checked against the '.'
// background; kAttr is the field's colour, distinct from the background's 07h.
constexpr int kRow = 10, kColumn = 20, kAttr = 0x70;

// Each case fills a buffer from initial, queues its keys and runs line_edit, then checks the
// returned key, the buffer, the field's cells and colours, the cursor, that every key was consumed
// and that the cell just past the field is untouched.
TEST_P(LineEditTest, EditsTheField) {
    const EditCase& c = GetParam();
    ScreenRig rig(adapter_config(VideoAdapter::Vga));
    rig.detect();
    rig.video.fill('.', 0x07);
    // Zero-filled and one byte longer than length, so the buffer stays terminated even when the
    // editor fills all length characters.
    std::vector<char> buffer(c.length + 1, '\0');
    // memcpy rather than strcpy, so an initial text with a NUL inside, as in
    // UnprintableShownAsSpaces, reaches the buffer whole; it is cut at length.
    std::memcpy(buffer.data(), c.initial.data(), std::min<std::size_t>(c.initial.size(), c.length));
    for (KeyCode k : c.keys) rig.keyboard.push_key(k);

    const KeyCode got = line_edit(rig.screen, kRow, kColumn, buffer.data(), c.length, kAttr, c.width);
    EXPECT_EQ(got, c.ended_by);
    EXPECT_EQ(std::string(buffer.data()), c.result);
    // The field never spans more than length cells: with length 3 and width 7, three cells are
    // drawn.
    const int width = std::min(c.width, c.length);
    EXPECT_EQ(rig.video.text_at(kRow, kColumn, width), c.shown);
    EXPECT_EQ(rig.video.cursor().row, kRow);
    EXPECT_EQ(rig.video.cursor().column, kColumn + c.cursor);
    // An empty queue shows the editor stopped on the case's last key and not earlier.
    EXPECT_EQ(rig.keyboard.pending(), 0u);
    for (int i = 0; i < width; ++i) EXPECT_EQ(rig.video.attr_at(kRow, kColumn + i), kAttr);
    EXPECT_EQ(rig.video.char_at(kRow, kColumn + width), '.');  // nothing beyond the field
    EXPECT_EQ(rig.video.attr_at(kRow, kColumn + width), 0x07);
}

// Five letters fill a field of length 5 exactly.
const std::vector<KeyCode> kTypeAbcde = {'a', 'b', 'c', 'd', 'e'};

// Joins key lists in order, for cases built from shared runs of keys.
std::vector<KeyCode> keys(std::initializer_list<std::vector<KeyCode>> parts) {
    std::vector<KeyCode> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Rules the cases pin down: a printable key typed first replaces the whole text, while an editing
// key first keeps it; typing overwrites until INS switches to insert, which drops the last
// character of a full field; after the last cell the cursor stays on it, Backspace there blanks
// that character without moving and a second one moves back; trailing blanks are trimmed; Esc ends
// keeping what was typed; a width below length scrolls. In ScrollsWhileTyping four letters in
// three cells show "cd " with the cursor on column 2.
INSTANTIATE_TEST_SUITE_P(
    Keys, LineEditTest,
    ::testing::Values(
        EditCase{"FirstPrintableReplaces", "ABC", 5, 5, {'x', KEY_ENTER}, "x", KEY_ENTER, "x    ", 1},
        EditCase{"EditingKeyKeepsOverwrite", "ABC", 5, 5, {KEY_RIGHT, 'x', KEY_ENTER}, "AxC", KEY_ENTER, "AxC  ", 2},
        EditCase{"EditingKeyKeepsInsert", "ABC", 5, 5, {KEY_INS, KEY_RIGHT, 'x', KEY_ENTER}, "AxBC", KEY_ENTER, "AxBC ", 2},
        EditCase{"InsertLosesTheLastCharacter", "ABCDE", 5, 5, {KEY_RIGHT, KEY_INS, 'x', KEY_ENTER}, "AxBCD", KEY_ENTER, "AxBCD", 2},
        EditCase{"InsertIntoFullField", "ABCDE", 5, 5, {KEY_HOME, KEY_INS, 'x', KEY_ENTER}, "xABCD", KEY_ENTER, "xABCD", 1},
        EditCase{"OneCellOverwrite", "A", 1, 1, {'b', KEY_ENTER}, "b", KEY_ENTER, "b", 0},
        EditCase{"OneCellTwoKeys", "A", 1, 1, {'b', 'c', KEY_ENTER}, "c", KEY_ENTER, "c", 0},
        EditCase{"OneCellInsert", "A", 1, 1, {KEY_INS, 'b', 'c', KEY_ENTER}, "c", KEY_ENTER, "c", 0},
        EditCase{"OneCellSpaceIsEmpty", "A", 1, 1, {' ', KEY_ENTER}, "", KEY_ENTER, " ", 0},
        EditCase{"TypingFillsToPastEnd", "", 5, 5, keys({kTypeAbcde, {KEY_ENTER}}), "abcde", KEY_ENTER, "abcde", 4},
        EditCase{"BackspacePastEndBlanksLast", "", 5, 5, keys({kTypeAbcde, {KEY_BACKSPACE, KEY_ENTER}}), "abcd", KEY_ENTER, "abcd ", 4},
        EditCase{"SecondBackspaceMovesBack", "", 5, 5, keys({kTypeAbcde, {KEY_BACKSPACE, KEY_BACKSPACE, KEY_ENTER}}), "abc", KEY_ENTER, "abc  ", 3},
        EditCase{"BackspaceAtStartBlanksFirst", "ABC", 5, 5, {KEY_BACKSPACE, KEY_ENTER}, " BC", KEY_ENTER, " BC  ", 0},
        EditCase{"EndLeftDel", "ABCDE", 5, 5, {KEY_END, KEY_LEFT, KEY_DEL, KEY_ENTER}, "ABCE", KEY_ENTER, "ABCE ", 3},
        EditCase{"EndIsPastEndInFullField", "ABCDE", 5, 5, {KEY_END, 'z', KEY_ENTER}, "ABCDz", KEY_ENTER, "ABCDz", 4},
        EditCase{"DelPastEndBlanksLast", "ABCDE", 5, 5, {KEY_END, KEY_DEL, KEY_ENTER}, "ABCD", KEY_ENTER, "ABCD ", 4},
        EditCase{"DelPullsLeft", "ABCDE", 5, 5, {KEY_RIGHT, KEY_DEL, KEY_ENTER}, "ACDE", KEY_ENTER, "ACDE ", 1},
        EditCase{"EndOnBlankField", "", 5, 5, {KEY_END, 'q', KEY_ENTER}, "q", KEY_ENTER, "q    ", 1},
        EditCase{"EndAfterText", "AB", 6, 6, {KEY_END, 'c', KEY_ENTER}, "ABc", KEY_ENTER, "ABc   ", 3},
        EditCase{"CtrlEndClearsToTheEnd", "ABCDE", 5, 5, {KEY_RIGHT, KEY_RIGHT, KEY_CTRL_END, KEY_ENTER}, "AB", KEY_ENTER, "AB   ", 2},
        EditCase{"HomeAndLeftStopAtZero", "ABC", 5, 5, {KEY_END, KEY_HOME, KEY_LEFT, 'x', KEY_ENTER}, "xBC", KEY_ENTER, "xBC  ", 1},
        EditCase{"RightStopsAtTheLastCell", "AB", 3, 3, {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_LEFT, 'x', KEY_ENTER}, "Ax", KEY_ENTER, "Ax ", 2},
        EditCase{"ScrollsWhileTyping", "", 10, 3, {'a', 'b', 'c', 'd', KEY_ENTER}, "abcd", KEY_ENTER, "cd ", 2},
        EditCase{"ScrollsBackOnHome", "", 10, 3, {'a', 'b', 'c', 'd', KEY_HOME, KEY_ENTER}, "abcd", KEY_ENTER, "abc", 0},
        EditCase{"ScrollsLeftWithTheCursor", "", 10, 3, {'a', 'b', 'c', 'd', KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_ENTER}, "abcd", KEY_ENTER, "bcd", 0},
        EditCase{"EndScrollsToTheStart", "abc", 20, 5, keys({std::vector<KeyCode>(14, KEY_RIGHT), {KEY_END, KEY_ENTER}}), "abc", KEY_ENTER, "abc  ", 3},
        EditCase{"EndInLongTextScrolls", "abcdefg", 20, 5, {KEY_END, KEY_ENTER}, "abcdefg", KEY_ENTER, "defg ", 4},
        EditCase{"EndInFullLongField", "abcdefghij", 10, 4, {KEY_END, KEY_ENTER}, "abcdefghij", KEY_ENTER, "ghij", 3},
        EditCase{"TabEnds", "AB  ", 5, 5, {KEY_TAB}, "AB", KEY_TAB, "AB   ", 0},
        EditCase{"UpEnds", "AB", 5, 5, {KEY_UP}, "AB", KEY_UP, "AB   ", 0},
        EditCase{"F1Ends", "AB", 5, 5, {KEY_F1}, "AB", KEY_F1, "AB   ", 0},
        EditCase{"EscEnds", "AB", 5, 5, {'x', KEY_ESC}, "x", KEY_ESC, "x    ", 1},
        EditCase{"CtrlEnterEnds", "AB", 5, 5, {KEY_CTRL_ENTER}, "AB", KEY_CTRL_ENTER, "AB   ", 0},
        EditCase{"ControlCharacterEnds", "AB", 5, 5, {1}, "AB", 1, "AB   ", 0},
        EditCase{"UnprintableShownAsSpaces", std::string("A\x01" "B\0ZZ", 6), 6, 6, {KEY_ENTER}, "A B", KEY_ENTER, "A B   ", 0},
        EditCase{"WidthAboveLengthIsCut", "AB", 3, 7, {KEY_ENTER}, "AB", KEY_ENTER, "AB ", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineEdit, CursorShapeFollowsTheModeAndHiddenCursorStaysHidden) {
    struct Case {
        bool hidden_before;
        std::vector<KeyCode> keys;
        bool hidden_after;
        int start_line;  // when visible
    };
    for (const Case& c : {Case{false, {KEY_ENTER}, false, 6}, Case{false, {KEY_INS, KEY_ENTER}, false, 0},
                          Case{false, {KEY_INS, KEY_INS, KEY_ENTER}, false, 6}, Case{true, {KEY_INS, KEY_ENTER}, true, 0},
                          Case{true, {KEY_ENTER}, true, 0}}) {
        ScreenRig rig(adapter_config(VideoAdapter::Vga));
        rig.detect();
        if (c.hidden_before) cursor_hide(rig.screen);
        for (KeyCode k : c.keys) rig.keyboard.push_key(k);
        // Three characters of room plus the terminator, with "ab" already in the field.
        char buffer[4] = "ab";
        line_edit(rig.screen, 0, 0, buffer, 3, 0x70, 3);
        EXPECT_EQ(rig.video.cursor_hidden(), c.hidden_after);
        if (!c.hidden_after) {
            EXPECT_EQ(rig.video.cursor().start_line, c.start_line);
        }
        // Every key was read after the screen was shown.
        EXPECT_EQ(rig.video.present_calls(), static_cast<int>(c.keys.size()));
    }
}

// Two letters and no ending key: line_edit keeps reading, so the keyboard's KeyboardExhausted
// passes out of it.
TEST(LineEdit, RunningOutOfKeysIsATestFault) {
    ScreenRig rig(adapter_config(VideoAdapter::Vga));
    rig.detect();
    rig.keyboard.push_text("ab");
    char buffer[6] = "";
    EXPECT_THROW(line_edit(rig.screen, 0, 0, buffer, 5, 0x70, 5), KeyboardExhausted);
}

// --- the line editor of typed text

// Keys of a terminal: each with the character it types, also characters
// that the PC keyboard lacks.
class TextKeyboard : public Keyboard {
public:
    // Each key with the character it types, 0 for keys that type none.
    std::vector<std::pair<KeyStroke, char32_t>> keys;
    // Index of the next key to read; the test compares it with keys.size() to see that every key
    // was used.
    std::size_t next = 0;
    bool key_waiting() override { return next < keys.size(); }
    // The plain read takes the same path and drops the character.
    KeyStroke read_key() override {
        char32_t c = 0;
        return read_key_text(c);
    }
    KeyStroke read_key_text(char32_t& character) override {
        // Throws like the rig's keyboard, so running out of keys fails the test instead of
        // blocking.
        if (next >= keys.size()) throw KeyboardExhausted();
        character = keys[next].second;
        return keys[next++].first;
    }
    void give_up_time_slice() override {}
};

// A typed character (its code page byte where it has one) or a key.
std::pair<KeyStroke, char32_t> typed(char32_t c) {
    // Below 7Fh the character is also the byte; U+00E9 gets byte 82h and any other character byte
    // 0, so only the char32_t tells those apart. The scan byte is always 0.
    return {KeyStroke{static_cast<uint8_t>(c < 0x7F ? c : c == U'\u00e9' ? 0x82 : 0), 0}, c};
}
// A key with no character of its own: Ctrl+Enter as the BIOS gives it, a code below 256 as its
// byte, and an extended code as scan code minus 256 with a zero byte.
std::pair<KeyStroke, char32_t> pressed(KeyCode k) {
    if (k == KEY_CTRL_ENTER) return {KeyStroke{0x0A, 0x1C}, 0};
    if (k < 256) return {KeyStroke{static_cast<uint8_t>(k), 0}, 0};
    return {KeyStroke{0, static_cast<uint8_t>(k - 256)}, 0};
}

// line_edit_text edits Unicode characters, one cell each, drawing '?' where the screen has no
// glyph but keeping the character in the result. Unlike line_edit, Esc empties the line and
// editing goes on, keys other than the editing ones are ignored, and characters typed past length
// are dropped. In the last case eight letters in four cells leave the field showing the last three
// and a blank.
TEST(LineEditText, EditsCharactersWithTheLineEditorsKeys) {
    struct Case {
        const char* name;
        std::u32string typing;       // typed first
        std::vector<KeyCode> keys;   // then these; the last ends the editing
        int length, width;
        std::u32string result;
        KeyCode ended;
        std::string shown;           // the field's cells afterwards
    };
    const std::vector<Case> cases = {
        {"Cyrillic letters are one character each", U"\u043f\u0430\u043f\u043a\u0430", {KEY_ENTER}, 10, 10,
         U"\u043f\u0430\u043f\u043a\u0430", KEY_ENTER, "?????     "},
        {"a character the screen cannot show is kept", U"caf\u00e9", {KEY_CTRL_ENTER}, 6, 6, U"caf\u00e9",
         KEY_CTRL_ENTER, "caf?  "},
        {"Left, Backspace, Home, Del and Ins edit", U"XabZ",
         {KEY_BACKSPACE, KEY_HOME, KEY_DEL, KEY_INS, 'd', KEY_END, KEY_LEFT, KEY_RIGHT, KEY_ENTER}, 8, 8, U"dab",
         KEY_ENTER, "dab     "},
        {"Esc empties the line and the editing goes on", U"zzz", {KEY_ESC, 'o', 'k', KEY_ENTER}, 5, 5, U"ok",
         KEY_ENTER, "ok   "},
        {"keys that are no editing keys do nothing", U"ab", {KEY_TAB, KEY_UP, KEY_F1, 'c', KEY_ENTER}, 5, 5, U"abc",
         KEY_ENTER, "abc  "},
        {"a full line drops what is typed beyond it", U"abcdef", {'g', KEY_ENTER}, 4, 4, U"abcd", KEY_ENTER, "abcd"},
        {"a long line scrolls in its field", U"abcdefgh", {KEY_ENTER}, 10, 4, U"abcdefgh", KEY_ENTER, "fgh "},
    };
    for (const Case& c : cases) {
        ScreenRig rig(adapter_config(VideoAdapter::Vga));
        rig.detect();
        TextKeyboard keyboard;
        // The screen reads keys through the platform's keyboard pointer, so this swap must come
        // before line_edit_text.
        rig.platform.keyboard = &keyboard;
        for (char32_t ch : c.typing) keyboard.keys.push_back(typed(ch));
        // Printable ASCII keys go through typed so they carry their character; every other key
        // goes through pressed and types none.
        for (KeyCode k : c.keys) keyboard.keys.push_back(k >= 0x20 && k < 0x7F ? typed(static_cast<char32_t>(k)) : pressed(k));
        KeyCode ended = 0;
        const std::u32string got = line_edit_text(rig.screen, 3, 5, U"", c.length, 0x07, c.width, ended);
        EXPECT_EQ(got, c.result) << c.name;
        EXPECT_EQ(ended, c.ended) << c.name;
        EXPECT_EQ(keyboard.next, keyboard.keys.size()) << c.name;
        std::string shown;
        // Only each cell's low byte is compared, the character the editor drew.
        for (int i = 0; i < c.width; ++i) shown += static_cast<char>(screen_read_cell(rig.screen, 3, 5 + i) & 0xFF);
        EXPECT_EQ(shown, c.shown) << c.name;
    }
}

}  // namespace
}  // namespace kav::test
