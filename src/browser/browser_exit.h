// How the user left the list.
#pragma once

namespace kav {

enum class BrowserExit {
    Left,       // Esc, Alt+Q, Alt+X, or an empty list
    WentThere,  // G: the program ends in the highlighted directory
};

}  // namespace kav
