/*
 * Answers --help, -h and --version when one of them is the only word, returning the text to print;
 * the help text is the program's usage followed by the notes for the host.
 */
#include "driver/front_door.h"

#include "driver/program.h"

namespace kav {

namespace {

const char* const host_usage_notes =
    "On Linux:\n"
    " kav NAME              every directory named NAME or NAME.* on every local drive\n"
    " kav ./MASK            below the current directory (kav . lists every one below here)\n"
    " kav C: '/src/*test*'  below /src on drive C: (C: is /); quote masks from the shell\n"
    " kav /home             one step after / is a path when it names a directory\n"
    " Piped, kav prints one path per line.\n"
    " -v, --verbose         say which drives are searched\n"
    " -0, --print0          piped, end each path with NUL, its bytes as they are\n"
    " -p, --pick            draw the list on the terminal even when piped; G or\n"
    "                       Enter prints the directory picked and nothing else,\n"
    "                       Esc prints nothing (exit 1): cd \"$(kav -p ./src)\"\n"
    " --allow-delete        Del deletes in a picker too (off with --pick)\n"
    " --                    every word after it is a start argument\n"
    " Exit status: 0 found (or the list left), 1 nothing found, 2 an unknown\n"
    " option or unusable terminal or output. kavcfg init writes a settings file;\n"
    " man kav tells the rest. kav --version prints the version.\n";

}  // namespace

bool front_door_answer(const std::vector<std::string>& arguments, std::string& answer) {
    // Exactly the program name and one word: any other word beside them sends the whole line to
    // the search instead.
    if (arguments.size() != 2) return false;
    const std::string& word = arguments[1];
    if (word == "--version") {
        answer = version_line("kav");
        return true;
    }
    if (word == "--help" || word == "-h") {
        // A blank line separates the shared usage text from the notes.
        answer = std::string(usage_text) + "\n\n" + host_usage_notes;
        return true;
    }
    return false;
}

}  // namespace kav
