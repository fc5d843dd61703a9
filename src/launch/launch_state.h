// What the launcher keeps for the whole run, and the swap medium and memory
// notes that reserving a medium hands to the run.
#pragma once

#include <cstdint>
#include <string>

namespace kav {

// Where KAV's image goes while a program runs: the swap method's own bit.
enum : int {
    MEDIUM_NONE = 0,
    MEDIUM_EMS = 0x01,   // expanded memory
    MEDIUM_XMS = 0x02,   // extended memory
    MEDIUM_FILE = 0x04,  // a swap file
};

struct SwapSession {
    int medium = MEDIUM_NONE;
    uint16_t main_mcb = 0;          // KAV's main block
    uint16_t environment_mcb = 0;   // KAV's start-up environment block
    uint16_t system_first_mcb = 0;  // the first MCB of the system
    uint16_t first_further = 0;     // MCB of KAV's first further block, 0 if none
    int further_blocks = 0;
    uint32_t total = 0;             // paragraphs of the swap image
    uint16_t ems_handle = 0;
    uint16_t page_frame = 0;
    uint16_t xms_entry_segment = 0, xms_entry_offset = 0;
    uint16_t xms_handle = 0;
    int file = -1;                  // swap file handle while open
    std::string swap_file;          // full name of the swap file
    // Running positions while the image is written.
    uint16_t ems_page = 0, ems_paragraph = 0;
    bool ems_mapped = false;
    uint32_t xms_offset = 0;
};

struct LaunchState {
    std::string command_processor;   // resolved once, empty until needed
    std::string processor_switches;  // from COMSPEC, followed by one blank
    SwapSession swap;
};

}  // namespace kav
