// One directory as a host walk delivered it, for comparing whole walks.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace kav::test {

struct Visit {
    std::string path;
    std::string name;
    uint8_t attrib;
    uint16_t date;
    uint16_t time;
    bool operator==(const Visit&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Visit& v) {
    return os << v.path << " [" << v.name << " " << int(v.attrib) << " " << v.date << " " << v.time << "]";
}

}  // namespace kav::test
