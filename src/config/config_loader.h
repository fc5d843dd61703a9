// Finding and reading the companion's settings file MOL.CFG over the built-in
// record, and the swap-media flags derived from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/companion_config.h"
#include "platform/platform.h"

namespace kav {

inline constexpr const char* config_file_name = "MOL.CFG";

// Swap-media bits of the swap_methods letters.
enum : uint16_t {
    SWAP_EMS = 0x01,
    SWAP_XMS = 0x02,
    SWAP_FILE = 0x04,
    SWAP_XMS_FIRST = 0x10,
};

// Reads the file at `path` over `config`. A file that cannot be opened, or whose
// magic texts are wrong, ends the program with exit code 1 after its messages. A
// short file (or a failed read) overlays only the bytes read, silently; of a long
// file only the first 1200 bytes are read. A file the platform does not trust is
// not read: a message says so and the built-in values stay.
void load_companion_config(Platform& platform, CompanionConfig& config, const std::string& path);

// E adds 01h, X 02h, D 04h among the first three characters; a first X adds 10h.
uint16_t swap_method_flags_of(const CompanionConfig& config);

// The full path of MOL.CFG in the current directory, else in the first PATH
// directory that has it, else in the first of `extra_directories` that has it;
// empty when there is none.
std::string find_config_file(Platform& platform, const std::vector<std::string>& extra_directories = {});
// Only the given directories, in order.
std::string find_config_file_in(Platform& platform, const std::vector<std::string>& directories);

}  // namespace kav
