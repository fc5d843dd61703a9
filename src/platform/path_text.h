// Paths in the program's messages and output, where every path must stay one
// line and never reach a terminal as a control sequence.
#pragma once

#include <string>
#include <string_view>

namespace kav {

// A path as one line of output. A path holding a control character (a line end
// above all, which would split it into two paths, or a C1 control such as CSI,
// in UTF-8 or as a stray byte) is written in the shell's $'...' quoting, so
// every line is one path and can be pasted back; any other path, other
// characters and bytes that are not UTF-8 included, is written byte for byte.
std::string path_as_line(std::string_view path);

struct Profile;

// A path as one line of the program's output on a platform: quoted as above
// where its profile asks for it, else exactly as stored.
std::string path_as_line(const Profile& profile, std::string_view path);

}  // namespace kav
