// The simulated PC's video: the BIOS video services, the BIOS data area, the
// text-screen memory and the CGA status port, as the screen layer relies on them.
// A test configures the adapter, mode, rows, page and multitasker and inspects
// cells, rows, cursor, blink state and the calls made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kav {

// Mda: monochrome only; Cga: colour, no EGA services; Ega and Vga with a colour
// or a monochrome display (PcVideoConfig::mono_display).
enum class VideoAdapter { Mda, Cga, Ega, Vga };

struct PcVideoConfig {
    VideoAdapter adapter = VideoAdapter::Vga;
    bool mono_display = false;   // EGA/VGA driving a monochrome display
    int mode = 3;                // the mode at start (3 colour text, 7 mono text)
    int rows = 25;               // rows on the screen at start
    int page = 0;                // active page at start
    bool multitasker = false;    // the multitasker answers its installation check
    uint16_t shadow_segment = 0x5000;  // its shadow buffer
};

// One CRT controller write: index port, register, value.
struct CrtcWrite {
    uint16_t port = 0;
    uint8_t index = 0;
    uint8_t value = 0;
};

class PcVideo : public Video {
public:
    PcVideo();
    explicit PcVideo(const PcVideoConfig& config);

    // Start over with a new configuration (screen blanked, counters cleared).
    void configure(const PcVideoConfig& config);
    const PcVideoConfig& config() const { return config_; }

    // --- Video
    uint16_t equipment_list() override;
    uint8_t ega_information() override;
    uint8_t display_combination(uint8_t& display) override;
    uint8_t bios_data_byte(int offset) override;
    uint16_t bios_data_word(int offset) override;
    int get_mode() override;
    void set_mode(int mode) override;
    void select_page(int page) override;
    void select_scan_lines(int scan_line_choice) override;
    void load_rom_font(int font) override;
    void alternate_print_screen() override;
    void crtc_write(uint16_t index_port, uint8_t index, uint8_t value) override;
    void set_blink(int on) override;
    CursorInfo get_cursor() override;
    void set_cursor(int row, int column) override;
    void set_cursor_shape(int start_line, int end_line) override;
    uint16_t bios_read_cell() override;
    void bios_write_cell(uint8_t character, uint8_t attribute) override;
    void scroll(bool up, int top, int left, int bottom, int right, int attr, int lines) override;
    uint8_t* screen_memory(uint16_t segment) override;
    uint8_t status_port() override;
    void interrupts(bool enabled) override;
    uint8_t multitasker_check() override;
    uint16_t multitasker_shadow(uint16_t segment) override;
    void present() override;

    // --- inspection
    // The segment the adapter's text memory is at (B000h mono, B800h colour).
    uint16_t text_segment() const;
    int rows() const { return rows_; }
    int scan_lines() const { return scan_lines_; }
    int font_height() const { return font_height_; }
    bool blink() const { return blink_; }
    bool interrupts_enabled() const { return interrupts_enabled_; }
    // The cell in the visible screen memory (attribute << 8 | character).
    uint16_t cell(int row, int column) const;
    char char_at(int row, int column) const;
    uint8_t attr_at(int row, int column) const;
    // The characters a row shows (80 of them), or `count` from `column`.
    std::string row_text(int row) const;
    std::string text_at(int row, int column, int count) const;
    // The same in the multitasker's shadow buffer.
    uint16_t shadow_cell(int row, int column) const;
    const CursorInfo& cursor() const { return cursor_; }
    bool cursor_hidden() const { return (cursor_.start_line & 0x20) != 0; }
    const std::vector<CrtcWrite>& crtc_writes() const { return crtc_writes_; }
    const std::vector<int>& modes_set() const { return modes_set_; }

    // Calls counted.
    int retrace_waits() const { return retrace_waits_; }    // vertical retrace starts seen
    int status_reads() const { return status_reads_; }
    int bios_cell_writes() const { return bios_cell_writes_; }
    int bios_cell_reads() const { return bios_cell_reads_; }
    int scroll_calls() const { return scroll_calls_; }
    int present_calls() const { return present_calls_; }
    int shadow_calls() const { return shadow_calls_; }
    int multitasker_checks() const { return multitasker_checks_; }
    int scan_line_calls() const { return scan_line_calls_; }
    int font_loads() const { return font_loads_; }
    int blink_calls() const { return blink_calls_; }
    int print_screen_calls() const { return print_screen_calls_; }
    int page_selects() const { return page_selects_; }
    int interrupts_off_count() const { return interrupts_off_; }
    void reset_counters();

    // Writing the screen directly (a test sets up what the user had on screen).
    void poke(int row, int column, char ch, uint8_t attr);
    void fill(char ch, uint8_t attr);

    static constexpr int kColumns = layout_columns;
    static constexpr int kMaxRows = 50;
    static constexpr std::size_t kSegmentBytes = 0x10000;  // a whole segment: room for every page

private:
    bool is_ega_class() const;
    bool mono_active() const;
    uint8_t* visible_memory();
    const uint8_t* visible_memory_const() const;
    void clear_memory(uint8_t* memory, std::size_t cells, uint8_t attr);

    PcVideoConfig config_;
    std::vector<uint8_t> mono_memory_;     // B000h
    std::vector<uint8_t> colour_memory_;   // B800h
    std::vector<uint8_t> shadow_memory_;   // the multitasker's buffer
    int mode_ = 3;
    int rows_ = 25;
    int page_ = 0;
    int scan_lines_ = 400;
    int font_height_ = 16;
    int pending_scan_lines_ = 0;
    bool blink_ = true;
    bool kept_memory_ = false;  // the last mode set had bit 7 (screen kept)
    bool interrupts_enabled_ = true;
    CursorInfo cursor_;
    std::vector<CrtcWrite> crtc_writes_;
    std::vector<int> modes_set_;
    uint8_t status_phase_ = 0;
    int retrace_waits_ = 0;
    int status_reads_ = 0;
    int bios_cell_writes_ = 0;
    int bios_cell_reads_ = 0;
    int scroll_calls_ = 0;
    int present_calls_ = 0;
    int shadow_calls_ = 0;
    int multitasker_checks_ = 0;
    int scan_line_calls_ = 0;
    int font_loads_ = 0;
    int blink_calls_ = 0;
    int print_screen_calls_ = 0;
    int page_selects_ = 0;
    int interrupts_off_ = 0;
};

}  // namespace kav
