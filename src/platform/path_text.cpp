#include "platform/path_text.h"

namespace kav {

std::string path_as_line(std::string_view path) {
    bool plain = true;
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7F) plain = false;
    if (plain) return std::string(path);
    std::string out = "$'";
    for (unsigned char c : path) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\'': out += "\\'"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case 0x1B: out += "\\E"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                const char octal[] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                                      static_cast<char>('0' + (c & 7)), 0};
                out += octal;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '\'';
    return out;
}

}  // namespace kav
