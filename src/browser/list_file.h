// Alt+T: the paths of the list, one a line, into KAV.LST in the current
// directory; an existing file is overwritten or appended to, as the user says.
#pragma once

#include <string>
#include <vector>

#include "screen/format.h"

namespace kav {

struct BrowserContext;
class Disk;

// A text file written through the platform's disk: "\n" becomes the platform's
// line end (CR LF on the PC, LF on the host). Output is buffered; the first
// failed write is remembered and nothing more is written after it.
struct TextFile {
    Disk* disk = nullptr;
    int handle = -1;
    std::string line_end = "\r\n";
    std::vector<char> buffer;
    int error = 0;  // the first disk error, 0 when none
    std::string reason;  // the system's words for it, where the disk has them

    void put(int character);
    void flush();
};

// Opens `name` for writing: append false empties (or creates) it, append true
// adds after its content (creating it when missing). 0 or the disk error.
int text_file_open(TextFile& file, Disk& disk, const char* name, bool append, const char* line_end);
// Writes what is buffered and closes; 0, or the first error of the whole file.
int text_file_close(TextFile& file);

// "DOS error 5." or, where the disk knows the system's reason, "DOS error 5: No
// space left on device."
std::string disk_error_text(int error, const std::string& reason);

void file_format_args(TextFile& file, const char* format, std::span<const FormatArg> args);
template <class... A>
void file_format(TextFile& file, const char* format, const A&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg()};
    file_format_args(file, format, std::span<const FormatArg>(list, sizeof...(A)));
}

// The Alt+T action. The screen is as before when it returns.
void write_list_file(BrowserContext& ctx);

}  // namespace kav
