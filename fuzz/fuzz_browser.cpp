// The browser with random key streams on a simulated PC: a list of 0..200
// directories (drive headers, deleted entries, random dates) that also exist on
// the simulated disk, so Del deletes real trees. Whenever a key is read: the
// position text names an entry that exists and nothing was written into screen
// memory beyond the screen's rows. After the run the exit handler gives back the
// start-up screen, row count and cursor exactly.
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "browser/exit.h"
#include "driver/context.h"
#include "fuzz_input.h"
#include "platform/pc/pc_machine.h"
#include "screen/keyboard.h"
#include "screen/screen.h"
#include "support/watched_keyboard.h"

using namespace kav;
using kav_fuzz::check;
using kav::test::WatchedKeyboard;

namespace {

// Keys of the browser and of its dialogs, without the ones that start programs.
KeyCode key_of(uint8_t b) {
    static const KeyCode keys[] = {
        KEY_HOME, KEY_UP, KEY_PGUP, KEY_LEFT, KEY_RIGHT, KEY_END, KEY_DOWN, KEY_PGDN,
        KEY_CTRL_LEFT, KEY_CTRL_RIGHT, KEY_CTRL_END, KEY_CTRL_HOME, KEY_DOWN, KEY_UP, KEY_PGDN,
        KEY_F1, KEY_F9, KEY_ALT_T, KEY_ALT_I, KEY_DEL, 'Y', 'N', 'D', 'S', 'P', 'n', 'x',
    };
    static const KeyCode leaving[] = {KEY_ESC, KEY_ALT_Q, KEY_ALT_X, 'G', 'g', KEY_ESC};
    if (b < 0xF8) return keys[b % (sizeof keys / sizeof keys[0])];
    return leaving[b % 6];
}

std::string make_name(kav_fuzz::Input& in) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
    std::string name;
    const unsigned n = 1 + in.below(8);
    for (unsigned i = 0; i < n; ++i) name.push_back(letters[in.below(sizeof letters - 1)]);
    return name;
}

// The numbers of "[%4d,%4d]" at the start of the status row, if it shows them.
bool position_text(const uint8_t* memory, int row, long& entry, long& count) {
    char text[12];
    for (int i = 0; i < 11; ++i) text[i] = static_cast<char>(memory[(row * 80 + 1 + i) * 2]);
    text[11] = '\0';
    if (text[0] != '[' || text[5] != ',' || text[10] != ']') return false;
    auto number = [&](int from, long& out) {
        out = 0;
        bool digits = false;
        for (int i = from; i < from + 4; ++i) {
            if (text[i] == ' ' && !digits) continue;
            if (text[i] < '0' || text[i] > '9') return false;
            out = out * 10 + (text[i] - '0');
            digits = true;
        }
        return digits;
    };
    return number(1, entry) && number(6, count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kav_fuzz::Input in(data, size);
    PcMachine m;
    m.drive('D', PcDriveKind::Fixed).current("C:\\");
    static const VideoAdapter adapters[] = {VideoAdapter::Vga, VideoAdapter::Ega, VideoAdapter::Cga,
                                            VideoAdapter::Mda};
    PcVideoConfig vc;
    vc.adapter = adapters[in.below(4)];
    vc.mode = vc.adapter == VideoAdapter::Mda ? 7 : 3;
    m.video().configure(vc);

    Context ctx(m.platform());
    Screen& s = ctx.screen;

    // The list: drive headers and directories, every one on the disk as well.
    const unsigned entries = in.below(201);
    std::vector<std::string> parents;
    char drive = 'C';
    for (unsigned i = 0; i < entries && !in.empty(); ++i) {
        const uint8_t kind = in.byte();
        if (kind < 16) {
            drive = (kind & 1) ? 'D' : 'C';
            ctx.list.append(0, 0, 0, 0, std::string(1, drive) + ":");
            parents.clear();
            continue;
        }
        std::string path;
        if (!parents.empty() && (kind & 0x60)) path = parents[in.below(static_cast<unsigned>(parents.size()))];
        else path = std::string(1, drive) + ":";
        path += "\\" + make_name(in);
        if (path.size() > 60) path = std::string(1, drive) + ":\\" + make_name(in);
        const uint16_t date = in.word(), time = in.word();
        const uint8_t attributes = static_cast<uint8_t>(ATTR_DIRECTORY | (in.byte() & 0x27));
        m.dir(path, date, time, attributes & ~ATTR_READ_ONLY);
        ctx.list.append(kind > 0xF0 ? ENTRY_DELETED : 0, date, time, attributes, path);
        parents.push_back(path);
    }
    const int lines_choice = in.below(4);

    // What the driver does before the browser: detect, save the user's screen,
    // register the exit handler, set the line count, hide the cursor.
    video_detect(s);
    uint8_t* memory = m.video().screen_memory(s.state.video_segment);
    check(memory != nullptr);
    for (int i = 0; i < 0x8000; ++i) memory[i] = static_cast<uint8_t>(i * 13 + 5);
    cursor_set(s, 7, 11);
    const int start_rows = s.state.screen_rows;
    const std::vector<uint8_t> user_screen(memory, memory + start_rows * 160);
    ctx.start_screen.rows = start_rows;
    ctx.start_screen.cursor_row = 7;
    ctx.start_screen.cursor_column = 11;
    ctx.start_screen.cells = user_screen;
    m.platform().lifetime->register_exit_handler([&ctx] { exit_handler(ctx); });
    static const int line_counts[] = {0, 25, 43, 50};
    if (line_counts[lines_choice] != 0) video_set_lines(s, line_counts[lines_choice]);
    cursor_hide(s);
    const int rows = s.state.screen_rows;
    check(rows == 25 || rows == 43 || rows == 50);
    const std::vector<uint8_t> beyond(memory + rows * 160, memory + 0x8000);

    std::vector<KeyCode> keys;
    while (!in.empty() && keys.size() < 400) keys.push_back(key_of(in.byte()));
    // Enough Esc to close any dialog and then leave.
    for (int i = 0; i < 8; ++i) keys.push_back(KEY_ESC);
    for (KeyCode k : keys) m.keyboard().push_key(k);

    const std::size_t count = ctx.list.count();
    WatchedKeyboard watched(m.keyboard(), [&] {
        check(std::memcmp(memory + rows * 160, beyond.data(), beyond.size()) == 0);
        check(s.state.screen_rows == rows);
        long entry = 0, shown_count = 0;
        if (position_text(memory, rows - 1, entry, shown_count)) {
            check(static_cast<std::size_t>(shown_count) == count);
            check(entry >= 1 && static_cast<std::size_t>(entry) <= count);
        }
    });
    m.use(&Platform::keyboard, &watched);

    BrowserExit exit = BrowserExit::Left;
    try {
        exit = browse_list(ctx, browser_column_header, browser_key_line, ctx.config.list_colour(),
                           ctx.config.bar_colour());
    } catch (const KeyboardExhausted&) {
        check(false);  // some dialog did not give way to Esc
    }
    check(ctx.list.count() == count);
    check(ctx.browser.exit == exit);
    if (count == 0) check(m.keyboard().keys_read() == 0);
    if (exit == BrowserExit::WentThere) {
        bool listed = false;
        for (std::size_t i = 0; i < count; ++i)
            if (ctx.list.path_view(ctx.list[i]) == ctx.browser.exit_directory && !(ctx.list[i].flags & ENTRY_DELETED))
                listed = true;
        check(listed);
    }

    // The way out: the exit handler restores what the user had.
    int code = -1;
    try {
        m.platform().lifetime->end_program(0);
    } catch (const ProgramEnded& e) {
        code = e.code;
    }
    check(code == 0);
    check(s.state.screen_rows == start_rows);
    uint8_t* after = m.video().screen_memory(s.state.video_segment);
    check(after != nullptr && std::memcmp(after, user_screen.data(), user_screen.size()) == 0);
    const CursorInfo cursor = m.video().get_cursor();
    check(cursor.row == 7 && cursor.column == 11);
    return 0;
}
