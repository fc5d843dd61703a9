#include "platform/path_text.h"

namespace kav {

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0.
std::size_t utf8_sequence(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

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
    const std::size_t length = utf8_sequence(text);
    if (length == 0) return {1, lead <= 0x9F};
    return {length, lead == 0xC2 && static_cast<unsigned char>(text[1]) <= 0x9F};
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

}  // namespace kav
