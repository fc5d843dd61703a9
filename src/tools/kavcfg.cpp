// kavcfg: creates and changes the settings file that kav reads (MOL.CFG), with
// the built-in values as the starting point. It writes the whole 1200-byte record,
// so every field kav does not read keeps the value it had.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/companion_config.h"
#include "driver/front_door.h"
#include "platform/host/disk/host_files.h"
#include "platform/host/process/host_process.h"
#include "platform/path_text.h"
#include "screen/strings.h"

using kav::CompanionConfig;
using kav::path_as_line;

namespace {

// How a field's bytes are read and written. Colour and Word both go through word() and set_word():
// Colour takes 0 to 255, Word any signed 16-bit value. Text is a fixed-width byte field.
enum class Kind { Colour, Word, Text };

struct Field {
    const char* name;
    // Byte position of the field in the record, passed straight to word(), set_word(), text() and
    // set_text().
    std::size_t offset;
    Kind kind;
    // Bytes the text takes, including its terminator, so set_field accepts at most width - 1
    // characters. It is 0 and unused for numeric fields.
    std::size_t width;  // text fields
    const char* help;
    // What kav can use: the numbers of a word field (none listed: any), the
    // letters of a text field (none listed: any text).
    std::vector<int> numbers = {};
    const char* letters = nullptr;
};

// The fields that set and show know, in the order usage and show print them. A field name on the
// command line must match exactly, case included.
const Field fields[] = {
    {"finder", CompanionConfig::FINDER_PROGRAM, Kind::Text, CompanionConfig::FINDER_PROGRAM_WIDTH,
     "the file finder run by Enter and Ctrl+Enter (empty: a shell there)"},
    {"lines", CompanionConfig::SCREEN_LINES, Kind::Word, 0, "display lines: 25, 43, 50, or 0 to keep", {0, 25, 43, 50}},
    {"current-drive-only", CompanionConfig::CURRENT_DRIVE_ONLY, Kind::Word, 0,
     "1: search only the current drive and drives named on the command line", {0, 1}},
    {"network-drives", CompanionConfig::NETWORK_DRIVES, Kind::Word, 0, "1: search network drives too", {0, 1}},
    {"excluded-drives", CompanionConfig::EXCLUDED_DRIVES, Kind::Text, CompanionConfig::EXCLUDED_DRIVES_WIDTH,
     "drive letters never searched", {}, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
    {"swap-on-launch", CompanionConfig::SWAP_ON_LAUNCH, Kind::Word, 0,
     "1: run the finder through the swap facility, 0: through the shell", {0, 1}},
    {"swap-methods", CompanionConfig::SWAP_METHODS, Kind::Text, CompanionConfig::SWAP_METHODS_WIDTH,
     "swap media letters: X extended, E expanded, D disk (PC only)", {}, "XED"},
    {"list-colour", CompanionConfig::LIST_COLOUR, Kind::Colour, 0, "list window attribute"},
    {"bar-colour", CompanionConfig::BAR_COLOUR, Kind::Colour, 0, "highlight bar attribute"},
    {"status-colour", CompanionConfig::STATUS_COLOUR, Kind::Colour, 0, "header, position and key line attribute"},
    {"help-colour", CompanionConfig::HELP_COLOUR, Kind::Colour, 0, "help window attribute"},
    {"other-colour-1", CompanionConfig::OTHER_COLOUR_1, Kind::Colour, 0, "companion colour (blink rule only)"},
    {"other-colour-2", CompanionConfig::OTHER_COLOUR_2, Kind::Colour, 0, "companion colour (blink rule only)"},
    {"other-colour-3", CompanionConfig::OTHER_COLOUR_3, Kind::Colour, 0, "companion colour (blink rule only)"},
};

void usage(FILE* out) {
    std::fprintf(out,
                 "Usage: kavcfg [--file PATH] init [--force]  write the built-in settings (--force:\n"
                 "                                            over an existing file)\n"
                 "       kavcfg [--file PATH] show            print the fields kav reads\n"
                 "       kavcfg [--file PATH] set FIELD VALUE [FIELD VALUE ...]\n"
                 "       kavcfg --version\n"
                 "\nThe default file is $XDG_CONFIG_HOME/kav/MOL.CFG (~/.config/kav/MOL.CFG).\n"
                 "Colours are attribute bytes: decimal, or hexadecimal as 0x1F or 1Fh.\n\nFields:\n");
    for (const Field& f : fields) std::fprintf(out, "  %-20s %s\n", f.name, f.help);
}

// Uses XDG_CONFIG_HOME when it is set and not empty, and otherwise HOME. With neither, it falls
// back to the current directory, giving ./.config/kav/MOL.CFG.
std::string default_path() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg) return std::string(xdg) + "/kav/MOL.CFG";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.config/kav/MOL.CFG";
}

// The folder a file is in: "." for a bare name.
std::string folder_of(const std::string& path) {
    // For example, a/b/MOL.CFG gives a/b, /MOL.CFG gives / and MOL.CFG gives the current folder.
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool make_parents(const std::string& path) {
    // Makes one prefix per slash: for /h/u/kav/MOL.CFG it makes /h, /h/u and /h/u/kav, never the
    // last name itself. Starting at 1 skips the empty prefix before a leading slash. A folder that
    // is already there is not an error.
    for (std::size_t i = 1; i < path.size(); ++i) {
        if (path[i] != '/') continue;
        std::string dir = path.substr(0, i);
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// Reads an existing record over the built-in one; a missing file is not an
// error. Only a regular file is read, never through a link (kav would not use
// it) and never waiting on a FIFO or device.
bool load(const std::string& path, CompanionConfig& config, std::string& error, bool& found) {
    // found is cleared first, so a missing file returns true with the built-in values reported as
    // not found.
    found = false;
    std::string reason;
    const int fd = kav::open_regular_for_reading(path.c_str(), reason);
    if (fd < 0) {
        // Only ENOENT from the open counts as a missing file. Any other failure, a link (ELOOP)
        // included, stops the command.
        if (errno == ENOENT) return true;
        error = path_as_line(path) + ": " + reason;
        if (errno == ELOOP) error += "; kav reads no settings through a link";
        return false;
    }
    CompanionConfig read_back;
    ssize_t n;
    // A single read of up to the record's size, repeated only when a signal interrupts it.
    do {
        n = read(fd, read_back.bytes.data(), read_back.bytes.size());
    } while (n < 0 && errno == EINTR);
    // errno is taken before close, which may overwrite it.
    const int read_error = errno;
    close(fd);
    if (n < 0) {
        error = path_as_line(path) + ": " + std::strerror(read_error);
        return false;
    }
    // The magic texts at both ends are checked on a read that returned the full record size.
    if (static_cast<std::size_t>(n) == CompanionConfig::SIZE &&
        (read_back.text(CompanionConfig::MAGIC, 11) != "MOL-CONFIG" ||
         read_back.text(CompanionConfig::TRAILER_MAGIC, 11) != "MOL-CONFIG")) {
        error = path_as_line(path) + " is not a settings file (its magic texts are wrong); remove it or use init";
        return false;
    }
    config = read_back;
    found = true;
    return true;
}

// The companion finder script installed beside kavcfg (and kav), as the
// settings field can hold it: its whole path, or its bare name when the path is
// too long for the field and PATH leads to that same file (as it does where the
// install folder is on PATH). "" when there is none; `too_long` is then the
// path of one the field cannot hold.
std::string companion_finder(std::string& too_long) {
    char buffer[4096];
    // readlink does not terminate the path, so the string is built from the returned length, with
    // one byte of the buffer left spare.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    const std::string self(buffer, static_cast<std::size_t>(n));
    // The finder is looked for in the program's own folder. With no slash in the path, rfind gives
    // npos, npos + 1 is 0, and the name stands alone.
    const std::string finder = self.substr(0, self.rfind('/') + 1) + "kav-finder";
    if (::access(finder.c_str(), X_OK) != 0) return {};
    // The + 1 is the terminator the field needs, so a path of FINDER_PROGRAM_WIDTH - 1 bytes still
    // fits.
    if (finder.size() + 1 <= CompanionConfig::FINDER_PROGRAM_WIDTH) return finder;
    static const std::string name = "kav-finder";
    const std::string found = kav::find_in_path(name, std::getenv("PATH"));
    struct stat beside, along;
    // The bare name is stored only when the file PATH leads to is this very one. stat follows
    // links on both paths, then device and inode must agree.
    if (!found.empty() && ::stat(finder.c_str(), &beside) == 0 && ::stat(found.c_str(), &along) == 0 &&
        beside.st_dev == along.st_dev && beside.st_ino == along.st_ino)
        return name;
    too_long = finder;
    return {};
}

// Writes the record into a new file of a fresh name beside the file and renames
// it over, so a failure never leaves a half-written settings file behind and
// nothing another user made in the folder is ever written through. Mode 0600:
// kav ignores a settings file that others can write.
bool save(const std::string& path, const CompanionConfig& config, std::string& error) {
    if (!make_parents(path)) {
        error = path_as_line(path) + ": cannot create its directory: " + std::strerror(errno);
        return false;
    }
    // The temporary file sits beside the target, so rename stays within one file system and
    // replaces the old file in one step. mkostemp fills the six X's with a unique name.
    std::string temp = path + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        error = path_as_line(path) + ": cannot create a file beside it: " + std::strerror(errno);
        return false;
    }
    // Builds the message from errno as it stands and removes the temporary file. Every failure
    // after the file exists therefore leaves only the old file in place.
    auto fail = [&](const std::string& what) {
        error = what + ": " + std::strerror(errno);
        unlink(temp.c_str());
        return false;
    };
    // The mode is set before any byte is written, and the data is flushed before the rename, so
    // the name never points at unwritten contents. errno is saved across close so the message
    // names the first failure.
    if (fchmod(fd, 0600) != 0 || !kav::write_fully(fd, config.bytes.data(), config.bytes.size()) || fsync(fd) != 0) {
        const int err = errno;
        close(fd);
        errno = err;
        return fail(path_as_line(temp));
    }
    // close can report a delayed write error, so its failure also abandons the temporary file.
    if (close(fd) != 0) return fail(path_as_line(temp));
    if (rename(temp.c_str(), path.c_str()) != 0) return fail(path_as_line(path));
    // The new name itself is kept once its folder is.
    if (const int dir = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

bool parse_number(const std::string& text, long& value) {
    std::string t = text;
    int base = 10;
    // 0x1F and 1Fh both mean hexadecimal 1F. A bare 0x or h is not stripped and so fails as
    // decimal. The whole remaining text must be consumed, and ERANGE rejects a value too big for a
    // long.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        t = t.substr(2);
    } else if (t.size() > 1 && (t.back() == 'h' || t.back() == 'H')) {
        base = 16;
        t.pop_back();
    }
    if (t.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtol(t.c_str(), &end, base);
    return errno == 0 && end && *end == '\0';
}

// "A to Z" for the alphabet, else the letters one by one: "X, E or D".
std::string letter_list(const char* letters) {
    const std::string all = letters;
    // The whole alphabet reads as a range; XED reads as X, E or D, and a single letter stands
    // alone.
    if (all == "ABCDEFGHIJKLMNOPQRSTUVWXYZ") return "A to Z";
    std::string text;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i > 0) text += i + 1 == all.size() ? " or " : ", ";
        text += all[i];
    }
    return text;
}

bool set_field(CompanionConfig& config, const std::string& name, const std::string& value,
               std::string& error) {
    for (const Field& f : fields) {
        if (name != f.name) continue;
        if (f.kind == Kind::Text) {
            if (value.size() + 1 > f.width) {
                error = path_as_line(name) + ": at most " + std::to_string(f.width - 1) + " characters";
                return false;
            }
            std::string text = value;
            // Lower-case letters are raised before the test and stored raised, so a swap-methods
            // value of xe is stored as XE. The '\0' test is needed because strchr finds the set's
            // terminator. An empty value has no letters to test and is stored as it is.
            if (f.letters) {
                for (char& c : text) {
                    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
                    if (std::strchr(f.letters, c) == nullptr || c == '\0') {
                        error = path_as_line(name) + ": " + path_as_line(value) + " cannot be used: only the letters " + letter_list(f.letters);
                        return false;
                    }
                }
            }
            config.set_text(f.offset, f.width, text);
            return true;
        }
        long n = 0;
        if (!parse_number(value, n)) {
            error = path_as_line(name) + ": not a number: " + path_as_line(value);
            return false;
        }
        if (f.kind == Kind::Colour && (n < 0 || n > 255)) {
            error = path_as_line(name) + ": a colour is an attribute byte, 0 to 255 (0xFF)";
            return false;
        }
        if (f.kind == Kind::Word && (n < -32768 || n > 32767)) {
            error = path_as_line(name) + ": out of range";
            return false;
        }
        if (!f.numbers.empty() && std::find(f.numbers.begin(), f.numbers.end(), n) == f.numbers.end()) {
            std::string allowed;
            for (std::size_t i = 0; i < f.numbers.size(); ++i) {
                if (i > 0) allowed += i + 1 == f.numbers.size() ? " or " : ", ";
                allowed += std::to_string(f.numbers[i]);
            }
            error = path_as_line(name) + ": " + path_as_line(value) + " cannot be used: " + allowed;
            return false;
        }
        // The range tests above make this conversion to 16 bits exact.
        config.set_word(f.offset, static_cast<int16_t>(n));
        return true;
    }
    error = "unknown field: " + path_as_line(name) + " (kavcfg --help lists them)";
    return false;
}

void show(const CompanionConfig& config) {
    for (const Field& f : fields) {
        if (f.kind == Kind::Text)
            std::printf("%-20s %s\n", f.name, path_as_line(config.text(f.offset, f.width)).c_str());
        else if (f.kind == Kind::Colour)
            std::printf("%-20s 0x%02X\n", f.name, static_cast<unsigned>(config.word(f.offset)) & 0xFFFFu);
        else
            std::printf("%-20s %d\n", f.name, config.word(f.offset));
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // --version is recognised only as the sole argument.
    if (args.size() == 1 && args[0] == "--version") {
        std::fputs(kav::version_line("kavcfg").c_str(), stdout);
        return 0;
    }
    std::string path = default_path();
    bool named = false;
    // --file must come first, before the command; the remaining arguments are then read as if it
    // were absent.
    if (args.size() >= 2 && args[0] == "--file") {
        path = args[1];
        named = true;
        args.erase(args.begin(), args.begin() + 2);
    }
    // With no command, the usage goes to stderr with exit status 2; when asked for, it goes to
    // stdout with 0.
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        usage(args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    CompanionConfig config;
    std::string error;
    const std::string& command = args[0];
    // A named file goes only into a folder that is there: a mistyped folder is
    // the user's to correct, not one to create.
    auto folder_missing = [&] {
        // The default path is not checked here, because save creates its folders.
        if (!named) return false;
        const std::string folder = folder_of(path);
        struct stat st;
        if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return false;
        std::fprintf(stderr, "kavcfg: there is no folder %s: name a settings file in an existing folder\n",
                     path_as_line(folder).c_str());
        return true;
    };
    std::string finder, finder_too_long;
    if (command == "init") {
        // --force is accepted only as the one argument after init; anything else there is a usage
        // error.
        const bool force = args.size() == 2 && args[1] == "--force";
        if (args.size() != 1 && !force) {
            usage(stderr);
            return 2;
        }
        if (folder_missing()) return 1;
        struct stat st;
        // lstat makes a link at the path count as an existing file, even one that points nowhere.
        if (!force && ::lstat(path.c_str(), &st) == 0) {
            std::fprintf(stderr,
                         "kavcfg: %s already exists; kavcfg init --force replaces it with the built-in "
                         "settings\n",
                         path_as_line(path).c_str());
            return 1;
        }
        // init starts from the built-in record, not the file already there, so --force drops every
        // earlier setting. Only the finder is filled in.
        finder = companion_finder(finder_too_long);
        if (!finder.empty()) config.set_text(CompanionConfig::FINDER_PROGRAM, CompanionConfig::FINDER_PROGRAM_WIDTH, finder);
    } else if (command == "show" || command == "set") {
        bool found = false;
        if (!load(path, config, error, found)) {
            std::fprintf(stderr, "kavcfg: %s\n", error.c_str());
            return 1;
        }
        if (command == "show") {
            // Without a file, the built-in values are still printed, after a note on stderr. The
            // search order is mentioned only for the default path.
            if (!found) {
                std::fprintf(stderr, "kavcfg: no settings file at %s, so these are the built-in values",
                             path_as_line(path).c_str());
                if (!named)
                    std::fprintf(stderr, " (kav looks for MOL.CFG in the current directory, then along PATH, "
                                         "then there)");
                std::fprintf(stderr, "\n");
            }
            show(config);
            return 0;
        }
        // set needs at least one FIELD VALUE pair and no lone field name at the end, so set a 1 b
        // is refused.
        if (args.size() < 3 || (args.size() - 1) % 2 != 0) {
            usage(stderr);
            return 2;
        }
        if (folder_missing()) return 1;
        // Pairs are applied in order to the loaded record, so a field named twice keeps its last
        // value. The first bad pair ends the command before anything is written.
        for (std::size_t i = 1; i + 1 < args.size(); i += 2) {
            if (!set_field(config, args[i], args[i + 1], error)) {
                std::fprintf(stderr, "kavcfg: %s\n", error.c_str());
                return 1;
            }
        }
    } else {
        usage(stderr);
        return 2;
    }
    // Only init and a set whose pairs all passed reach here; show has already returned.
    if (!save(path, config, error)) {
        std::fprintf(stderr, "kavcfg: %s\n", error.c_str());
        return 1;
    }
    std::printf("kavcfg: wrote %s\n", path_as_line(path).c_str());
    if (command == "init") {
        // After init, reports which finder was stored or why none was: it was found but its path
        // is too long for the field, or there is none beside the program.
        if (!finder.empty())
            std::printf("kavcfg: the finder is %s\n", path_as_line(finder).c_str());
        else if (!finder_too_long.empty())
            std::printf("kavcfg: the path of %s is longer than the settings file holds (%d bytes); put its "
                        "folder on PATH and run kavcfg init --force, or set a finder with: kavcfg set finder "
                        "PROGRAM\n",
                        path_as_line(finder_too_long).c_str(), static_cast<int>(CompanionConfig::FINDER_PROGRAM_WIDTH) - 1);
        else
            std::printf("kavcfg: no kav-finder beside kavcfg; set a finder with: kavcfg set finder PROGRAM\n");
    }
    return 0;
}
