/*
 * Takes a file name apart into drive, directory, name and extension, checks it against the disk,
 * and returns a flags word or a negative code. The launcher's searches are built on that: a
 * program along PATH, the command processor from COMSPEC, redirections in a command line, and a
 * directory for the swap file. resolve_inner runs its steps in a fixed order on one Resolving
 * record: drive, directory part, dot-only names, 8.3 name, making the directory absolute, then the
 * lookup. resolve_path wraps it with critical errors silenced. find_command_processor fills the
 * launch state once, and find_command reads that state for an empty name.
 */
#include "launch/resolve.h"

#include <cctype>
#include <cstring>

#include "launch/launch_context.h"

namespace kav {

namespace {

// Longer directory parts give -5; stored values and paths may have at most 79 characters.
constexpr std::size_t kDirectoryMax = 66;
constexpr std::size_t kStoreMax = 79;

// Characters that end a program name in COMSPEC and a redirection file name.
bool is_separator(char c) { return c != 0 && std::strchr(";,=+/\"[]|<> \t", c) != nullptr; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool equals_ignoring_case(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A name being taken apart: what is left of it, the flags found so far, the
// drive it is on and the directory current there (to come back to).
struct Resolving {
    Disk& disk;
    NameParts& parts;
    std::string rest;
    int flags = 0;
    int drive_number = 0;
    std::string remembered;
};

// The drive (given or current) and the directory current on it. 0, or -4 for
// a drive letter that is none, -1 when its directory cannot be read.
int take_drive(Resolving& r) {
    NameParts& parts = r.parts;
    std::string& rest = r.rest;
    char letter;
    if (rest.size() >= 2 && rest[1] == ':') {
        // Clearing bit 20h turns 'c' (63h) into 'C' (43h), giving drive number 3.
        int c = rest[0] & ~0x20;
        if (c < 0x41 || c > 0x60) return -4;
        letter = static_cast<char>(c);
        r.flags |= NAME_DRIVE;
        rest = rest.substr(2);
    } else {
        letter = static_cast<char>('A' + r.disk.current_drive());
    }
    parts.drive = std::string(1, letter) + ":";
    r.drive_number = letter - 'A' + 1;

    std::string current;
    if (r.disk.get_current_dir(r.drive_number, current) != DOS_OK) return -1;
    // With DOS current on C:, remembered is C:\DOS and the directory part is \DOS\; the root gives
    // \.
    r.remembered = parts.drive + "\\" + current;
    parts.directory = current.empty() ? "\\" : "\\" + current + "\\";
    return 0;
}

// The directory given before the last separator. 0, or -5 when too long.
int take_directory(Resolving& r) {
    std::string& rest = r.rest;
    std::size_t last = rest.find_last_of("\\/");
    if (last != std::string::npos) {
        if (last + 1 > kDirectoryMax) return -5;
        r.parts.directory = rest.substr(0, last + 1);
        rest = rest.substr(last + 1);
        r.flags |= NAME_DIRECTORY;
    }
    return 0;
}

// A final component of dots only refers to a directory. 0, -5 when the
// directory grows too long, -3 for a name that begins with two dots.
int take_dots(Resolving& r) {
    std::string& rest = r.rest;
    if (!rest.empty() && rest[0] == '.') {
        std::size_t dots = rest.find_first_not_of('.');
        if (dots == std::string::npos) {
            std::string d = r.parts.directory;
            if (rest.size() == 1) {
                d += ".\\";
            } else {
                d += "..\\";
                for (std::size_t k = 2; k < rest.size(); ++k) d += "..\\";
            }
            if (d.size() > kDirectoryMax) return -5;
            r.parts.directory = d;
            rest.clear();
            r.flags |= NAME_DIRECTORY;
        } else if (dots >= 2) {
            return -3;
        }
    }
    return 0;
}

// File name (8 characters kept) and extension (a dot and 3).
void take_name_and_extension(Resolving& r) {
    const std::string& rest = r.rest;
    NameParts& parts = r.parts;
    std::size_t p = 0;
    while (p < rest.size() && rest[p] != '.') {
        // Characters past the eighth are skipped without ending the loop, and only kept ones set
        // NAME_FILE: LONGFILENAME.TEXT gives LONGFILE and .TEX.
        if (parts.name.size() < 8) {
            parts.name += rest[p];
            r.flags |= NAME_FILE;
            if (rest[p] == '?' || rest[p] == '*') r.flags |= NAME_WILDCARD;
        }
        ++p;
    }
    if (p < rest.size() && rest[p] == '.') {
        r.flags |= NAME_EXTENSION;
        parts.extension = ".";
        for (std::size_t k = p + 1; k < rest.size() && parts.extension.size() < 4; ++k) {
            parts.extension += rest[k];
            if (rest[k] == '?' || rest[k] == '*') r.flags |= NAME_WILDCARD;
        }
    }
}

// Makes a given directory absolute by going there and asking where we are.
// 0, or -2 when it cannot be gone to.
int make_directory_absolute(Resolving& r) {
    NameParts& parts = r.parts;
    std::string there = parts.directory;
    // The trailing separator is dropped unless the directory is the root alone.
    if (there.size() > 1 && (there.back() == '\\' || there.back() == '/')) there.pop_back();
    std::string back;
    int rc = r.disk.change_dir((parts.drive + there).c_str());
    if (rc == DOS_OK) rc = r.disk.get_current_dir(r.drive_number, back);
    // The directory is changed back whether or not the change worked, so resolving leaves the
    // current directory as it was.
    r.disk.change_dir(r.remembered.c_str());
    if (rc != DOS_OK) return -2;
    parts.directory = back.empty() ? "\\" : "\\" + back + "\\";
    return 0;
}

// A directory alone: its attributes in the flags. The flags, or -2.
int directory_only(Resolving& r) {
    int flags = r.flags | NAME_DIRECTORY_ONLY;
    if (r.parts.directory != "\\") {
        std::string d = r.parts.drive + r.parts.directory;
        d.pop_back();
        int attributes = 0;
        if (r.disk.get_attributes(d.c_str(), attributes) != DOS_OK) return -2;
        // Attribute bits 0-6 go to flag bits 8-14: a directory's 10h shows as 1000h.
        flags = (flags & ~0x7F00) | ((attributes & 0x7F) << 8);
    }
    return flags;
}

// Looks the name up: a file that exists, or (unless `mode` bit 0 keeps it a
// name) a directory that joins the directory part. The flags, or -5.
int look_up_name(Resolving& r, int mode) {
    Disk& disk = r.disk;
    NameParts& parts = r.parts;
    int flags = r.flags;
    FindData scratch;
    FindData* saved = disk.transfer_area();
    // The search uses a local transfer area, and the caller's is put back before the result is
    // read.
    disk.set_transfer_area(&scratch);
    std::string pattern = parts.drive + parts.directory + parts.name + parts.extension;
    int found = disk.find_first(pattern.c_str(), ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY);
    disk.set_transfer_area(saved);
    if (found == DOS_OK) {
        if (scratch.attrib & ATTR_DIRECTORY) {
            // With mode bit 0 clear, a found directory joins the directory part and the name is
            // dropped; with it set, the flags stay as parsed and NAME_EXISTS stays clear.
            if (!(mode & 1)) {
                parts.directory += std::string(scratch.name) + "\\";
                if (parts.directory.size() > kDirectoryMax) return -5;
                parts.name.clear();
                parts.extension.clear();
                flags &= ~(NAME_EXTENSION | NAME_FILE);
                flags |= NAME_DIRECTORY;
                flags = (flags & ~0x7F00) | ((scratch.attrib & 0x7F) << 8);
            }
        } else {
            flags |= NAME_EXISTS;
            flags = (flags & ~0x7F00) | ((scratch.attrib & 0x7F) << 8);
        }
    }
    return flags;
}

int resolve_inner(Disk& disk, const std::string& input, int mode, NameParts& parts) {
    std::size_t i = 0;
    while (i < input.size() && is_blank(input[i])) ++i;
    Resolving r{disk, parts, input.substr(i), 0, 0, {}};

    if (int rc = take_drive(r); rc != 0) return rc;
    if (int rc = take_directory(r); rc != 0) return rc;
    if (int rc = take_dots(r); rc != 0) return rc;
    take_name_and_extension(r);
    if (r.flags & NAME_DIRECTORY) {
        if (int rc = make_directory_absolute(r); rc != 0) return rc;
    }
    // A wildcard name is not looked up.
    if (r.flags & NAME_WILDCARD) return r.flags;
    if (parts.name.empty() && parts.extension.empty()) return directory_only(r);
    return look_up_name(r, mode);
}

}  // namespace

int resolve_path(LaunchContext& ctx, const std::string& input, int mode, NameParts& parts) {
    Disk& disk = *ctx.platform.disk;
    parts = NameParts{};
    // Questions of a drive that is not ready are answered here, silently.
    disk.set_critical_error_ignore(true);
    // A pending critical error is taken first, so only one raised while resolving turns the result
    // into -6.
    disk.take_critical_error();
    int flags = resolve_inner(disk, input, mode, parts);
    if (disk.take_critical_error()) flags = -6;
    disk.set_critical_error_ignore(false);
    if (flags < 0)
        parts.full.clear();
    else
        parts.full = parts.drive + parts.directory + parts.name + parts.extension;
    return flags;
}

bool file_exists(LaunchContext& ctx, const std::string& path) {
    int attributes = 0;
    return ctx.platform.disk->get_attributes(path.c_str(), attributes) == DOS_OK &&
           !(attributes & ATTR_DIRECTORY);
}

int try_program_extensions(LaunchContext& ctx, std::string& path) {
    static const struct {
        const char* extension;
        int kind;
    } order[] = {{".COM", 1}, {".EXE", 1}, {".BAT", 2}};
    for (const auto& o : order) {
        std::string candidate = path + o.extension;
        if (file_exists(ctx, candidate)) {
            path = candidate;
            return o.kind;
        }
    }
    return 0;
}

int find_command(LaunchContext& ctx, std::string& name) {
    // An empty name stands for the command processor: 3 if one is known, -7 if not.
    if (name.empty()) return ctx.launch.command_processor.empty() ? -7 : 3;
    NameParts parts;
    // Mode 1 keeps a directory of the same name from being taken for the program.
    int flags = resolve_path(ctx, name, 1, parts);
    if (flags < 0) return flags;
    if ((flags & NAME_WILDCARD) || !(flags & NAME_FILE)) return -3;

    const bool has_extension = (flags & NAME_EXTENSION) != 0;
    // Any extension but .BAT counts as a program, so an existing NAME.TXT gives 1.
    const int kind = has_extension && equals_ignoring_case(parts.extension, ".BAT") ? 2 : 1;
    int result;
    std::string found = parts.full;
    if (has_extension)
        result = (flags & NAME_EXISTS) ? kind : 0;
    else
        result = try_program_extensions(ctx, found);
    // A name with a drive or directory part gets its answer here, even when that answer is 0.
    if (result != 0 || (flags & (NAME_DIRECTORY | NAME_DRIVE))) {
        if (result > 0) name = found;
        return result;
    }

    // PATH is searched only for bare names.
    const char* path_value = ctx.platform.environment->get("PATH");
    if (!path_value) return 0;
    std::string path = path_value;
    std::size_t start = 0;
    // Elements are split at ';' and lose their leading blanks; start <= size lets an empty last
    // element be reached and skipped.
    while (start <= path.size()) {
        std::size_t end = path.find(';', start);
        if (end == std::string::npos) end = path.size();
        std::string element = path.substr(start, end - start);
        start = end + 1;
        std::size_t b = 0;
        while (b < element.size() && is_blank(element[b])) ++b;
        element = element.substr(b);
        if (element.empty()) continue;
        char tail = element.back();
        std::string candidate = element;
        // C:\BIN with EDIT gives C:\BIN\EDIT, while an element ending in a slash, backslash or
        // colon is used as it stands; the name appended is the kept 8.3 form.
        if (tail != '\\' && tail != '/' && tail != ':') candidate += "\\";
        candidate += parts.name + parts.extension;
        NameParts there;
        int f = resolve_path(ctx, candidate, 1, there);
        if (f > 0 && (f & NAME_FILE)) {
            std::string full = there.full;
            if (!has_extension)
                result = try_program_extensions(ctx, full);
            else
                result = (f & NAME_EXISTS) ? kind : 0;
            if (result != 0) {
                name = full;
                return result;
            }
        }
    }
    return 0;
}

void find_command_processor(LaunchContext& ctx) {
    LaunchState& s = ctx.launch;
    // Resolved once; later calls keep the stored answer.
    if (!s.command_processor.empty()) return;
    const char* comspec = ctx.platform.environment->get("COMSPEC");
    // A value longer than the store is not used.
    if (comspec && std::strlen(comspec) <= kStoreMax) {
        std::string value = comspec;
        std::size_t i = 0;
        while (i < value.size() && is_blank(value[i])) ++i;
        // The name runs to the first separator after the leading blanks.
        std::size_t sep = i;
        while (sep < value.size() && !is_separator(value[sep])) ++sep;
        s.processor_switches.clear();
        if (sep < value.size()) {
            std::size_t after = sep;
            while (after < value.size() && is_blank(value[after])) ++after;
            std::string switches = value.substr(after, kStoreMax);
            // C:\COMMAND.COM /E:512 gives switches '/E:512 ' and the name before the blank; in
            // C:\COMMAND.COM/P the name keeps /P and the switches are '/P '.
            s.processor_switches = switches + " ";
            // A blank or tab ends the name there; any other separator stays in it.
            if (after > sep) value.resize(sep);
        }
        s.command_processor = value;
        std::string name = value;
        int rc = find_command(ctx, name);
        // A found program is stored by its full name; only a result of 0 falls through to
        // COMMAND.COM.
        if (rc > 0) s.command_processor = name;
        if (rc != 0) return;
    }
    s.processor_switches.clear();
    // COMMAND.COM is looked for in the current directory and then along PATH; the processor stays
    // empty when that fails.
    std::string name = "COMMAND.COM";
    s.command_processor = name;
    int rc = find_command(ctx, name);
    s.command_processor = rc > 0 ? name : std::string();
}

// text must be non-empty and start at '<' or '>'; any other first character is taken as '>'. > and
// >> redirect handle 1, >& and >&> handle 2, and append is kept as a leading '>' in the stored
// name.
bool parse_redirections(const std::string& text, std::string names[3]) {
    std::size_t i = 0;
    auto skip_blanks = [&] {
        while (i < text.size() && is_blank(text[i])) ++i;
    };
    for (;;) {
        int handle;
        bool append = false;
        if (text[i] == '<') {
            handle = 0;
            ++i;
        } else {
            handle = 1;
            ++i;
            if (i < text.size() && text[i] == '&') {
                handle = 2;
                ++i;
            }
            if (i < text.size() && text[i] == '>') {
                append = true;
                ++i;
            }
        }
        skip_blanks();
        std::size_t start = i;
        while (i < text.size() && !is_separator(text[i])) ++i;
        if (i == start) return false;
        // An empty name, or a handle redirected twice, fails the whole parse, so names must start
        // empty.
        if (!names[handle].empty()) return false;
        names[handle] = (append ? ">" : "") + text.substr(start, i - start);
        skip_blanks();
        // Parsing ends true at the first character that starts no further redirection: '> OUT <IN
        // rest' gives names[1] OUT and names[0] IN.
        if (i >= text.size() || (text[i] != '<' && text[i] != '>')) return true;
    }
}

bool find_swap_directory(LaunchContext& ctx, std::string& path) {
    std::string candidates[4];
    int n = 0;
    // TMP, then TEMP, each only if at most 79 characters long, then the current directory and the
    // current drive's root, making four candidates at most.
    for (const char* var : {"TMP", "TEMP"}) {
        const char* v = ctx.platform.environment->get(var);
        if (v && std::strlen(v) <= kStoreMax) candidates[n++] = v;
    }
    candidates[n++] = ".\\";
    candidates[n++] = "\\";
    for (int k = 0; k < n; ++k) {
        NameParts parts;
        int flags = resolve_path(ctx, candidates[k], 0, parts);
        // The first candidate taken is one that is a directory alone, not read-only, with a full
        // name that fits the store.
        if (flags > 0 && (flags & NAME_DIRECTORY_ONLY) && !(flags & NAME_READ_ONLY) &&
            parts.full.size() <= kStoreMax) {
            path = parts.full;
            return true;
        }
    }
    return false;
}

}  // namespace kav
