// The simulated PC's video BIOS, BIOS data area, text memory and status port.
#include "platform/pc/pc_video.h"

#include "platform/text_rect.h"

#include <algorithm>
#include <cstring>

namespace kav {

namespace {

constexpr uint16_t kMonoSegment = 0xB000;
constexpr uint16_t kColourSegment = 0xB800;
constexpr uint8_t kBlank = 0x20;
constexpr uint8_t kBlankAttr = 0x07;

bool colour_text_mode(int mode) { return mode >= 0 && mode <= 3; }

}  // namespace

PcVideo::PcVideo() { configure(PcVideoConfig{}); }

PcVideo::PcVideo(const PcVideoConfig& config) { configure(config); }

void PcVideo::configure(const PcVideoConfig& config) {
    config_ = config;
    mono_memory_.assign(kSegmentBytes, 0);
    colour_memory_.assign(kSegmentBytes, 0);
    shadow_memory_.assign(kSegmentBytes, 0);
    clear_memory(mono_memory_.data(), kSegmentBytes / 2, kBlankAttr);
    clear_memory(colour_memory_.data(), kSegmentBytes / 2, kBlankAttr);
    clear_memory(shadow_memory_.data(), kSegmentBytes / 2, kBlankAttr);
    crtc_writes_.clear();
    modes_set_.clear();
    reset_counters();
    interrupts_enabled_ = true;
    blink_ = true;
    kept_memory_ = false;
    status_phase_ = 0x09;  // in a retrace: the next read shows the display

    // The display decides which text mode the machine can be in.
    const bool mono = config_.adapter == VideoAdapter::Mda ||
                      (is_ega_class() && config_.mono_display);
    mode_ = config_.mode & 0x7F;
    if (mono && mode_ != 7) mode_ = 7;
    if (!mono && mode_ == 7) mode_ = 3;

    // Rows at start: only EGA and VGA offer more than 25, and only in the
    // combinations their ROM fonts give.
    if (config_.adapter == VideoAdapter::Vga) {
        if (config_.rows == 50) { scan_lines_ = 400; font_height_ = 8; }
        else if (config_.rows == 43) { scan_lines_ = 350; font_height_ = 8; }
        else { scan_lines_ = 400; font_height_ = 16; }
        pending_scan_lines_ = 400;
    } else if (config_.adapter == VideoAdapter::Ega) {
        scan_lines_ = 350;
        font_height_ = config_.rows == 43 ? 8 : 14;
        pending_scan_lines_ = 350;
    } else {
        scan_lines_ = config_.adapter == VideoAdapter::Mda ? 350 : 200;
        font_height_ = config_.adapter == VideoAdapter::Mda ? 14 : 8;
        pending_scan_lines_ = scan_lines_;
    }
    rows_ = is_ega_class() ? scan_lines_ / font_height_ : 25;
    page_ = config_.adapter == VideoAdapter::Mda ? 0 : std::clamp(config_.page, 0, 7);
    cursor_ = CursorInfo{};
    if (mono) { cursor_.start_line = 11; cursor_.end_line = 12; }
}

bool PcVideo::is_ega_class() const {
    return config_.adapter == VideoAdapter::Ega || config_.adapter == VideoAdapter::Vga;
}

bool PcVideo::mono_active() const { return mode_ == 7; }

uint16_t PcVideo::text_segment() const { return mono_active() ? kMonoSegment : kColourSegment; }

void PcVideo::clear_memory(uint8_t* memory, std::size_t cells, uint8_t attr) {
    for (std::size_t i = 0; i < cells; ++i) {
        memory[i * 2] = kBlank;
        memory[i * 2 + 1] = attr;
    }
}

// The page in view starts at the page number times the regeneration length.
static std::size_t page_offset(int page, int rows) {
    const std::size_t page_bytes = rows > 25 ? 0x2000 : 0x1000;
    return static_cast<std::size_t>(page) * page_bytes;
}

uint8_t* PcVideo::visible_memory() {
    uint8_t* base = mono_active() ? mono_memory_.data() : colour_memory_.data();
    return base + page_offset(page_, rows_);
}

const uint8_t* PcVideo::visible_memory_const() const {
    const uint8_t* base = mono_active() ? mono_memory_.data() : colour_memory_.data();
    return base + page_offset(page_, rows_);
}

// --- identification

uint16_t PcVideo::equipment_list() {
    // Bit 0: a diskette drive; bits 4-5: initial video mode (11b = 80x25
    // monochrome, 10b = 80x25 colour).
    const bool mono = config_.adapter == VideoAdapter::Mda ||
                      (is_ega_class() && config_.mono_display);
    return static_cast<uint16_t>(0x0001 | (mono ? 0x0030 : 0x0020));
}

uint8_t PcVideo::ega_information() {
    // An EGA or VGA answers with its memory size in BL (3 = 256 KiB); anything
    // older leaves BL as it was.
    return is_ega_class() ? 0x03 : 0x10;
}

uint8_t PcVideo::display_combination(uint8_t& display) {
    if (config_.adapter != VideoAdapter::Vga) {
        display = 0;
        return 0x00;  // not supported: AL comes back unchanged
    }
    display = config_.mono_display ? 0x07 : 0x08;
    return 0x1A;
}

uint8_t PcVideo::bios_data_byte(int offset) {
    const uint16_t word = bios_data_word(offset);
    return static_cast<uint8_t>(word & 0xFF);
}

uint16_t PcVideo::bios_data_word(int offset) {
    auto byte_at = [this](int off) -> uint8_t {
        const bool ega = is_ega_class();
        switch (off) {
            case 0x49: return static_cast<uint8_t>(mode_);
            case 0x4A: return mode_ <= 1 ? 40 : 80;
            case 0x4B: return 0;
            case 0x4C: return 0;
            case 0x4D: return rows_ > 25 ? 0x20 : 0x10;
            case 0x4E: return static_cast<uint8_t>(page_offset(page_, rows_) & 0xFF);
            case 0x4F: return static_cast<uint8_t>(page_offset(page_, rows_) >> 8);
            case 0x50: return static_cast<uint8_t>(cursor_.column);
            case 0x51: return static_cast<uint8_t>(cursor_.row);
            case 0x60: return static_cast<uint8_t>(cursor_.end_line);
            case 0x61: return static_cast<uint8_t>(cursor_.start_line);
            case 0x62: return static_cast<uint8_t>(page_);
            case 0x63: return mono_active() ? 0xB4 : 0xD4;
            case 0x64: return 0x03;
            case 0x65: return static_cast<uint8_t>(0x09 | (blink_ ? 0x20 : 0x00));
            // Rows minus one and the character height are kept by EGA and VGA
            // BIOSes only; older ones leave the bytes at 0.
            case 0x84: return ega ? static_cast<uint8_t>(rows_ - 1) : 0;
            case 0x85: return ega ? static_cast<uint8_t>(font_height_) : 0;
            case 0x86: return 0;
            default: return 0;
        }
    };
    return static_cast<uint16_t>(byte_at(offset) | (byte_at(offset + 1) << 8));
}

// --- modes, fonts, scan lines

// Bit 7 reports that the last mode set kept the screen memory.
int PcVideo::get_mode() { return mode_ | (kept_memory_ ? 0x80 : 0); }

void PcVideo::set_mode(int mode) {
    modes_set_.push_back(mode);
    const bool keep_memory = (mode & 0x80) != 0;
    const int m = mode & 0x7F;
    const bool mono_display = config_.adapter == VideoAdapter::Mda ||
                              (is_ega_class() && config_.mono_display);
    // A display takes only the modes it can show; others leave the mode alone.
    if (mono_display ? m != 7 : !colour_text_mode(m)) return;
    mode_ = m;
    kept_memory_ = keep_memory;
    page_ = 0;
    if (config_.adapter == VideoAdapter::Vga) {
        scan_lines_ = pending_scan_lines_;
        font_height_ = scan_lines_ == 350 ? 14 : (scan_lines_ == 200 ? 8 : 16);
    } else if (config_.adapter == VideoAdapter::Ega) {
        scan_lines_ = 350;
        font_height_ = 14;
    }
    rows_ = 25;
    blink_ = true;
    cursor_ = CursorInfo{};
    if (mode_ == 7) { cursor_.start_line = 11; cursor_.end_line = 12; }
    if (!keep_memory) clear_memory(visible_memory(), 0x4000 / 2, kBlankAttr);
}

void PcVideo::select_page(int page) {
    ++page_selects_;
    if (config_.adapter == VideoAdapter::Mda || page < 0 || page > 7) return;  // one page on an MDA
    page_ = page;
}

void PcVideo::select_scan_lines(int scan_line_choice) {
    ++scan_line_calls_;
    if (config_.adapter != VideoAdapter::Vga) return;  // a VGA service
    switch (scan_line_choice) {
        case 0: pending_scan_lines_ = 200; break;
        case 1: pending_scan_lines_ = 350; break;
        case 2: pending_scan_lines_ = 400; break;
        default: break;
    }
}

void PcVideo::load_rom_font(int font) {
    ++font_loads_;
    if (!is_ega_class()) return;
    int height = 0;
    switch (font) {
        case 0x11: height = 14; break;
        case 0x12: height = 8; break;
        case 0x14: height = config_.adapter == VideoAdapter::Vga ? 16 : 0; break;  // 8x16 is VGA only
        default: break;
    }
    if (height == 0) return;
    font_height_ = height;
    rows_ = std::min(scan_lines_ / font_height_, kMaxRows);
    if (config_.adapter == VideoAdapter::Vga) {
        // The VGA BIOS emulates the cursor for the new font: the usual underline.
        cursor_.start_line = (cursor_.start_line & 0x20) | 6;
        cursor_.end_line = 7;
    }
    // An EGA BIOS leaves the cursor lines of the old font: the program writes
    // them into the CRT controller itself.
}

void PcVideo::alternate_print_screen() { ++print_screen_calls_; }

void PcVideo::crtc_write(uint16_t index_port, uint8_t index, uint8_t value) {
    crtc_writes_.push_back({index_port, index, value});
    const uint16_t crt_port = mono_active() ? 0x3B4 : 0x3D4;
    if (index_port != crt_port) return;
    if (index == 0x0A) cursor_.start_line = value & 0x3F;
    if (index == 0x0B) cursor_.end_line = value & 0x1F;
}

void PcVideo::set_blink(int on) {
    ++blink_calls_;
    if (!is_ega_class()) return;  // INT 10h 1003h exists from the EGA on
    blink_ = on != 0;
}

// --- cursor and cells

CursorInfo PcVideo::get_cursor() { return cursor_; }

void PcVideo::set_cursor(int row, int column) {
    cursor_.row = row & 0xFF;
    cursor_.column = column & 0xFF;
}

void PcVideo::set_cursor_shape(int start_line, int end_line) {
    cursor_.start_line = start_line & 0xFF;
    cursor_.end_line = end_line & 0xFF;
}

uint16_t PcVideo::bios_read_cell() {
    ++bios_cell_reads_;
    if (cursor_.row >= rows_ || cursor_.column >= kColumns) return 0;
    const uint8_t* m = visible_memory_const() + (cursor_.row * kColumns + cursor_.column) * 2;
    return static_cast<uint16_t>(m[0] | (m[1] << 8));
}

void PcVideo::bios_write_cell(uint8_t character, uint8_t attribute) {
    ++bios_cell_writes_;
    if (cursor_.row >= rows_ || cursor_.column >= kColumns) return;
    uint8_t* m = visible_memory() + (cursor_.row * kColumns + cursor_.column) * 2;
    m[0] = character;
    m[1] = attribute;
}

void PcVideo::scroll(bool up, int top, int left, int bottom, int right, int attr, int lines) {
    ++scroll_calls_;
    uint8_t* m = visible_memory();
    auto row_at = [&](int r, const TextRect& rect) { return m + (r * kColumns + rect.left) * 2; };
    auto width = [](const TextRect& rect) { return static_cast<std::size_t>(rect.right - rect.left + 1); };
    scroll_rect(
        {top, left, bottom, right}, rows_, kColumns, up, lines,
        [&](int to, int from, const TextRect& rect) { std::memcpy(row_at(to, rect), row_at(from, rect), width(rect) * 2); },
        [&](int row, const TextRect& rect) { clear_memory(row_at(row, rect), width(rect), static_cast<uint8_t>(attr)); });
}

uint8_t* PcVideo::screen_memory(uint16_t segment) {
    const bool mono_display = config_.adapter == VideoAdapter::Mda ||
                              (is_ega_class() && config_.mono_display);
    if (segment == kMonoSegment && mono_display) return mono_memory_.data();
    if (segment == kColourSegment && !mono_display) return colour_memory_.data();
    if (config_.multitasker && segment == config_.shadow_segment && segment != 0) return shadow_memory_.data();
    return nullptr;
}

uint8_t PcVideo::status_port() {
    // Bit 0 (display enable off: horizontal retrace) and bit 3 (vertical
    // retrace) alternate with every read, so a wait for either ends at once.
    ++status_reads_;
    const uint8_t previous = status_phase_;
    status_phase_ ^= 0x09;
    if ((previous & 0x01) == 0 && (status_phase_ & 0x01) != 0) ++retrace_waits_;
    return status_phase_;
}

void PcVideo::interrupts(bool enabled) {
    if (!enabled) ++interrupts_off_;
    interrupts_enabled_ = enabled;
}

uint8_t PcVideo::multitasker_check() {
    ++multitasker_checks_;
    // Without the multitasker the call is DOS's set date with an invalid date:
    // AL = FFh. The multitasker answers with its version instead.
    return config_.multitasker ? 0x02 : 0xFF;
}

uint16_t PcVideo::multitasker_shadow(uint16_t segment) {
    ++shadow_calls_;
    return config_.multitasker ? config_.shadow_segment : segment;
}

void PcVideo::present() { ++present_calls_; }

// --- inspection

uint16_t PcVideo::cell(int row, int column) const {
    if (row < 0 || row >= kMaxRows || column < 0 || column >= kColumns) return 0;
    const uint8_t* m = visible_memory_const() + (row * kColumns + column) * 2;
    return static_cast<uint16_t>(m[0] | (m[1] << 8));
}

char PcVideo::char_at(int row, int column) const { return static_cast<char>(cell(row, column) & 0xFF); }

uint8_t PcVideo::attr_at(int row, int column) const { return static_cast<uint8_t>(cell(row, column) >> 8); }

std::string PcVideo::row_text(int row) const { return text_at(row, 0, kColumns); }

std::string PcVideo::text_at(int row, int column, int count) const {
    std::string out;
    for (int i = 0; i < count && column + i < kColumns; ++i) out.push_back(char_at(row, column + i));
    return out;
}

uint16_t PcVideo::shadow_cell(int row, int column) const {
    if (row < 0 || row >= kMaxRows || column < 0 || column >= kColumns) return 0;
    const uint8_t* m = shadow_memory_.data() + (row * kColumns + column) * 2;
    return static_cast<uint16_t>(m[0] | (m[1] << 8));
}

void PcVideo::reset_counters() {
    retrace_waits_ = status_reads_ = bios_cell_writes_ = bios_cell_reads_ = 0;
    scroll_calls_ = present_calls_ = shadow_calls_ = multitasker_checks_ = 0;
    scan_line_calls_ = font_loads_ = blink_calls_ = print_screen_calls_ = 0;
    page_selects_ = interrupts_off_ = 0;
}

void PcVideo::poke(int row, int column, char ch, uint8_t attr) {
    if (row < 0 || row >= kMaxRows || column < 0 || column >= kColumns) return;
    uint8_t* m = visible_memory() + (row * kColumns + column) * 2;
    m[0] = static_cast<uint8_t>(ch);
    m[1] = attr;
}

void PcVideo::fill(char ch, uint8_t attr) {
    for (int r = 0; r < kMaxRows; ++r)
        for (int c = 0; c < kColumns; ++c) poke(r, c, ch, attr);
}

}  // namespace kav
