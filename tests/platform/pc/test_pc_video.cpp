// The simulated PC's video BIOS, screen memory, status port and keyboard queue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc/pc_keyboard.h"
#include "platform/pc/pc_video.h"

namespace kav {
namespace {

// Builds a video setup whose mode follows the display: 7 for an MDA or any monochrome display, 3
// otherwise, so make(Vga, true) gives mode 7 with 25 rows unless `rows` says otherwise.
PcVideoConfig make(VideoAdapter adapter, bool mono = false, int rows = 25) {
    PcVideoConfig c;
    c.adapter = adapter;
    c.mono_display = mono;
    c.mode = (adapter == VideoAdapter::Mda || mono) ? 7 : 3;
    c.rows = rows;
    return c;
}

// Each adapter must answer the identification calls as its real counterpart does: monochrome
// setups report equipment bits 0x30, CRT port 0x3B4 and text at B000h, colour setups 0x20, 0x3D4
// and B800h, and only the VGA supports the display combination call.
TEST(PcVideo, IdentifiesItselfAsTheAdapterWould) {
    struct Case {
        PcVideoConfig config;
        uint16_t video_bits;   // equipment list bits 4-5
        uint8_t ega_bl;        // 10h when there is no EGA
        uint8_t dcc_al;        // 1Ah when the call is supported
        uint8_t display;
        uint16_t crt_port;
        uint16_t text_segment;
    };
    const std::vector<Case> cases{Case{make(VideoAdapter::Mda), 0x30, 0x10, 0x00, 0, 0x3B4, 0xB000},
                          Case{make(VideoAdapter::Cga), 0x20, 0x10, 0x00, 0, 0x3D4, 0xB800},
                          Case{make(VideoAdapter::Ega), 0x20, 0x03, 0x00, 0, 0x3D4, 0xB800},
                          Case{make(VideoAdapter::Ega, true), 0x30, 0x03, 0x00, 0, 0x3B4, 0xB000},
                          Case{make(VideoAdapter::Vga), 0x20, 0x03, 0x1A, 0x08, 0x3D4, 0xB800},
                          Case{make(VideoAdapter::Vga, true), 0x30, 0x03, 0x1A, 0x07, 0x3B4, 0xB000}};
    for (const Case& c : cases) {
        PcVideo v(c.config);
        EXPECT_EQ(v.equipment_list() & 0x30, c.video_bits);
        EXPECT_EQ(v.ega_information(), c.ega_bl);
        // Starts at 0xEE so that a value left untouched would show; it is only checked when the
        // call reports itself supported.
        uint8_t display = 0xEE;
        EXPECT_EQ(v.display_combination(display), c.dcc_al);
        if (c.dcc_al == 0x1A) {
            EXPECT_EQ(display, c.display);
        }
        EXPECT_EQ(v.bios_data_word(0x63), c.crt_port);
        EXPECT_EQ(v.text_segment(), c.text_segment);
        EXPECT_NE(v.screen_memory(c.text_segment), nullptr);
        // Only the adapter's own text segment is mapped, so asking for the other one gives
        // nullptr.
        EXPECT_EQ(v.screen_memory(c.text_segment == 0xB000 ? 0xB800 : 0xB000), nullptr);
    }
}

// Rows come from scan lines divided by font height, rounded down: 400/8 gives 50, 350/8 gives 43,
// 350/14 and 400/16 give 25, 200/8 gives 25. An EGA is fixed at 350 lines and has no 8x16 font,
// and a CGA loads no font at all.
TEST(PcVideo, ScanLinesAndFontsGiveTheRowsOfRealAdapters) {
    struct Case {
        const char* name;
        PcVideoConfig config;
        int scan_al;  // -1: no selection
        int font_al;
        int rows;
    };
    const std::vector<Case> cases{Case{"vga 400 8x8", make(VideoAdapter::Vga), 2, 0x12, 50},
                          Case{"vga 350 8x8", make(VideoAdapter::Vga), 1, 0x12, 43},
                          Case{"vga 400 8x16", make(VideoAdapter::Vga, false, 50), 2, 0x14, 25},
                          Case{"vga 350 8x14", make(VideoAdapter::Vga), 1, 0x11, 25},
                          Case{"vga 200 8x8", make(VideoAdapter::Vga), 0, 0x12, 25},
                          Case{"ega 8x8", make(VideoAdapter::Ega), -1, 0x12, 43},
                          Case{"ega 8x14", make(VideoAdapter::Ega, false, 43), -1, 0x11, 25},
                          Case{"ega has no 8x16", make(VideoAdapter::Ega, false, 43), -1, 0x14, 25},
                          Case{"ega ignores scan lines", make(VideoAdapter::Ega), 2, 0x12, 43},
                          Case{"cga has no fonts", make(VideoAdapter::Cga), -1, 0x12, 25}};
    for (const Case& c : cases) {
        PcVideo v(c.config);
        // A scan_al of -1 makes no selection, leaving the adapter's default line count.
        if (c.scan_al >= 0) v.select_scan_lines(c.scan_al);
        // The mode is set before the font because a scan-line choice only takes effect at the next
        // mode set.
        v.set_mode(3);
        v.load_rom_font(c.font_al);
        EXPECT_EQ(v.rows(), c.rows) << c.name;
        const bool ega_class = c.config.adapter == VideoAdapter::Ega || c.config.adapter == VideoAdapter::Vga;
        // BIOS data byte 84h holds rows minus one on EGA-class adapters, for example 49 for 50
        // rows, and stays 0 on the others.
        EXPECT_EQ(v.bios_data_byte(0x84), ega_class ? c.rows - 1 : 0) << c.name;
    }
}

// Choosing 350 lines (1) changes nothing until set_mode, so the 8x8 font still divides 400 lines
// into 50 rows; after the mode set it gives 43.
TEST(PcVideo, ScanLineChoiceWaitsForTheNextModeSet) {
    PcVideo v(make(VideoAdapter::Vga));
    v.select_scan_lines(1);
    v.load_rom_font(0x12);
    EXPECT_EQ(v.rows(), 50);  // still 400 lines
    v.set_mode(3);
    EXPECT_EQ(v.rows(), 25);
    v.load_rom_font(0x12);
    EXPECT_EQ(v.rows(), 43);
}

// Setting a mode blanks every cell to 0x0720 (a space in attribute 07), turns blink back on, homes
// and shows the cursor and returns to 25 rows, even though the setup started at 50.
TEST(PcVideo, SetModeClearsResetsAndRespectsTheDisplay) {
    PcVideo v(make(VideoAdapter::Vga, false, 50));
    v.poke(40, 10, 'x', 0x1F);
    v.set_blink(0);
    v.set_cursor(5, 6);
    v.set_cursor_shape(0x26, 7);
    v.set_mode(3);
    EXPECT_EQ(v.cell(40, 10), 0x0720);
    EXPECT_TRUE(v.blink());
    EXPECT_EQ(v.cursor().row, 0);
    EXPECT_FALSE(v.cursor_hidden());
    EXPECT_EQ(v.rows(), 25);
    EXPECT_EQ(v.get_mode(), 3);
    v.poke(0, 0, 'k', 0x07);
    // With bit 7 set the memory is kept, so the 'k' poked just before survives.
    v.set_mode(0x83);  // bit 7 keeps the memory and is reported back
    EXPECT_EQ(v.char_at(0, 0), 'k');
    EXPECT_EQ(v.get_mode(), 0x83);
    v.set_mode(7);  // a colour display cannot show mode 7
    EXPECT_EQ(v.get_mode() & 0x7F, 3);
    // modes_set records each mode as asked, so its third entry is 7 although the adapter stayed in
    // mode 3.
    ASSERT_EQ(v.modes_set().size(), 3u);
    EXPECT_EQ(v.modes_set()[2], 7);

    PcVideo mda(make(VideoAdapter::Mda));
    mda.set_mode(3);
    EXPECT_EQ(mda.get_mode(), 7);
    EXPECT_EQ(mda.cursor().start_line, 11);
}

// Turning blink off only works on EGA and VGA, and BIOS data byte 65h bit 5 follows whether blink
// is on.
TEST(PcVideo, BlinkOnlyFromTheEgaOn) {
    for (VideoAdapter a : {VideoAdapter::Mda, VideoAdapter::Cga, VideoAdapter::Ega, VideoAdapter::Vga}) {
        PcVideo v(make(a));
        v.set_blink(0);
        const bool switched = a == VideoAdapter::Ega || a == VideoAdapter::Vga;
        EXPECT_EQ(v.blink(), !switched);
        EXPECT_EQ((v.bios_data_byte(0x65) & 0x20) != 0, !switched);
    }
}

// CRTC registers 0Ah and 0Bh set the cursor's start and end lines, and the BIOS data word at 60h
// mirrors them as start << 8 | end, here 0x0507.
TEST(PcVideo, CrtcCursorRegistersOnTheBiosPort) {
    PcVideo v(make(VideoAdapter::Ega));
    v.crtc_write(0x3B4, 0x0A, 2);  // not this adapter's port: recorded only
    v.crtc_write(0x3D4, 0x0A, 5);
    v.crtc_write(0x3D4, 0x0B, 7);
    EXPECT_EQ(v.cursor().start_line, 5);
    EXPECT_EQ(v.cursor().end_line, 7);
    EXPECT_EQ(v.crtc_writes().size(), 3u);
    EXPECT_EQ(v.bios_data_word(0x60), (5 << 8) | 7);
}

// Function 09h writes the character with its attribute at the cursor, giving 0x4E51 for 'Q' in
// 4Eh. The BIOS data word at 50h holds the cursor as row << 8 | column.
TEST(PcVideo, CursorAndBiosCells) {
    PcVideo v(make(VideoAdapter::Vga));
    v.set_cursor(3, 70);
    v.bios_write_cell('Q', 0x4E);
    EXPECT_EQ(v.cell(3, 70), 0x4E00 | 'Q');
    EXPECT_EQ(v.bios_read_cell(), 0x4E00 | 'Q');
    EXPECT_EQ(v.cursor().column, 70);  // function 09h does not move the cursor
    EXPECT_EQ(v.bios_data_word(0x50), (3 << 8) | 70);
    v.set_cursor(30, 0);  // below the 25 rows: nothing is written
    v.bios_write_cell('Z', 0x07);
    EXPECT_NE(v.char_at(30, 0), 'Z');
    // Both write calls are counted, including the one below the screen that wrote nothing.
    EXPECT_EQ(v.bios_cell_writes(), 2);
    EXPECT_EQ(v.bios_cell_reads(), 1);
}

// Scrolls rows 0 to 2 of column 0 only, leaving row 3 ('d') and column 1 alone. Scrolling up 1
// turns a, b, c into b, c and a blank. Both a line count of 0 and one larger than the three rows
// blank the whole rectangle in attribute 3Fh.
TEST(PcVideo, ScrollMovesRowsAndBlanksInTheAttribute) {
    struct Case {
        bool up;
        int lines;
        std::vector<std::string> rows;  // columns 0..3 of rows 0..3 afterwards
    };
    const std::vector<Case> cases{Case{true, 1, {"b", "c", " ", "d"}}, Case{false, 1, {" ", "a", "b", "d"}},
                          Case{true, 2, {"c", " ", " ", "d"}}, Case{true, 0, {" ", " ", " ", "d"}},
                          Case{false, 5, {" ", " ", " ", "d"}}};
    for (const Case& c : cases) {
        PcVideo v(make(VideoAdapter::Vga));
        v.fill('.', 0x07);
        for (int r = 0; r < 4; ++r) v.poke(r, 0, static_cast<char>('a' + r), 0x07);
        v.scroll(c.up, 0, 0, 2, 0, 0x3F, c.lines);
        for (int r = 0; r < 4; ++r) {
            EXPECT_EQ(v.char_at(r, 0), c.rows[r][0]) << r;
            EXPECT_EQ(v.attr_at(r, 0), c.rows[r][0] == ' ' ? 0x3F : 0x07) << r;
            EXPECT_EQ(v.char_at(r, 1), '.');  // outside the rectangle
        }
    }
}

// With page 1 in view, BIOS byte 62h holds 1, and page 0's first cell at B800:0000 is not shown
// until select_page(0), which also sets the page offset word at 4Eh to 0.
TEST(PcVideo, PagesShowTheirOwnMemory) {
    PcVideoConfig config = make(VideoAdapter::Cga);
    config.page = 1;
    PcVideo v(config);
    EXPECT_EQ(v.bios_data_byte(0x62), 1);
    v.screen_memory(0xB800)[0] = 'p';  // page 0's first cell: not in view
    EXPECT_NE(v.char_at(0, 0), 'p');
    v.select_page(0);
    EXPECT_EQ(v.char_at(0, 0), 'p');
    EXPECT_EQ(v.bios_data_word(0x4E), 0);
}

// Bit 0 of the status port flips as it is read, so each wait ends within a few reads.
TEST(PcVideo, StatusPortTogglesSoRetraceWaitsEnd) {
    PcVideo v(make(VideoAdapter::Cga));
    // The wait the program does: bit 0 to 0, then to 1.
    for (int wait = 0; wait < 3; ++wait) {
        // The read bound of 4 turns a stuck bit into a failure instead of a hang.
        int reads = 0;
        while ((v.status_port() & 0x01) != 0) ASSERT_LT(++reads, 4);
        while ((v.status_port() & 0x01) == 0) ASSERT_LT(++reads, 4);
    }
    EXPECT_EQ(v.retrace_waits(), 3);
    EXPECT_GE(v.status_reads(), 6);
}

// The multitasker check answers 0xFF when there is none. When one is present, the shadow call
// swaps B800h for the configured 7000h, and only then is that segment mapped, as a buffer apart
// from the screen.
TEST(PcVideo, MultitaskerCheckAndShadowBuffer) {
    for (bool present : {false, true}) {
        PcVideoConfig config = make(VideoAdapter::Vga);
        config.multitasker = present;
        config.shadow_segment = 0x7000;
        PcVideo v(config);
        EXPECT_EQ(v.multitasker_check() == 0xFF, !present);
        EXPECT_EQ(v.multitasker_shadow(0xB800), present ? 0x7000 : 0xB800);
        uint8_t* shadow = v.screen_memory(0x7000);
        EXPECT_EQ(shadow != nullptr, present);
        if (shadow != nullptr) {
            shadow[0] = 's';
            EXPECT_EQ(v.shadow_cell(0, 0) & 0xFF, 's');
            EXPECT_NE(v.char_at(0, 0), 's');  // a separate buffer
        }
        EXPECT_EQ(v.multitasker_checks(), 1);
        EXPECT_EQ(v.shadow_calls(), 1);
    }
}

// row_text always spans the 80 columns, while text_at stops at the row's end, so 10 characters
// from column 77 give only " ok".
TEST(PcVideo, RowTextShowsTheCells) {
    PcVideo v(make(VideoAdapter::Vga, false, 50));
    v.poke(49, 78, 'o', 0x07);
    v.poke(49, 79, 'k', 0x07);
    EXPECT_EQ(v.row_text(49).size(), 80u);
    EXPECT_EQ(v.row_text(49).substr(78), "ok");
    EXPECT_EQ(v.text_at(49, 77, 10), " ok");
}

// --- keyboard

TEST(PcKeyboard, PushedKeysComeBackAsTheBiosGivesThem) {
    // Codes below 256 give their character with the key's scan code, so 'a' and 'A' share 1Eh. 256
    // plus a scan code gives ASCII 0 with that scan code, and 266 is the case here that yields
    // ASCII 0Ah with the Enter key's scan 1Ch.
    struct Case {
        int key_code;
        uint8_t ascii, scan;
    };
    const std::vector<Case> cases{Case{266, 0x0A, 0x1C}, Case{13, 13, 0x1C}, Case{27, 27, 0x01}, Case{'a', 'a', 0x1E},
                          Case{'A', 'A', 0x1E}, Case{'1', '1', 0x02}, Case{' ', ' ', 0x39}, Case{8, 8, 0x0E},
                          Case{9, 9, 0x0F}, Case{256 + 0x3B, 0, 0x3B}, Case{256 + 0x50, 0, 0x50}, Case{'/', '/', 0x35}};
    for (const Case& c : cases) {
        PcKeyboard k;
        k.push_key(c.key_code);
        ASSERT_TRUE(k.key_waiting());
        const KeyStroke s = k.read_key();
        EXPECT_EQ(s.ascii, c.ascii) << c.key_code;
        EXPECT_EQ(s.scan, c.scan) << c.key_code;
        EXPECT_FALSE(k.key_waiting());
    }
}

// Keys come back in the order queued, text first ('n' has scan 31h), then the raw 48h. Reading
// from an empty queue throws KeyboardExhausted rather than waiting.
TEST(PcKeyboard, TextKeepsItsOrderAndEmptyQueueThrows) {
    PcKeyboard k;
    k.push_text("Yn");
    k.push(0, 0x48);
    EXPECT_EQ(k.pending(), 3u);
    EXPECT_EQ(k.read_key().ascii, 'Y');
    EXPECT_EQ(k.read_key().scan, 0x31);
    EXPECT_EQ(k.read_key().scan, 0x48);
    EXPECT_EQ(k.keys_read(), 3);
    EXPECT_THROW(k.read_key(), KeyboardExhausted);
    k.give_up_time_slice();
    EXPECT_EQ(k.time_slices_given(), 1);
}

}  // namespace
}  // namespace kav
