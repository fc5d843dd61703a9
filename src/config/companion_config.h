// The companion's 1200-byte settings record (MOL.CFG), read over a built-in copy.
// Fields are reached through accessors at their fixed offsets, so the record can
// be read from and compared with a file byte for byte.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace kav {

struct CompanionConfig {
    static constexpr std::size_t SIZE = 1200;

    // Offsets and widths of the fields the program reads.
    enum : std::size_t {
        MAGIC = 0, MAGIC_WIDTH = 11,
        FINDER_PROGRAM = 11, FINDER_PROGRAM_WIDTH = 80,
        OTHER_PROGRAMS = 91,
        CURRENT_DRIVE_ONLY = 491,
        NETWORK_DRIVES = 493,
        SCREEN_LINES = 495,
        SWAP_ON_LAUNCH = 497,
        LIST_COLOUR = 555,
        OTHER_COLOUR_1 = 557,
        HELP_COLOUR = 559,
        EXCLUDED_DRIVES = 927, EXCLUDED_DRIVES_WIDTH = 15,
        SWAP_METHODS = 942, SWAP_METHODS_WIDTH = 5,
        BAR_COLOUR = 947,
        STATUS_COLOUR = 949,
        OTHER_COLOUR_2 = 951,
        OTHER_COLOUR_3 = 953,
        TRAILER_MAGIC = 1189,
    };

    std::array<uint8_t, SIZE> bytes{};

    // The built-in defaults.
    CompanionConfig();

    int16_t word(std::size_t offset) const {
        return static_cast<int16_t>(bytes[offset] | (bytes[offset + 1] << 8));
    }
    void set_word(std::size_t offset, int16_t value) {
        bytes[offset] = static_cast<uint8_t>(value & 0xFF);
        bytes[offset + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
    }
    // A text field, used only up to its width minus one so that a field without
    // its NUL cannot run into the next one.
    std::string text(std::size_t offset, std::size_t width) const {
        std::size_t n = 0;
        while (n + 1 < width && bytes[offset + n] != 0) ++n;
        return std::string(reinterpret_cast<const char*>(&bytes[offset]), n);
    }
    void set_text(std::size_t offset, std::size_t width, const std::string& value) {
        std::memset(&bytes[offset], 0, width);
        std::memcpy(&bytes[offset], value.data(), value.size() < width ? value.size() : width - 1);
    }

    std::string finder_program() const { return text(FINDER_PROGRAM, FINDER_PROGRAM_WIDTH); }
    int16_t current_drive_only() const { return word(CURRENT_DRIVE_ONLY); }
    int16_t network_drives() const { return word(NETWORK_DRIVES); }
    int16_t screen_lines() const { return word(SCREEN_LINES); }
    int16_t swap_on_launch() const { return word(SWAP_ON_LAUNCH); }
    int16_t list_colour() const { return word(LIST_COLOUR); }
    int16_t other_colour_1() const { return word(OTHER_COLOUR_1); }
    int16_t help_colour() const { return word(HELP_COLOUR); }
    std::string excluded_drives() const { return text(EXCLUDED_DRIVES, EXCLUDED_DRIVES_WIDTH); }
    std::string swap_methods() const { return text(SWAP_METHODS, SWAP_METHODS_WIDTH); }
    int16_t bar_colour() const { return word(BAR_COLOUR); }
    int16_t status_colour() const { return word(STATUS_COLOUR); }
    int16_t other_colour_2() const { return word(OTHER_COLOUR_2); }
    int16_t other_colour_3() const { return word(OTHER_COLOUR_3); }
};

}  // namespace kav
