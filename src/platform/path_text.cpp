#include "platform/path_text.h"

#include <utf8proc.h>

#include "platform/platform.h"

namespace kav {

namespace {

// One character of a path: its bytes (a stray byte that is not part of a valid
// UTF-8 sequence is one on its own), and whether a terminal would take it as a
// control. Besides the C0 controls and DEL, the C1 controls count: a terminal
// takes U+009B as CSI and U+009D as OSC, whether written in UTF-8 (C2 9B) or,
// as a stray byte, the 9Bh of an 8-bit terminal.
struct PathCharacter {
    std::size_t length;
    bool control;
};

PathCharacter character_at(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return {1, lead < 0x20 || lead == 0x7F};
    utf8proc_int32_t code_point = -1;
    const utf8proc_ssize_t length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                                     static_cast<utf8proc_ssize_t>(text.size()), &code_point);
    if (length <= 0 || code_point < 0) return {1, lead <= 0x9F};
    return {static_cast<std::size_t>(length), code_point <= 0x9F};
}

void append_octal(std::string& out, unsigned char c) {
    const char octal[] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                          static_cast<char>('0' + (c & 7)), 0};
    out += octal;
}

}  // namespace

std::string path_as_line(std::string_view path) {
    bool plain = true;
    for (std::size_t i = 0; i < path.size() && plain;) {
        const PathCharacter c = character_at(path.substr(i));
        plain = !c.control;
        i += c.length;
    }
    if (plain) return std::string(path);
    std::string out = "$'";
    for (std::size_t i = 0; i < path.size();) {
        const PathCharacter c = character_at(path.substr(i));
        const unsigned char lead = static_cast<unsigned char>(path[i]);
        switch (lead) {
        case '\\': out += "\\\\"; break;
        case '\'': out += "\\'"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case 0x1B: out += "\\E"; break;
        default:
            for (std::size_t k = 0; k < c.length; ++k) {
                if (c.control) append_octal(out, static_cast<unsigned char>(path[i + k]));
                else out += path[i + k];
            }
        }
        i += c.length;
    }
    out += '\'';
    return out;
}

std::string path_as_line(const Profile& profile, std::string_view path) {
    return profile.paths_quoted_as_lines ? path_as_line(path) : std::string(path);
}

}  // namespace kav
