// The grid writer: what it sends, replayed on a small model terminal, must
// show the grid; a second present sends nothing, one changed cell little.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/host/terminal/cp437.h"
#include "platform/host/terminal/terminal_render.h"

namespace kav {
namespace {

// Every grid in this file is 80 columns wide; the byte offsets in Grid and expect_shows multiply
// by this constant and do not use the model terminal's width.
constexpr int kCols = 80;

// The terminal's colour numbers of the PC colours: black, blue, green, cyan,
// red, magenta, brown, grey, then the bright ones 8 higher.
int terminal_colour(int pc) {
    // The PC numbers blue as 1 and red as 4, while the terminal numbers red as 1 and blue as 4, so
    // the low three bits go through this table and bit 3 is added back as 8. For example, 0x0E
    // gives dark[6] = 3, plus 8, which is 11, the terminal's bright yellow.
    static const int dark[8] = {0 /*black*/, 4 /*blue*/, 2 /*green*/, 6 /*cyan*/,
                                1 /*red*/, 5 /*magenta*/, 3 /*yellow*/, 7 /*white*/};
    return dark[pc & 7] + (pc & 8);
}

// A model of an xterm-like terminal: cursor addressing, forward moves, clear,
// colours, UTF-8 text. Any other control byte fails the test.
struct ModelTerminal {
    // A foreground or background of -1 is the terminal's own default colour, the state that SGR 0
    // leaves.
    struct Cell { char32_t ch = U' '; int fg = -1, bg = -1; };
    int rows, cols;
    std::vector<Cell> cells;
    // The cursor position and the current colours; each printed character takes the colours in
    // force when it arrives.
    int row = 0, col = 0, fg = -1, bg = -1;
    // Bold is kept apart from fg so that an eight-colour writer's bold can turn a dark foreground
    // into its bright one when a character is stored.
    bool bold = false;
    bool cursor_visible = true;

    ModelTerminal(int r, int c) : rows(r), cols(c), cells(static_cast<std::size_t>(r) * c) {}
    Cell& at(int r, int c) { return cells[static_cast<std::size_t>(r) * cols + c]; }

    // ESC [ sequences go to csi, any other ESC pair is skipped as two bytes, CR returns to column
    // 0, and all else must decode as printable UTF-8.
    void feed(const std::string& s) {
        std::size_t i = 0;
        while (i < s.size()) {
            unsigned char b = static_cast<unsigned char>(s[i]);
            if (b == 0x1b) {
                ASSERT_LT(i + 1, s.size());
                if (s[i + 1] == '[') {
                    std::size_t j = i + 2;
                    std::string params;
                    while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == ';' || s[j] == '?' || s[j] == ' ')) params += s[j++];
                    // A sequence cut off before its final byte fails here.
                    ASSERT_LT(j, s.size());
                    csi(params, s[j]);
                    i = j + 1;
                } else {
                    i += 2;  // keypad mode switches
                }
            } else if (b == '\r') {
                col = 0;
                ++i;
            } else {
                ASSERT_GE(b, 0x20) << "raw control byte " << int(b);
                char32_t cp;
                // The length comes from the lead byte alone, so 0xC3 starts two bytes, 0xE6 three
                // and 0xF0 four.
                int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
                // 0x7F >> len keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for
                // three, 0x07 for four. For é (C3 A9) that is 0x03 << 6 | 0x29, which is 0xE9.
                cp = len == 1 ? b : (b & (0x7F >> len));
                for (int k = 1; k < len; ++k) {
                    ASSERT_LT(i + k, s.size());
                    unsigned char cb = static_cast<unsigned char>(s[i + k]);
                    ASSERT_EQ(cb & 0xC0, 0x80) << "invalid UTF-8";
                    cp = (cp << 6) | (cb & 0x3F);
                }
                i += len;
                // A character may only land inside the model, so any row or column the writer
                // addresses past it fails.
                ASSERT_LT(row, rows);
                ASSERT_LT(col, cols);
                at(row, col) = {cp, bold && fg >= 0 && fg < 8 ? fg + 8 : fg, bg};
                // The model does not wrap: a character in the last column leaves the cursor there,
                // and the next character overwrites the same cell.
                if (col < cols - 1) ++col;
            }
        }
    }

    // An empty parameter becomes -1, so "" gives {-1} and "1;" gives {1, -1}; callers read any
    // value of 0 or below as the default.
    static std::vector<int> numbers(const std::string& p) {
        std::vector<int> out;
        int v = -1;
        for (char c : p) {
            if (std::isdigit(static_cast<unsigned char>(c))) v = (v < 0 ? 0 : v) * 10 + (c - '0');
            else if (c == ';') { out.push_back(v); v = -1; }
        }
        out.push_back(v);
        return out;
    }

    void csi(const std::string& p, char f) {
        std::vector<int> n = numbers(p);
        // Of the private modes only 25 matters: 'h' shows the cursor, any other final hides it,
        // and other modes are ignored.
        if (!p.empty() && p[0] == '?') {
            if (p.find("25") != std::string::npos) cursor_visible = (f == 'h');
            return;
        }
        switch (f) {
            // CUP counts from 1, and a missing or zero value means 1. For example, "4;16H" puts
            // the model at row 3, column 15.
            case 'H': row = (n.size() > 0 && n[0] > 0 ? n[0] : 1) - 1; col = (n.size() > 1 && n[1] > 0 ? n[1] : 1) - 1; break;
            // The forward move is not clamped; a later print past the edge then fails the column
            // assert.
            case 'C': col += n[0] > 0 ? n[0] : 1; break;
            // Clearing ignores the parameter and fills the whole model with the current colours,
            // as a background-colour-erase terminal does.
            case 'J': for (auto& c : cells) c = Cell{U' ', fg, bg}; break;
            case 'K': for (int c = col; c < cols; ++c) at(row, c) = Cell{U' ', fg, bg}; break;
            case 'q': break;  // cursor style
            case 'm':
                for (int v : n) {
                    // 0 or an empty parameter resets both colours and bold together, so "dim"
                    // after "bright" in the eight-colour test shows dark only if the writer sends
                    // a reset.
                    if (v <= 0) { fg = bg = -1; bold = false; }
                    else if (v == 1) bold = true;
                    else if (v >= 30 && v <= 37) fg = v - 30;
                    else if (v >= 90 && v <= 97) fg = v - 90 + 8;
                    else if (v >= 40 && v <= 47) bg = v - 40;
                    else if (v >= 100 && v <= 107) bg = v - 100 + 8;
                    else ADD_FAILURE() << "unexpected colour " << v;
                }
                break;
            // Any sequence the writer sends outside this set fails the test, which keeps the
            // writer to these few capabilities.
            default: ADD_FAILURE() << "unexpected sequence " << p << f;
        }
    }
};

struct Grid {
    int rows;
    std::vector<uint8_t> cells;
    explicit Grid(int r) : rows(r), cells(static_cast<std::size_t>(r) * kCols * 2) {
        // Even offsets hold characters and odd offsets hold attributes.
        for (std::size_t i = 0; i < cells.size(); i += 2) { cells[i] = ' '; cells[i + 1] = 0x07; }
    }
    void put(int r, int c, uint8_t ch, uint8_t attr) {
        cells[(static_cast<std::size_t>(r) * kCols + c) * 2] = ch;
        cells[(static_cast<std::size_t>(r) * kCols + c) * 2 + 1] = attr;
    }
    void text(int r, int c, const std::string& s, uint8_t attr) {
        for (char ch : s) put(r, c++, static_cast<uint8_t>(ch), attr);
    }
    // The bytes as the cells the writer draws.
    CellGrid grid() const {
        // Each byte pair becomes one byte cell, which is the form the writer draws.
        CellGrid g(rows, kCols);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < kCols; ++c) {
                const std::size_t i = (static_cast<std::size_t>(r) * kCols + c) * 2;
                g.put(r, c, Cell::byte(cells[i], cells[i + 1]));
            }
        return g;
    }
    // A framed box as the program's windows have it.
    void box(int top, int left, int bottom, int right, uint8_t attr) {
        for (int r = top; r <= bottom; ++r)
            for (int c = left; c <= right; ++c) put(r, c, ' ', attr);
        // The corners are placed first; the edge loops below stop one short of each end, so they
        // never overwrite a corner.
        put(top, left, 0xD5, attr); put(top, right, 0xB8, attr);
        put(bottom, left, 0xD4, attr); put(bottom, right, 0xBE, attr);
        for (int c = left + 1; c < right; ++c) { put(top, c, 0xCD, attr); put(bottom, c, 0xCD, attr); }
        for (int r = top + 1; r < bottom; ++r) { put(r, left, 0xB3, attr); put(r, right, 0xB3, attr); }
    }
};

// Every cell of the model shows the grid's character and colours (with eight
// colours backgrounds cannot be bright).
void expect_shows(ModelTerminal& t, const Grid& g, bool blink, bool eight = false) {
    // Only the first five wrong cells are reported, to keep the output short; the final EXPECT
    // still fails if any cell is wrong.
    int wrong = 0;
    for (int r = 0; r < g.rows; ++r) {
        for (int c = 0; c < kCols; ++c) {
            uint8_t ch = g.cells[(static_cast<std::size_t>(r) * kCols + c) * 2];
            uint8_t attr = g.cells[(static_cast<std::size_t>(r) * kCols + c) * 2 + 1];
            auto& cell = t.at(r, c);
            // With blink, bit 7 of the attribute means blinking and not a bright background, and
            // eight colours have no bright backgrounds either, so only bits 4 to 6 count. For
            // example, 0xCF gives 1 (red) in those cases and 9 (bright red) otherwise.
            int want_bg = terminal_colour(blink || eight ? (attr >> 4) & 7 : attr >> 4);
            // The foreground always uses all four bits; on eight colours the model's bold
            // promotion is what makes a bright foreground match.
            if (cell.ch != cp437_to_unicode(ch) || cell.fg != terminal_colour(attr & 15) || cell.bg != want_bg) {
                if (++wrong <= 5) ADD_FAILURE() << "cell " << r << "," << c;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

// The final characters of the control sequences in `out`.
std::string sequence_finals(const std::string& out) {
    std::string finals;
    // Each ESC [ is found, and its final byte is the first byte after it that is not a parameter,
    // a separator, a '?' or a space; a sequence with no final is left out.
    for (std::size_t p = out.find("\x1b["); p != std::string::npos; p = out.find("\x1b[", p + 1)) {
        std::size_t end = out.find_first_not_of("0123456789;? ", p + 2);
        if (end != std::string::npos) finals += out[end];
    }
    return finals;
}

// A DisplayCursor as constructed is shown, as CursorIsPlacedAndShown relies on, so hiding needs
// the shape set.
DisplayCursor hidden_cursor() {
    DisplayCursor c;
    c.shape = CursorShape::Hidden;
    return c;
}

// Blue fills the whole screen inside a frame, with a red box that has a title and a cyan status
// text along the bottom frame.
Grid window_grid() {
    Grid g(25);
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < kCols; ++c) g.put(r, c, ' ', 0x1F);
    g.box(0, 0, 24, 79, 0x1F);
    g.box(5, 10, 8, 73, 0x4E);
    g.text(5, 38, "[ KAV ]", 0x4E);
    g.text(24, 1, "[ESC=Exit F1=HELP]", 0x3F);
    // Attribute 0xCF has bit 7 set, so this cell checks both readings of that bit across the blink
    // loop.
    g.put(6, 12, 0xB1, 0xCF);  // a bright background
    return g;
}

TEST(TerminalRender, FramesAndColoursArriveAsDrawn) {
    // The same grid is drawn once with bit 7 as blink and once with it as a bright background.
    for (bool blink : {true, false}) {
        TerminalRenderer r(TermCaps::ansi());
        r.resize(25, 25, 80, 80);
        Grid g = window_grid();
        ModelTerminal t(25, 80);
        t.feed(r.render(g.grid(), hidden_cursor(), blink));
        expect_shows(t, g, blink);
        EXPECT_FALSE(t.cursor_visible);
    }
}

TEST(TerminalRender, EightColourTerminalShowsBrightTextAsBold) {
    TermCaps caps = TermCaps::ansi();
    caps.colors = 8;
    TerminalRenderer r(caps);
    r.resize(25, 25, 80, 80);
    Grid g = window_grid();
    // 0x1E and 0x4F have bright foregrounds and 0x17 a dark one, so bold must be switched on and
    // off within one row.
    g.text(12, 5, "bright", 0x1E);
    g.text(12, 11, "dark", 0x17);
    g.text(12, 15, "bright", 0x4F);
    ModelTerminal t(25, 80);
    t.feed(r.render(g.grid(), hidden_cursor(), false));
    expect_shows(t, g, false, true);
    // "dim" overwrites the first three bright letters with a dark foreground (0x12), so the writer
    // must take bold away again.
    g.text(12, 5, "dim", 0x12);
    t.feed(r.render(g.grid(), hidden_cursor(), false));
    expect_shows(t, g, false, true);
}

TEST(TerminalRender, NothingChangedSendsNothingAndOneCellLittle) {
    TerminalRenderer r(TermCaps::ansi());
    r.resize(25, 25, 80, 80);
    Grid g = window_grid();
    ModelTerminal t(25, 80);
    t.feed(r.render(g.grid(), hidden_cursor(), false));
    // With the grid unchanged since the last render, the writer sends nothing at all.
    EXPECT_EQ(r.render(g.grid(), hidden_cursor(), false), "");

    // most is the largest output, in bytes, allowed for the change.
    struct Change { int row, col; uint8_t ch, attr; std::size_t most; };
    const std::vector<Change> changes = {
        {12, 40, 'x', 0x1F, 12},   // same colours: a jump and the character
        {12, 41, 'y', 0x1F, 3},    // right after the last one: the character alone
        {3, 3, 'z', 0x70, 24},     // new colours as well
        {6, 12, 0xDB, 0xCF, 24},   // a block (three UTF-8 bytes) on a bright background
    };
    // Changes build up on the same grid and renderer; each output is fed to the model, so the
    // final check also proves the small updates were right.
    for (const Change& c : changes) {
        g.put(c.row, c.col, c.ch, c.attr);
        std::string out = r.render(g.grid(), hidden_cursor(), false);
        EXPECT_GT(out.size(), 0u);
        EXPECT_LE(out.size(), c.most) << c.row << "," << c.col;
        t.feed(out);
    }
    expect_shows(t, g, false);
}

TEST(TerminalRender, EveryByteShowsAsItsCharacterNeverRaw) {
    TerminalRenderer r(TermCaps::ansi());
    r.resize(25, 25, 80, 80);
    Grid g(25);
    // All 256 byte values, 64 to a row over rows 0 to 3.
    for (int b = 0; b < 256; ++b) g.put(b / 64, b % 64, static_cast<uint8_t>(b), 0x07);
    std::string out = r.render(g.grid(), hidden_cursor(), true);
    // No byte below 0x20 may go out except ESC, so control values reach the terminal only as their
    // symbols.
    for (unsigned char c : out) EXPECT_TRUE(c >= 0x20 || c == 0x1b) << int(c);
    ModelTerminal t(25, 80);
    t.feed(out);
    expect_shows(t, g, true);
}

TEST(TerminalRender, ARunOfOneColourSetsItOnce) {
    TerminalRenderer r(TermCaps::ansi());
    r.resize(25, 25, 80, 80);
    Grid g(25);
    // The first render draws the blank grid; its output is dropped, and only the change after it
    // is counted.
    r.render(g.grid(), hidden_cursor(), true);
    g.text(10, 0, std::string(80, '#'), 0x2E);
    std::string out = r.render(g.grid(), hidden_cursor(), true);
    // The 80 cells of one colour need one colour setting; a second 'm' would mean the colour was
    // sent again in the run.
    std::string finals = sequence_finals(out);
    EXPECT_EQ(std::count(finals.begin(), finals.end(), 'm'), 2);  // foreground and background, once
}

TEST(TerminalRender, CursorIsPlacedAndShown) {
    TerminalRenderer r(TermCaps::ansi());
    r.resize(25, 25, 80, 80);
    Grid g(25);
    ModelTerminal t(25, 80);
    DisplayCursor c;
    c.row = 7;
    c.column = 33;
    t.feed(r.render(g.grid(), c, true));
    EXPECT_TRUE(t.cursor_visible);
    // The model's 0-based position must equal the cursor's row and column.
    EXPECT_EQ(t.row, 7);
    EXPECT_EQ(t.col, 33);
    t.feed(r.render(g.grid(), hidden_cursor(), true));
    EXPECT_FALSE(t.cursor_visible);
}

TEST(TerminalRender, StatusLineDrawsInPlaceOnTheUsersLine) {
    TerminalRenderer r(TermCaps::ansi());
    r.resize(25, 25, 80, 80);
    Grid g(25);
    // Default cells stand for what the user's line is taken to show before drawing.
    std::vector<Cell> baseline(80, Cell());
    g.text(24, 0, "SEARCHING DRIVE C,", 0x07);
    g.text(24, 32, "17", 0x07);
    // render_line draws one grid row on the terminal's current line only, with no absolute cursor
    // moves, since the screen is the user's own.
    std::string out = r.render_line(g.grid(), 24, baseline, true);
    EXPECT_EQ(sequence_finals(out).find('H'), std::string::npos) << "no cursor addressing on the user's screen";
    EXPECT_EQ(out.front(), '\r');
    EXPECT_EQ(out.back(), '\r');
    ModelTerminal t(1, 80);
    t.feed(out);
    for (int c = 0; c < 80; ++c) {
        uint8_t ch = g.cells[(24 * 80 + c) * 2];
        EXPECT_EQ(t.at(0, c).ch, cp437_to_unicode(ch)) << c;
        EXPECT_EQ(t.at(0, c).fg, -1) << "attribute 07h shows in the terminal's own colours";
    }
    // A second call with the same grid sends nothing.
    EXPECT_EQ(r.render_line(g.grid(), 24, baseline, true), "");
    g.text(24, 33, "8", 0x07);
    std::string one = r.render_line(g.grid(), 24, baseline, true);
    // At most 16 bytes: a return, a forward move to column 33, the digit and a closing return.
    EXPECT_LE(one.size(), 16u);
    t.feed(one);
    EXPECT_EQ(t.at(0, 33).ch, U'8');
}

TEST(TerminalRender, PaddingIsTakenOutOfCapabilities) {
    struct Case { const char* cap; const char* sent; };
    const std::vector<Case> table = {
        {"\x1b[H\x1b[J$<50>", "\x1b[H\x1b[J"},
        {"\x1b[%i%p1%d;%p2%dH$<5>", "\x1b[%i%p1%d;%p2%dH"},
        {"$<2>\x1b[m\x0f$<2.5*/>", "\x1b[m\x0f"},
        {"\x1b[K$<3/>\x1b[1K$<3*>", "\x1b[K\x1b[1K"},
        // Not padding: left as it is.
        {"$5 and $<x> and $<> and $<5", "$5 and $<x> and $<> and $<5"},
        {"", ""},
    };
    // strip_padding removes only complete $<...> delay markers with digits and optional '.', '*'
    // and '/'; a marker with no digits, letters in it or no closing '>' stays as text.
    for (const Case& c : table) EXPECT_EQ(strip_padding(c.cap), c.sent) << c.cap;
}

// Terminal types whose entries carry delays: nothing kav sends holds one, not
// the capabilities, not a drawn screen, not the bytes that give the screen back.
TEST(TerminalRender, TerminalsWithDelaysGetNoPaddingText) {
    // /dev/null stands in as the descriptor that from_terminfo is given.
    const int fd = ::open("/dev/null", O_RDWR);
    ASSERT_GE(fd, 0);
    int tried = 0;
    for (const char* term : {"vt100", "vt102", "vt220", "linux", "xterm-256color"}) {
        TermCaps caps;
        std::string error;
        // Each type with no entry is skipped, and tried counts the types actually checked.
        if (!TermCaps::from_terminfo(term, fd, caps, error)) continue;  // no entry on this machine
        ++tried;
        // Every capability the writer may use must come out of loading already stripped.
        for (const std::string* cap : {&caps.cup, &caps.cuf, &caps.sgr0, &caps.setaf, &caps.setab, &caps.bold,
                                       &caps.civis, &caps.cnorm, &caps.cvvis, &caps.ss, &caps.se, &caps.smcup,
                                       &caps.rmcup, &caps.smkx, &caps.rmkx, &caps.clear, &caps.el})
            EXPECT_EQ(cap->find("$<"), std::string::npos) << term << ": " << *cap;
        TerminalRenderer r(caps);
        r.resize(25, 25, 80, 80);
        Grid g = window_grid();
        DisplayCursor shown = hidden_cursor();
        // A shown underline cursor makes the render send the cursor capabilities too.
        shown.shape = CursorShape::Underline;
        shown.row = 3;
        shown.column = 7;
        // The output of a full render, an update, a line render and the state reset are collected
        // together, so no path that sends bytes is left out.
        std::string out = r.render(g.grid(), shown, true);
        g.text(10, 10, "changed", 0x1F);
        out += r.render(g.grid(), hidden_cursor(), true);
        std::vector<Cell> baseline(kCols, Cell());
        out += r.render_line(g.grid(), 10, baseline, true);
        out += r.reset_state();
        // The change must appear in the output, so the test sees real drawing and not an empty
        // result.
        EXPECT_NE(out.find("changed"), std::string::npos) << term;
        EXPECT_EQ(out.find("$<"), std::string::npos) << term;
    }
    ::close(fd);
    // The test is skipped when the machine has no entry for any of the five types.
    if (tried == 0) GTEST_SKIP() << "no terminfo entry for any of the terminal types";
}

TEST(TerminalRender, UnknownTerminalTypeIsNamedInertly) {
    const int fd = ::open("/dev/null", O_RDWR);
    ASSERT_GE(fd, 0);
    TermCaps caps;
    std::string error;
    // The name contains ESC and BEL sequences, so a raw copy of it in the error would act on the
    // terminal it is printed to.
    EXPECT_FALSE(TermCaps::from_terminfo("no-such\x1b]0;OWNED\x07\x1b[2J", fd, caps, error));
    ::close(fd);
    // The error must show them in terminfo's escaped spelling, \E and \007, and contain neither
    // raw byte.
    EXPECT_NE(error.find("no-such\\E]0;OWNED\\007\\E[2J"), std::string::npos) << error;
    EXPECT_EQ(error.find('\x1b'), std::string::npos) << error;
    EXPECT_EQ(error.find('\x07'), std::string::npos) << error;
}

}  // namespace
}  // namespace kav
