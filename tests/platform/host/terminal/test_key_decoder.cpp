// Recorded terminal input, several terminals' variants, decoded into the PC
// key codes the screen layer's key reading gives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host/terminal/key_decoder.h"
#include "screen/keyboard.h"

namespace kav {
namespace {

// The key code as key_read forms it from a keystroke.
KeyCode code_of(KeyStroke k) {
    // A keystroke with ascii 0x0A and scan 0x1C is singled out as KEY_CTRL_ENTER. Otherwise a
    // nonzero ascii is the code, and a zero ascii gives 256 plus the scan: Up, with scan 0x48,
    // becomes 256 + 0x48 = 328.
    if (k.ascii == 0x0A && k.scan == 0x1C) return KEY_CTRL_ENTER;
    return k.ascii ? k.ascii : 256 + k.scan;
}

// Alt with the PC keyboard's named control keys.
constexpr KeyCode KEY_ALT_ENTER = 256 + 0x1C, KEY_ALT_BACKSPACE = 256 + 0x0E, KEY_ALT_TAB = 256 + 0xA5;

// The terminal and locale a recording was made in.
enum class Term {
    utf8,         // a UTF-8 locale
    c_locale,     // LANG=C: bytes of 80h and above are no characters
    latin1,       // a single-byte locale (ISO 8859-1)
    utf8_meta8,   // a UTF-8 locale, the terminal sends Alt as bit 7
    c_meta8,      // LANG=C, the terminal sends Alt as bit 7
};

// Bytes 0xA0 to 0xFF map to the same code points, and 0x80 to 0x9F stay 0, meaning no character.
// The table is indexed by byte minus 0x80, so 0xE9 sits at index 0x69 and maps to U+00E9.
KeyDecoder::HighBytes latin1() {
    KeyDecoder::HighBytes high{};
    for (int b = 0xA0; b <= 0xFF; ++b) high[static_cast<std::size_t>(b - 0x80)] = static_cast<char32_t>(b);
    return high;
}

// The first flag is set for the UTF-8 terms and the second for the 8-bit-meta terms. The Latin-1
// term also passes the high-byte table built above.
KeyDecoder decoder_for(Term term) {
    switch (term) {
        case Term::utf8: return KeyDecoder(true, false);
        case Term::c_locale: return KeyDecoder(false, false);
        case Term::latin1: return KeyDecoder(false, false, latin1());
        case Term::utf8_meta8: return KeyDecoder(true, true);
        case Term::c_meta8: return KeyDecoder(false, true);
    }
    // Reached only for a value outside the enumerators.
    return KeyDecoder();
}

// Byte by byte, each byte is fed alone and the decoder is drained after it, so every split point
// inside a sequence gets tried. expire then releases whatever is still held, such as a lone Esc.
std::vector<KeyCode> decode(const std::string& bytes, bool expire, bool byte_by_byte = false,
                            Term term = Term::utf8) {
    KeyDecoder d = decoder_for(term);
    std::vector<KeyCode> out;
    KeyStroke k;
    if (byte_by_byte) {
        for (char c : bytes) {
            d.feed(&c, 1);
            while (d.next(k)) out.push_back(code_of(k));
        }
    } else {
        d.feed(bytes);
        while (d.next(k)) out.push_back(code_of(k));
    }
    if (expire) {
        d.expire();
        while (d.next(k)) out.push_back(code_of(k));
    }
    return out;
}

// An empty keys list means the bytes decode to nothing.
struct Case {
    const char* what;
    std::string bytes;
    std::vector<KeyCode> keys;
    bool expire = false;  // the Esc wait ran out after the bytes
    Term term = Term::utf8;
};

// The table is built once and shared by both tests below, so the same bytes must give the same
// keys however they are split. Several rows give different terminals' bytes for one key and expect
// one code.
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
        {"Alt+X 8-bit meta", "\xf8", {KEY_ALT_X}, false, Term::utf8_meta8},
        {"Alt+Q 8-bit meta, nothing follows", "\xf1", {KEY_ALT_Q}, true, Term::utf8_meta8},
        {"Alt+I 8-bit meta, then a letter", "\xe9q", {KEY_ALT_I, 'q'}, false, Term::utf8_meta8},
        {"Alt+Q 8-bit meta in LANG=C", "\xf1", {KEY_ALT_Q}, false, Term::c_meta8},
        {"Alt+Enter 8-bit meta is no key", "\x8d" "a", {'a'}, false, Term::c_meta8},
        {"8-bit meta: Cyrillic es is a letter, not Alt+Q", "\xd1\x81", {}, true, Term::utf8_meta8},
        {"8-bit meta: e acute is a letter", "\xc3\xa9", {0x82}, false, Term::utf8_meta8},
        {"Cyrillic es in UTF-8 is no key", "\xd1\x81", {}, true},
        {"Cyrillic er in UTF-8 is no key", "\xd1\x80", {}, true},
        {"Armenian Ayb in UTF-8 is no key", "\xd4\xb1", {}, true},
        {"Cyrillic es in LANG=C is no key", "\xd1\x81", {}, true, Term::c_locale},
        {"Armenian Ayb in LANG=C is no key", "\xd4\xb1", {}, true, Term::c_locale},
        {"byte F1 in LANG=C is no Alt+Q", "\xf1" "a", {'a'}, true, Term::c_locale},
        {"e acute in a Latin-1 locale", "\xe9", {0x82}, false, Term::latin1},
        {"byte F1 in a Latin-1 locale is n tilde", "\xf1", {0xA4}, false, Term::latin1},
        {"lone lead byte in UTF-8 is nothing", "\xf1", {}, true},
        {"lead byte then a letter in UTF-8", "\xe9q", {'q'}},
        {"stray continuation byte in UTF-8", "\x81" "b", {'b'}},
        {"byte F8 in UTF-8 is nothing", "\xf8", {}},
        {"overlong UTF-8 is nothing", "\xe0\x80\xaf" "c", {'c'}},
        {"two-byte overlong A is nothing", "\xc1\x81" "c", {'c'}},
        {"two-byte overlong slash is nothing", "\xc0\xaf" "c", {'c'}},
        {"two-byte overlong NUL is nothing", "\xc0\x80" "c", {'c'}},
        {"Esc alone after the wait", "\x1b", {KEY_ESC}, true},
        {"Esc twice", "\x1b\x1b", {KEY_ESC, KEY_ESC}, true},
        {"Alt+Enter", "\x1b\r", {KEY_ALT_ENTER}},
        {"Alt+Backspace DEL", "\x1b\x7f", {KEY_ALT_BACKSPACE}},
        {"Alt+Backspace BS", "\x1b\x08", {KEY_ALT_BACKSPACE}},
        {"Alt+Tab", "\x1b\t", {KEY_ALT_TAB}},
        {"Alt+Ctrl+J is no key", "\x1b\n", {}},
        {"Alt+Ctrl+A is no key", "\x1b\x01" "d", {'d'}},
        {"Alt+e acute is no key", "\x1b\xc3\xa9" "e", {'e'}},
        {"typed eighth note is no Enter", "\xe2\x99\xaa", {}},
        {"typed left arrow is no Esc", "\xe2\x86\x90", {}},
        {"typed smiley is no Ctrl+A", "\xe2\x98\xba", {}},
        {"typed house is no Backspace", "\xe2\x8c\x82", {}},
        {"kitty: eighth note is no Enter", "\x1b[9834u", {}},
        {"kitty: left arrow character is no Esc", "\x1b[8592u", {}},
        {"kitty: e acute", "\x1b[233u", {0x82}},
        {"kitty: Alt+e acute is no key", "\x1b[233;3u", {}},
        {"X10 mouse click at column 39", "\x1b[M\x20\x47\x25", {}},
        {"X10 mouse release, then a key", "\x1b[M\x23\x47\x25x", {'x'}},
        {"X10 mouse far right and down", "\x1b[M\x20\xc8\xa1" "y", {'y'}},
        {"SGR mouse press", "\x1b[<0;39;5M", {}},
        {"SGR mouse release", "\x1b[<0;39;5m", {}},
        {"SGR mouse wheel, then a key", "\x1b[<64;10;3Mz", {'z'}},
        {"urxvt mouse press", "\x1b[32;39;5M", {}},
        {"urxvt mouse release, then a key", "\x1b[35;39;5Mw", {'w'}},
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
        {"bracketed paste is no key", "\x1b[200~y\r\x1b[201~", {}},
        {"keys after a paste act", "\x1b[200~\x1b[3~y\x1b[201~n\x1b[B", {'n', KEY_DOWN}},
        {"a paste holding Esc and a cut-short end mark", "\x1b[200~\x1b\x1b[20y\x1b[201y\x1b[201~g", {'g'}},
        {"a paste still open when the Esc wait runs out", "\x1b[200~yes\x1b", {}, true},
        {"an end mark without a paste is nothing", "\x1b[201~x", {'x'}},
    };
    return table;
}

// Each recording is fed in one piece.
TEST(KeyDecoder, RecordedInputGivesPcKeyCodes) {
    for (const Case& c : cases()) {
        EXPECT_EQ(decode(c.bytes, c.expire, false, c.term), c.keys) << c.what;
    }
}

// The same table, one byte per feed, catches a decoder that handles a sequence only when it
// arrives whole.
TEST(KeyDecoder, BytesArrivingOneByOneGiveTheSameKeys) {
    for (const Case& c : cases()) {
        EXPECT_EQ(decode(c.bytes, c.expire, true, c.term), c.keys) << c.what;
    }
}

// The three-argument form of next also gives the code point typed, even one with no code page
// byte. It gives 0 for keys such as Left and Enter, and nothing at all for overlong forms.
TEST(KeyDecoder, TypedCharactersComeWithTheirCodePoints) {
    // What a line editor of Unicode text reads: the character typed, also
    // where code page 437 has none, and no character for keys.
    struct TextCase { const char* what; std::string bytes; Term term; std::vector<char32_t> characters; };
    const std::vector<TextCase> table = {
        {"Cyrillic es and er", "\xd1\x81\xd1\x80", Term::utf8, {0x441, 0x440}},
        {"ASCII letters", "ab", Term::utf8, {'a', 'b'}},
        {"eighth note", "\xe2\x99\xaa", Term::utf8, {0x266A}},
        {"kitty report of Cyrillic es", "\x1b[1089u", Term::utf8, {0x441}},
        {"Left and Enter are no characters", "\x1b[D\r", Term::utf8, {0, 0}},
        {"Latin-1 e acute", "\xe9", Term::latin1, {0xE9}},
        {"8-bit meta Alt+Q is no character", "\xf1" "a", Term::c_meta8, {0, 'a'}},
        // Overlong forms are no characters: C1 81 would be A, C0 AF a slash.
        {"two-byte overlong A", "\xc1\x81" "b", Term::utf8, {'b'}},
        {"two-byte overlong slash", "\xc0\xaf" "b", Term::utf8, {'b'}},
        {"three-byte overlong slash", "\xe0\x80\xaf" "b", Term::utf8, {'b'}},
    };
    for (const auto& c : table) {
        KeyDecoder d = decoder_for(c.term);
        d.feed(c.bytes);
        std::vector<char32_t> got;
        KeyStroke k;
        char32_t ch = 0;
        while (d.next(k, ch)) got.push_back(ch);
        EXPECT_EQ(got, c.characters) << c.what;
    }
}

// The report is six bytes, and cut runs from 1 to 5, so every split leaves bytes on both sides.
// Nothing may come out until the rest arrives, and then only the q typed after it.
TEST(KeyDecoder, MouseReportCutShortWaitsForItsBytes) {
    // A report split between two reads gives nothing, not its bytes as keys.
    for (std::size_t cut = 1; cut < 6; ++cut) {
        const std::string report = "\x1b[M\x20\x47\x25";
        KeyDecoder d;
        KeyStroke k;
        d.feed(report.substr(0, cut));
        EXPECT_FALSE(d.next(k)) << cut;
        d.feed(report.substr(cut) + "q");
        ASSERT_TRUE(d.next(k)) << cut;
        EXPECT_EQ(code_of(k), 'q') << cut;
        EXPECT_FALSE(d.next(k)) << cut;
    }
}

// The three variables are saved, and LC_ALL=C is set only around locale_high_bytes. They are
// restored before the check, so a failure cannot leave the C locale set for later tests. LC_ALL
// takes precedence over LC_CTYPE and LANG.
TEST(KeyDecoder, CLocaleHasNoHighCharacters) {
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    std::vector<std::pair<std::string, bool>> saved;
    for (const char* n : names) {
        const char* v = std::getenv(n);
        saved.emplace_back(v ? v : "", v != nullptr);
    }
    ::setenv("LC_ALL", "C", 1);
    const KeyDecoder::HighBytes high = locale_high_bytes();
    for (std::size_t i = 0; i < 3; ++i) {
        if (saved[i].second) ::setenv(names[i], saved[i].first.c_str(), 1);
        else ::unsetenv(names[i]);
    }
    // In the C locale, every high byte must map to 0.
    for (char32_t c : high) EXPECT_EQ(c, 0u);
}

// After each head, next gives nothing and incomplete() is true. The tail then yields exactly one
// key that is not Esc, and nothing is left held.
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
        EXPECT_FALSE(d.next(k)) << head;
        EXPECT_TRUE(d.incomplete()) << head;
        d.feed(tail);
        ASSERT_TRUE(d.next(k)) << head;
        EXPECT_NE(code_of(k), KEY_ESC) << head;
        EXPECT_FALSE(d.next(k)) << head;
        EXPECT_FALSE(d.incomplete()) << head;
    }
}

// DEL arrives with ascii 0x08 like BS, and "\n" carries the Enter scan code with ascii 0x0A, which
// code_of turns into KEY_CTRL_ENTER.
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
        ASSERT_TRUE(d.next(k));
        EXPECT_EQ(k.ascii, c.ascii);
        EXPECT_EQ(k.scan, c.scan);
    }
}

}  // namespace
}  // namespace kav

namespace kav {
namespace {

// Mouse reports asked for (the user's KAV_MOUSE=1): SGR reports become
// presses and wheel turns at cells from 0; releases, motion and the other
// buttons stay nothing, as every report does when the mouse was not asked for.
TEST(KeyDecoder, SgrMouseReportsWhenAskedFor) {
    using Kind = MouseReport::Kind;
    // Row and column are counted from 0: "39;5" gives row 4 and column 38. The report's column
    // comes first and its row second, each less one. A report at 0;0 names no cell and gives none.
    struct Case {
        const char* name;
        std::string bytes;
        Kind kind;  // None: no report
        int row, column;
    };
    const std::vector<Case> cases = {
        {"press of the first button", "\x1b[<0;39;5M", Kind::Press, 4, 38},
        {"press at the top left", "\x1b[<0;1;1M", Kind::Press, 0, 0},
        {"wheel up", "\x1b[<64;10;3M", Kind::WheelUp, 2, 9},
        {"wheel down", "\x1b[<65;10;3M", Kind::WheelDown, 2, 9},
        {"wheel with Ctrl", "\x1b[<81;10;3M", Kind::WheelDown, 2, 9},
        {"release", "\x1b[<0;39;5m", Kind::None, 0, 0},
        {"second button", "\x1b[<1;39;5M", Kind::None, 0, 0},
        {"third button", "\x1b[<2;39;5M", Kind::None, 0, 0},
        {"drag", "\x1b[<32;39;5M", Kind::None, 0, 0},
        {"wheel left", "\x1b[<66;10;3M", Kind::None, 0, 0},
        {"no cell", "\x1b[<0;0;0M", Kind::None, 0, 0},
    };
    // With reporting off, every case must give Kind::None. The x typed after the report still has
    // to come through.
    for (bool on : {true, false}) {
        for (const Case& c : cases) {
            KeyDecoder d;
            d.report_mouse(on);
            // The trailing x checks that the report's bytes are all consumed and the next key
            // survives intact.
            d.feed(c.bytes + "x");
            KeyStroke k;
            char32_t ch = 0;
            MouseReport m;
            ASSERT_TRUE(d.next(k, ch, m)) << c.name;
            const Kind want = on ? c.kind : Kind::None;
            if (want != Kind::None) {
                EXPECT_EQ(m.kind, want) << c.name;
                EXPECT_EQ(m.row, c.row) << c.name;
                EXPECT_EQ(m.column, c.column) << c.name;
                // A report comes out first, on its own call, and the key follows on the next call.
                ASSERT_TRUE(d.next(k, ch, m)) << c.name;
            }
            // Then the key typed after the report, and nothing else.
            EXPECT_EQ(m.kind, Kind::None) << c.name << (on ? " on" : " off");
            EXPECT_EQ(k.ascii, 'x') << c.name << (on ? " on" : " off");
            EXPECT_FALSE(d.next(k, ch, m)) << c.name;
        }
    }
    // Readers of keys alone never see a report.
    KeyDecoder d;
    // Reporting is on, but the two-argument next skips the report and gives the y that follows it.
    d.report_mouse(true);
    d.feed("\x1b[<0;39;5My");
    KeyStroke k;
    ASSERT_TRUE(d.next(k));
    EXPECT_EQ(k.ascii, 'y');
}

}  // namespace
}  // namespace kav
