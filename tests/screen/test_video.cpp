// Adapter detection, line counts, blink, the multitasker buffer and the cursor.
#include <gtest/gtest.h>

#include "platform/pc/pc_machine.h"
#include "test_video_fixture.h"

namespace kav::test {
namespace {

struct DetectCase {
    const char* name;
    PcVideoConfig config;
    std::map<std::string, std::string> env;
    int mono, colour, ega, vga, snow, bios, mono_cursor, rows;
    uint16_t segment;
};

class DetectTest : public ::testing::TestWithParam<DetectCase> {};

// The four flags are forced to 1 first, so any case that expects 0 shows that detection writes the
// field itself and does not keep an earlier value.
TEST_P(DetectTest, FillsTheVideoState) {
    const DetectCase& c = GetParam();
    ScreenRig rig(c.config, c.env);
    // Leftovers from an earlier detection must not survive.
    rig.screen.state.ega_present = 1;
    rig.screen.state.snow_check = 1;
    rig.screen.state.mono_adapter = 1;
    rig.screen.state.colour_adapter = 1;
    rig.detect();
    const VideoState& v = rig.screen.state;
    EXPECT_EQ(v.mono_adapter, c.mono);
    EXPECT_EQ(v.colour_adapter, c.colour);
    EXPECT_EQ(v.ega_present, c.ega);
    EXPECT_EQ(v.vga_present, c.vga);
    EXPECT_EQ(v.snow_check, c.snow);
    EXPECT_EQ(v.use_bios_output, c.bios);
    EXPECT_EQ(v.mono_cursor, c.mono_cursor);
    EXPECT_EQ(v.screen_rows, c.rows);
    // The expected segment is 0xB000 whenever mono_adapter is 1 and 0xB800 whenever colour_adapter
    // is 1. Adapter variables such as MONO or CGA never move it.
    EXPECT_EQ(v.video_segment, c.segment);
    // The segment found is one the machine has memory at.
    EXPECT_NE(rig.video.screen_memory(v.video_segment), nullptr);
}

// Each row holds the adapter setup, the environment, and the expected flags, rows and segment, in
// field order. For example, "Cga" expects snow 1, but "Vga" expects snow 1 only with CGA set, as
// in "VgaWithCga". ega is 1 for both EGA and VGA, while vga is 1 only for VGA. The last argument
// names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Adapters, DetectTest,
    ::testing::Values(
        DetectCase{"Mda", adapter_config(VideoAdapter::Mda), {}, 1, 0, 0, 0, 0, 0, 0, 25, 0xB000},
        DetectCase{"Cga", adapter_config(VideoAdapter::Cga), {}, 0, 1, 0, 0, 1, 0, 0, 25, 0xB800},
        DetectCase{"EgaColour43", adapter_config(VideoAdapter::Ega, false, 43), {}, 0, 1, 1, 0, 0, 0, 0, 43, 0xB800},
        DetectCase{"EgaMono", adapter_config(VideoAdapter::Ega, true), {}, 1, 0, 1, 0, 0, 0, 0, 25, 0xB000},
        DetectCase{"VgaColour50", adapter_config(VideoAdapter::Vga, false, 50), {}, 0, 1, 1, 1, 0, 0, 0, 50, 0xB800},
        DetectCase{"VgaMono", adapter_config(VideoAdapter::Vga, true), {}, 1, 0, 1, 1, 0, 0, 0, 25, 0xB000},
        // MONO changes the cursor only: memory and rows stay the colour card's.
        DetectCase{"VgaWithMono", adapter_config(VideoAdapter::Vga, false, 50), {{"MONO", "1"}}, 0, 1, 1, 1, 0, 0, 1, 50, 0xB800},
        // CGA (even empty) forces the retrace wait and 25 rows whatever the BIOS says.
        DetectCase{"VgaWithCga", adapter_config(VideoAdapter::Vga, false, 50), {{"CGA", ""}}, 0, 1, 1, 1, 1, 0, 0, 25, 0xB800},
        DetectCase{"VgaWithBios", adapter_config(VideoAdapter::Vga, false, 43), {{"BIOS", "x"}}, 0, 1, 1, 1, 0, 1, 0, 43, 0xB800},
        DetectCase{"MdaWithAll", adapter_config(VideoAdapter::Mda), {{"MONO", ""}, {"CGA", ""}, {"BIOS", ""}}, 1, 0, 0, 0, 1, 1, 1, 25, 0xB000}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike ScreenRig, a full PcMachine is used here and variables are set through m.env, so
// detection must reach the machine's own environment. "OTHER" shows that an unrelated variable
// changes no flag and keeps 50 rows. In every case "hi" must appear on screen.
TEST(Detect, ReadsTheVariablesFromTheMachinesEnvironment) {
    struct Case {
        const char* name;
        int snow, bios, mono_cursor, rows;
    };
    for (const Case& c : {Case{"CGA", 1, 0, 0, 25}, Case{"BIOS", 0, 1, 0, 50}, Case{"MONO", 0, 0, 1, 50},
                          Case{"OTHER", 0, 0, 0, 50}}) {
        PcMachine m;
        m.video().configure(adapter_config(VideoAdapter::Vga, false, 50));
        m.env(c.name, "1");
        Screen screen;
        screen.platform = &m.platform();
        video_detect(screen);
        EXPECT_EQ(screen.state.snow_check, c.snow) << c.name;
        EXPECT_EQ(screen.state.use_bios_output, c.bios) << c.name;
        EXPECT_EQ(screen.state.mono_cursor, c.mono_cursor) << c.name;
        EXPECT_EQ(screen.state.screen_rows, c.rows) << c.name;
        screen_put_string(screen, 0, 0, 0x1F, "hi");
        EXPECT_EQ(m.video().text_at(0, 0, 2), "hi");
        // With BIOS set, each of the two characters is one BIOS cell write. The other cases write
        // screen memory and make no BIOS writes.
        EXPECT_EQ(m.video().bios_cell_writes(), c.bios ? 2 : 0) << c.name;
    }
}

// Colour adapters on page 2 or 1 end on page 0 after one page select. The mono EGA stays on page 1
// with no select. A VGA already on page 0 gets no select call at all. The page is read back from
// BIOS data byte 0x62.
TEST(Detect, SwitchesToPageZeroExceptOnAMonochromeAdapter) {
    struct Case {
        PcVideoConfig config;
        int page_after;
        int selects;
    };
    PcVideoConfig colour = adapter_config(VideoAdapter::Cga);
    colour.page = 2;
    PcVideoConfig vga = adapter_config(VideoAdapter::Vga);
    vga.page = 1;
    PcVideoConfig mono = adapter_config(VideoAdapter::Ega, true);
    mono.page = 1;
    PcVideoConfig already = adapter_config(VideoAdapter::Vga);
    for (const Case& c : {Case{colour, 0, 1}, Case{vga, 0, 1}, Case{mono, 1, 0}, Case{already, 0, 0}}) {
        ScreenRig rig(c.config);
        rig.detect();
        EXPECT_EQ(rig.video.bios_data_byte(0x62), c.page_after);
        EXPECT_EQ(rig.video.page_selects(), c.selects);
    }
}

// On the second detection the environment is empty, yet BIOS and MONO stay set. vga_present is
// also still 1, because it comes from the adapter, not the environment.
TEST(Detect, FlagsSetByTheEnvironmentAreNeverCleared) {
    ScreenRig rig(adapter_config(VideoAdapter::Vga), {{"BIOS", ""}, {"MONO", ""}});
    rig.detect();
    rig.environment.vars.clear();
    rig.detect();
    EXPECT_EQ(rig.screen.state.use_bios_output, 1);
    EXPECT_EQ(rig.screen.state.mono_cursor, 1);
    EXPECT_EQ(rig.screen.state.vga_present, 1);
}

// request is the row count asked for and result is the return code (0 done, 1 refused). rows is
// the expected count afterwards, crtc the expected register writes in order, and
// cursor_start/cursor_end the cursor lines expected after a successful change.
struct LinesCase {
    const char* name;
    PcVideoConfig config;
    std::map<std::string, std::string> env;
    int request;
    int result;
    int rows;
    std::vector<CrtcWrite> crtc;
    int cursor_start, cursor_end;
};

class SetLinesTest : public ::testing::TestWithParam<LinesCase> {};

TEST_P(SetLinesTest, ChoosesScanLinesAndFontsPerAdapter) {
    const LinesCase& c = GetParam();
    ScreenRig rig(c.config, c.env);
    rig.detect();
    const int rows_before = rig.screen.state.screen_rows;
    // A marker cell and the old cursor are recorded, so a refused request can be shown to leave
    // the screen contents, the mode, the font and the cursor untouched.
    rig.video.poke(0, 0, 'Q', 0x1E);
    const CursorInfo cursor_before = rig.video.cursor();

    EXPECT_EQ(video_set_lines(rig.screen, c.request), c.result);
    EXPECT_EQ(rig.screen.state.screen_rows, c.rows);
    EXPECT_EQ(rig.video.rows(), c.rows);
    // ASSERT stops the test before the loop could index past a shorter list of actual writes.
    ASSERT_EQ(rig.video.crtc_writes().size(), c.crtc.size());
    for (std::size_t i = 0; i < c.crtc.size(); ++i) {
        EXPECT_EQ(rig.video.crtc_writes()[i].port, c.crtc[i].port);
        EXPECT_EQ(rig.video.crtc_writes()[i].index, c.crtc[i].index);
        EXPECT_EQ(rig.video.crtc_writes()[i].value, c.crtc[i].value);
    }
    if (c.result == 0) {
        // The mode set cleared the screen; Print Screen was told about the rows.
        EXPECT_EQ(rig.video.char_at(0, 0), ' ');
        EXPECT_EQ(rig.video.print_screen_calls(), 1);
        EXPECT_EQ(video_bios_rows(rig.screen), c.rows);
        EXPECT_EQ(rig.video.get_mode(), 3);
        EXPECT_EQ(rig.video.cursor().start_line, c.cursor_start);
        EXPECT_EQ(rig.video.cursor().end_line, c.cursor_end);
    } else {
        // On refusal the count is whatever detection found, which every refusing case expects to
        // be 25.
        EXPECT_EQ(rows_before, c.rows);
        EXPECT_EQ(rig.video.char_at(0, 0), 'Q');
        EXPECT_TRUE(rig.video.modes_set().empty());
        EXPECT_EQ(rig.video.font_loads(), 0);
        EXPECT_EQ(rig.video.cursor().start_line, cursor_before.start_line);
    }
}

const std::vector<CrtcWrite> kNone;
// Both lists write index 0x0A and then 0x0B through port 0x3D4. Their values, 5/7 and 11/13, are
// the same pairs the EGA cases expect as cursor start and end lines.
const std::vector<CrtcWrite> kEga43 = {{0x3D4, 0x0A, 5}, {0x3D4, 0x0B, 7}};
const std::vector<CrtcWrite> kEga25 = {{0x3D4, 0x0A, 11}, {0x3D4, 0x0B, 13}};

// On a VGA only 43 or 50 rows are kept, so a request for 30 gives 25. On an EGA a request for 50
// also gives 25. MDA, CGA, mono EGA, and a VGA with CGA set all refuse with 1 and stay at 25. BIOS
// output does not block the change.
INSTANTIATE_TEST_SUITE_P(
    Adapters, SetLinesTest,
    ::testing::Values(
        LinesCase{"Vga50", adapter_config(VideoAdapter::Vga), {}, 50, 0, 50, kNone, 6, 7},
        LinesCase{"Vga43", adapter_config(VideoAdapter::Vga), {}, 43, 0, 43, kNone, 6, 7},
        LinesCase{"Vga25From50", adapter_config(VideoAdapter::Vga, false, 50), {}, 25, 0, 25, kNone, 6, 7},
        LinesCase{"Vga43From50", adapter_config(VideoAdapter::Vga, false, 50), {}, 43, 0, 43, kNone, 6, 7},
        LinesCase{"VgaOddCountGives25", adapter_config(VideoAdapter::Vga, false, 43), {}, 30, 0, 25, kNone, 6, 7},
        LinesCase{"Ega43", adapter_config(VideoAdapter::Ega), {}, 43, 0, 43, kEga43, 5, 7},
        LinesCase{"Ega50Gives25", adapter_config(VideoAdapter::Ega, false, 43), {}, 50, 0, 25, kEga25, 11, 13},
        LinesCase{"Ega25", adapter_config(VideoAdapter::Ega, false, 43), {}, 25, 0, 25, kEga25, 11, 13},
        LinesCase{"MdaRefuses", adapter_config(VideoAdapter::Mda), {}, 43, 1, 25, kNone, 0, 0},
        LinesCase{"CgaRefuses", adapter_config(VideoAdapter::Cga), {}, 50, 1, 25, kNone, 0, 0},
        LinesCase{"EgaMonoRefuses", adapter_config(VideoAdapter::Ega, true), {}, 43, 1, 25, kNone, 0, 0},
        LinesCase{"VgaWithCgaRefuses", adapter_config(VideoAdapter::Vga), {{"CGA", ""}}, 50, 1, 25, kNone, 0, 0},
        LinesCase{"VgaWithBiosWorks", adapter_config(VideoAdapter::Vga), {{"BIOS", ""}}, 50, 0, 50, kNone, 6, 7}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SetLines, VgaSelectsScanLinesBeforeTheModeAndFontAfterIt) {
    // On a VGA the scan-line choice only counts when the mode is set after it,
    // and the rows only change when the font is loaded after the mode.
    ScreenRig rig(adapter_config(VideoAdapter::Vga));
    rig.detect();
    ASSERT_EQ(video_set_lines(rig.screen, 43), 0);
    // 350 scan lines with an 8-line font give 350 / 8 = 43.75, so 43 whole text rows.
    EXPECT_EQ(rig.video.scan_lines(), 350);
    EXPECT_EQ(rig.video.font_height(), 8);
    EXPECT_EQ(rig.video.scan_line_calls(), 1);
    EXPECT_EQ(rig.video.font_loads(), 1);
    ASSERT_EQ(rig.video.modes_set().size(), 1u);
    EXPECT_EQ(rig.video.modes_set()[0], 3);
}

TEST(BiosRows, ComeFromTheDataAreaOnlyOnEgaAndVga) {
    struct Case {
        PcVideoConfig config;
        int rows;
    };
    // Older BIOSes keep no row count: the byte reads 0.
    for (const Case& c : {Case{adapter_config(VideoAdapter::Vga, false, 43), 43},
                          Case{adapter_config(VideoAdapter::Ega), 25},
                          Case{adapter_config(VideoAdapter::Cga), 1},
                          Case{adapter_config(VideoAdapter::Mda), 1}}) {
        // No detect() call is made here, so the count comes straight from the configured machine.
        // CGA and MDA expect 1 rather than the 0 the byte holds.
        ScreenRig rig(c.config);
        EXPECT_EQ(video_bios_rows(rig.screen), c.rows);
    }
}

// Switching blink off returns 0 and makes one BIOS blink call on both EGA kinds and on the VGA.
// CGA and MDA return 1, keep blink on and make no call. Asking for blink again leaves it on in
// every case.
TEST(Blink, OnlyEgaAndVgaSwitchToBrightBackgrounds) {
    struct Case {
        PcVideoConfig config;
        int result;
        bool blink_after_off;
    };
    for (const Case& c : {Case{adapter_config(VideoAdapter::Vga), 0, false},
                          Case{adapter_config(VideoAdapter::Ega), 0, false},
                          Case{adapter_config(VideoAdapter::Ega, true), 0, false},
                          Case{adapter_config(VideoAdapter::Cga), 1, true},
                          Case{adapter_config(VideoAdapter::Mda), 1, true}}) {
        ScreenRig rig(c.config);
        rig.detect();
        EXPECT_EQ(video_set_blink(rig.screen, 0), c.result);
        EXPECT_EQ(rig.video.blink(), c.blink_after_off);
        EXPECT_EQ(rig.video.blink_calls(), c.result == 0 ? 1 : 0);
        video_set_blink(rig.screen, 1);
        EXPECT_TRUE(rig.video.blink());
    }
}

// The shadow segment 0x6200 is configured in both runs, but it is returned only when the
// multitasker is present; otherwise the result is 0. The presence check is made exactly once
// either way, and the shadow request only when present.
TEST(Multitasker, BufferOnlyWhenItAnswers) {
    for (bool present : {false, true}) {
        PcVideoConfig config = adapter_config(VideoAdapter::Vga);
        config.multitasker = present;
        config.shadow_segment = 0x6200;
        ScreenRig rig(config);
        rig.detect();
        const unsigned got = video_multitasker_buffer(rig.screen, rig.screen.state.video_segment);
        EXPECT_EQ(got, present ? 0x6200u : 0u);
        EXPECT_EQ(rig.screen.state.multitasker_present, present ? 1 : 0);
        EXPECT_EQ(rig.video.multitasker_checks(), 1);
        EXPECT_EQ(rig.video.shadow_calls(), present ? 1 : 0);
    }
}

TEST(Cursor, ShapesPerAdapterAndKind) {
    struct Case {
        PcVideoConfig config;
        std::map<std::string, std::string> env;
        int kind;
        int start, end;
    };
    const PcVideoConfig vga = adapter_config(VideoAdapter::Vga);
    const PcVideoConfig mda = adapter_config(VideoAdapter::Mda);
    for (const Case& c : {Case{vga, {}, 1, 6, 7}, Case{vga, {}, 0, 6, 7}, Case{vga, {}, 9, 0, 7},
                          Case{vga, {{"MONO", ""}}, 1, 11, 12}, Case{vga, {{"MONO", ""}}, 9, 0, 12},
                          Case{mda, {}, 1, 11, 12}, Case{mda, {}, 9, 0, 12}}) {
        ScreenRig rig(c.config, c.env);
        rig.detect();
        cursor_hide(rig.screen);
        cursor_shape(rig.screen, c.kind);
        EXPECT_EQ(rig.video.cursor().start_line, c.start) << "kind " << c.kind;
        EXPECT_EQ(rig.video.cursor().end_line, c.end) << "kind " << c.kind;
        // Both output pointers are null; cursor_get still returns 0 for a visible cursor.
        EXPECT_EQ(cursor_get(rig.screen, nullptr, nullptr), 0);
    }
}

TEST(Cursor, HideSetsBitFiveAndGetReportsIt) {
    ScreenRig rig(adapter_config(VideoAdapter::Vga));
    rig.detect();
    cursor_set(rig.screen, 12, 34);
    int row = -1, column = -1;
    EXPECT_EQ(cursor_get(rig.screen, &row, &column), 0);
    EXPECT_EQ(row, 12);
    EXPECT_EQ(column, 34);
    cursor_hide(rig.screen);
    EXPECT_EQ(cursor_get(rig.screen, &row, &column), 1);
    EXPECT_TRUE(rig.video.cursor_hidden());
    EXPECT_EQ(rig.video.cursor().start_line, 0x26);
    EXPECT_EQ(rig.video.cursor().end_line, 0x07);
}

// The same read runs once for each output path. Only the BIOS path moves the cursor, onto the cell
// it read at (7,3). Only the retrace path waits for retraces.
TEST(ReadAttr, ReadsTheAdapterCellInEveryPath) {
    for (Path p : {Path::Memory, Path::Retrace, Path::Bios}) {
        ScreenRig rig(path_config(p), path_env(p));
        rig.detect();
        rig.video.poke(7, 3, 'A', 0x4E);
        cursor_set(rig.screen, 1, 1);
        int attr = -1;
        screen_read_attr(rig.screen, 7, 3, &attr);
        EXPECT_EQ(attr, 0x4E) << path_name(p);
        int row = 0, column = 0;
        cursor_get(rig.screen, &row, &column);
        if (p == Path::Bios) {
            // Through the BIOS the cursor is left on the cell.
            EXPECT_EQ(row, 7);
            EXPECT_EQ(column, 3);
        } else {
            EXPECT_EQ(row, 1);
        }
        EXPECT_EQ(rig.video.retrace_waits() > 0, p == Path::Retrace) << path_name(p);
    }
}

TEST(ReadAttr, ReadsTheAdapterMemoryNotTheMultitaskerBuffer) {
    PcVideoConfig config = adapter_config(VideoAdapter::Vga);
    config.multitasker = true;
    ScreenRig rig(config);
    rig.detect();
    rig.screen.state.video_segment =
        static_cast<uint16_t>(video_multitasker_buffer(rig.screen, rig.screen.state.video_segment));
    rig.video.poke(2, 2, 'x', 0x17);
    // The offset is (2 × 80 + 2) × 2 + 1 = 325: each cell is two bytes, character first, in rows
    // of 80. This plants a different attribute in the shadow copy of cell (2,2).
    rig.video.screen_memory(config.shadow_segment)[(2 * 80 + 2) * 2 + 1] = 0x70;
    int attr = 0;
    screen_read_attr(rig.screen, 2, 2, &attr);
    EXPECT_EQ(attr, 0x17);
}

TEST(Mode, GetClearsBitSevenAndSetReachesTheBios) {
    ScreenRig rig(adapter_config(VideoAdapter::Vga));
    rig.detect();
    rig.video.poke(0, 0, 'Z', 0x07);
    video_set_mode(rig.screen, 0x83);  // bit 7: keep the screen
    EXPECT_EQ(rig.video.char_at(0, 0), 'Z');
    // Mode 0x83 reads back as 3, because bit 7 is not reported.
    EXPECT_EQ(video_get_mode(rig.screen), 3);
    // Without bit 7 the mode set clears the screen, so the 'Z' cell becomes a space.
    video_set_mode(rig.screen, 3);
    EXPECT_EQ(rig.video.char_at(0, 0), ' ');
}

}  // namespace
}  // namespace kav::test
