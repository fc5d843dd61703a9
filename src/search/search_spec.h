// The search criteria taken from the command line.
#pragma once

#include <cstdint>
#include <string>

namespace kav {

struct SearchSpec {
    std::string mask;              // upper-case NAME.EXT of the start argument
    bool fuzzy = false;            // /~
    std::string fuzzy_key;         // phonetic key of the mask's name
    uint16_t date_from = 0;        // /G, 0 = no bound
    uint16_t date_to = 0;          // /L, 0 = no bound
    uint16_t date_on = 0;          // /=, 0 = no test
    bool weekday_filter = false;   // /W
    bool weekdays[10] = {};        // indexed by digit, 0 = Sunday
    bool exclude_active = false;   // /!
    std::string exclude_mask;      // upper case
    uint16_t attribute_set = 0x27; // /Z
    bool attribute_filter = false; // /Z was given
    bool network_option = false;   // /LN
};

}  // namespace kav
