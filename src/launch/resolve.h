// Finding the program to run: names taken apart and made absolute, the
// current directory and PATH searched with the program extensions, the command
// processor from COMSPEC, redirections split off a command tail, and the
// directory for a swap file.
#pragma once

#include <string>

namespace kav {

struct LaunchContext;

// NameFlags bits of resolve_path; negative results are errors -1 .. -6.
enum : int {
    NAME_WILDCARD = 0x01,
    NAME_EXTENSION = 0x02,
    NAME_FILE = 0x04,
    NAME_DIRECTORY = 0x08,
    NAME_DRIVE = 0x10,
    NAME_EXISTS = 0x20,
    NAME_DIRECTORY_ONLY = 0x1000,
    NAME_READ_ONLY = 0x100,
};

struct NameParts {
    std::string drive;      // "C:"
    std::string directory;  // "\DOS\" (begins and ends with a backslash)
    std::string name;       // up to 8 characters
    std::string extension;  // ".EXE" (dot and up to 3 characters)
    std::string full;       // the four joined; empty on an error
};

// mode bit 0 set: a final name that is a directory stays a name (program names);
// clear: it becomes part of the directory (the swap directory).
int resolve_path(LaunchContext& ctx, const std::string& input, int mode, NameParts& parts);
bool file_exists(LaunchContext& ctx, const std::string& path);
// 1 program, 2 batch file, 0 none; the extension found stays on `path`.
int try_program_extensions(LaunchContext& ctx, std::string& path);
// 1 program, 2 batch file, 3 the command processor (empty name), 0 not found,
// or a negative error (-1 .. -7); `name` becomes the full path found.
int find_command(LaunchContext& ctx, std::string& name);
void find_command_processor(LaunchContext& ctx);

// Redirections from the first "<" or ">" of a tail; names[0..2] for standard
// input, output and error (an appending name keeps a leading ">"). False when
// malformed or repeated.
bool parse_redirections(const std::string& text, std::string names[3]);

// TMP, TEMP, ".\" and "\" in turn: the first writable directory, as a full path
// ending in a backslash.
bool find_swap_directory(LaunchContext& ctx, std::string& path);

}  // namespace kav
