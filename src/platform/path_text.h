// Paths in the program's messages and output, where every path must stay one
// line and never reach a terminal as a control sequence.
#pragma once

#include <string>
#include <string_view>

namespace kav {

// A path as one line of output. A path holding a control character (a line end
// above all, which would split it into two paths) is written in the shell's
// $'...' quoting, so every line is one path and can be pasted back; any other
// path is written byte for byte.
std::string path_as_line(std::string_view path);

}  // namespace kav
