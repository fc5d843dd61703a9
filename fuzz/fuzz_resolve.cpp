// Program-name resolution and redirections on a simulated PC with a few drives
// and directories: every drive keeps its current directory, the critical-error
// handling is back as it was, results stay in their documented range and the
// parts of a name agree with the full path.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "driver/context.h"
#include "fuzz_input.h"
#include "launch/resolve.h"
#include "platform/pc/pc_machine.h"

using namespace kav;
using kav_fuzz::check;

namespace {

std::unique_ptr<PcMachine> make_machine() {
    auto m = std::make_unique<PcMachine>();
    const uint16_t date = dos_date(1994, 10, 4), time = dos_time(12, 0, 0);
    m->drive('D', PcDriveKind::Fixed)
        .drive('E', PcDriveKind::CdRom, false)
        .dir("C:\\DOS")
        .dir("C:\\WORK\\SRC\\DEEP")
        .dir("C:\\UTIL.D", date, time, ATTR_READ_ONLY)
        .dir("C:\\WORK\\HIDDEN", date, time, ATTR_HIDDEN)
        .dir("D:\\TEMP")
        .file("C:\\DOS\\COMMAND.COM", "x")
        .file("C:\\WORK\\MOL.EXE", "x")
        .file("C:\\WORK\\MOL.COM", "x")
        .file("C:\\WORK\\RUN.BAT", "x")
        .file("C:\\WORK\\SRC\\A.TXT", "x", date, time, ATTR_READ_ONLY | ATTR_HIDDEN)
        .file("D:\\TEMP\\LIST", "x")
        .current_dir("D:\\TEMP")
        .current("C:\\WORK")
        .env("PATH", "C:\\DOS;D:\\TEMP;;A:\\")
        .env("COMSPEC", "C:\\DOS\\COMMAND.COM /E:512");
    return m;
}

struct Where {
    char drive;
    std::string dirs[5];
    bool operator==(const Where&) const = default;
};

Where where(PcMachine& m) {
    Where w{m.current_drive_letter(), {}};
    for (int i = 0; i < 5; ++i) w.dirs[i] = m.current_dir_of(static_cast<char>('A' + i));
    return w;
}

bool is_separator(char c) { return c != 0 && std::string_view(";,=+/\"[]|<> \t").find(c) != std::string_view::npos; }
bool has_wildcard(const std::string& s) { return s.find_first_of("?*") != std::string::npos; }

void check_resolve(PcMachine& m, Context& ctx, const std::string& input, int mode) {
    const Where before = where(m);
    const int asked = m.critical_errors_asked();
    const int ignored = m.disk().critical_errors_ignored();
    NameParts parts;
    parts.full = "stale";
    const int flags = resolve_path(ctx, input, mode, parts);

    check(where(m) == before);
    check(m.critical_errors_asked() == asked);  // the user is never asked
    if (m.disk().critical_errors_ignored() != ignored) check(flags == -6);

    if (flags < 0) {
        check(flags >= -6);
        check(parts.full.empty());
        return;
    }
    // Only the documented bits.
    check((flags & ~(0x3F | 0x7F00)) == 0);
    check(parts.drive.size() == 2 && parts.drive[1] == ':' && parts.drive[0] >= 'A' && parts.drive[0] <= 'Z');
    check(parts.directory.size() >= 1 && parts.directory.size() <= 66);
    check(parts.directory.front() == '\\' && parts.directory.back() == '\\');
    check(parts.name.size() <= 8);
    check(parts.extension.empty() || (parts.extension[0] == '.' && parts.extension.size() <= 4));
    check(parts.full == parts.drive + parts.directory + parts.name + parts.extension);
    check(((flags & NAME_WILDCARD) != 0) == (has_wildcard(parts.name) || has_wildcard(parts.extension)));
    if (flags & NAME_FILE) check(!parts.name.empty());
    if (flags & NAME_EXTENSION) check(!parts.extension.empty());
    // The directory part names a directory that exists.
    std::string dir = parts.drive + parts.directory;
    if (dir.size() > 3) dir.pop_back();
    check(m.is_dir(dir));
    if (flags & NAME_EXISTS) {
        check(!(flags & NAME_WILDCARD));
        const int attributes = m.attributes(parts.full);
        check(attributes >= 0 && !(attributes & ATTR_DIRECTORY));
        check(((flags >> 8) & 0x7F) == (attributes & 0x7F));
    }
    // A directory named last becomes part of the directory only without mode bit 0.
    if (!(flags & NAME_WILDCARD) && !parts.name.empty() && !(flags & NAME_EXISTS) && !(mode & 1))
        check(!m.is_dir(parts.full));
}

void check_redirections(const std::string& tail) {
    const std::size_t sign = tail.find_first_of("<>");
    if (sign == std::string::npos) return;
    const std::string text = tail.substr(sign);
    std::string names[3];
    if (!parse_redirections(text, names)) return;
    bool any = false;
    for (int h = 0; h < 3; ++h) {
        if (names[h].empty()) continue;
        any = true;
        std::string name = names[h];
        if (h > 0 && name[0] == '>') name.erase(0, 1);  // the append marker
        check(!name.empty());
        for (char c : name) check(!is_separator(c));
        check(text.find(name) != std::string::npos);
    }
    check(any);
    // The first sign decides the first handle filled.
    if (text[0] == '<') check(!names[0].empty());
    else if (text.size() > 1 && text[1] == '&') check(!names[2].empty());
    else check(!names[1].empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kav_fuzz::Input in(data, size);
    const int mode = in.byte() & 1;
    // Names reach the resolver as C strings (settings text, COMSPEC, PATH,
    // TMP): they end at the first NUL.
    std::string name = in.text(90);
    name.resize(std::strlen(name.c_str()));
    const std::string tail(in.rest());

    check_redirections(tail);
    check_redirections(name);

    auto m = make_machine();
    Context ctx(m->platform());
    check_resolve(*m, ctx, name, mode);
    check_resolve(*m, ctx, name, mode ^ 1);

    // The search for a program keeps the machine as it was too.
    const Where before = where(*m);
    std::string command = name;
    const int found = find_command(ctx, command);
    check(found >= -8 && found <= 3);
    check(where(*m) == before);
    check(m->critical_errors_asked() == 0);
    if (found == 1 || found == 2) {
        const int attributes = m->attributes(command);
        check(attributes >= 0 && !(attributes & ATTR_DIRECTORY));
    }

    // The handler is back: a drive without a disk now puts its question.
    std::string out;
    m->disk().get_current_dir(1, out);
    check(m->critical_errors_asked() == 1);
    return 0;
}
