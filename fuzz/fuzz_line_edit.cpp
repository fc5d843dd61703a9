// The one-line editor with random key streams on a simulated PC, over each of
// the ways cells reach the screen. Whenever the editor waits for a key: the
// field holds `length` printable characters and its NUL, the cells outside the
// field are as they were, the field shows a stretch of the buffer in its
// colour, and the cursor stands inside the field. At the end the buffer is
// trimmed and the key returned is the first one the editor does not handle.
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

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

bool printable(int c) { return c >= 0x20 && c <= 0x7E; }

bool editing_key(KeyCode k) {
    return printable(k) || k == KEY_RIGHT || k == KEY_LEFT || k == KEY_BACKSPACE || k == KEY_DEL ||
           k == KEY_CTRL_END || k == KEY_HOME || k == KEY_END || k == KEY_INS;
}

KeyCode key_of(uint8_t b) {
    static const KeyCode editing[] = {KEY_RIGHT, KEY_LEFT, KEY_BACKSPACE, KEY_DEL, KEY_CTRL_END,
                                      KEY_HOME,  KEY_END,  KEY_INS,       KEY_RIGHT, KEY_LEFT};
    static const KeyCode ending[] = {KEY_ENTER, KEY_ESC, KEY_TAB, KEY_UP, KEY_F1, KEY_CTRL_ENTER, KEY_PGDN, 1};
    if (b < 0x60) return 0x20 + (b % 0x5F);          // printable
    if (b < 0xF0) return editing[b % 10];
    return ending[b % 8];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kav_fuzz::Input in(data, size);
    PcMachine m;
    static const VideoAdapter adapters[] = {VideoAdapter::Vga, VideoAdapter::Cga, VideoAdapter::Mda,
                                            VideoAdapter::Ega};
    PcVideoConfig vc;
    vc.adapter = adapters[in.below(4)];
    vc.mode = vc.adapter == VideoAdapter::Mda ? 7 : 3;
    if (in.flag()) m.env("BIOS", "");
    m.video().configure(vc);
    Context ctx(m.platform());
    Screen& s = ctx.screen;
    video_detect(s);
    uint8_t* memory = m.video().screen_memory(s.state.video_segment);
    check(memory != nullptr);
    const int rows = s.state.screen_rows;
    check(rows >= 25);

    const int length = 1 + static_cast<int>(in.below(80));
    const int width = 1 + static_cast<int>(in.below(static_cast<unsigned>(length)));
    const int column = static_cast<int>(in.below(static_cast<unsigned>(80 - width + 1)));
    const int row = static_cast<int>(in.below(static_cast<unsigned>(rows)));
    const int attr = in.byte();

    // The screen around the field: random cells that must stay as they are.
    for (int i = 0; i < rows * 160; ++i) memory[i] = static_cast<uint8_t>(i * 7 + 3);
    const std::vector<uint8_t> before(memory, memory + rows * 160);

    // The buffer: length + 1 bytes of anything, with a guard behind it.
    std::vector<char> storage(length + 1 + 8, '#');
    for (int i = 0; i <= length; ++i) storage[i] = static_cast<char>(in.byte());
    char* buffer = storage.data();

    // The screen before the field's first cell and after its last one.
    const std::size_t field_start = static_cast<std::size_t>(row * 80 + column) * 2;
    const std::size_t field_end = field_start + static_cast<std::size_t>(width) * 2;
    auto outside_unchanged = [&] {
        return std::memcmp(memory, before.data(), field_start) == 0 &&
               std::memcmp(memory + field_end, before.data() + field_end, before.size() - field_end) == 0;
    };

    std::vector<KeyCode> keys;
    while (!in.empty() && keys.size() < 200) keys.push_back(key_of(in.byte()));
    keys.push_back(KEY_ENTER);
    for (KeyCode k : keys) m.keyboard().push_key(k);
    std::size_t expected_reads = 0;
    while (editing_key(keys[expected_reads])) ++expected_reads;
    const KeyCode expected_key = keys[expected_reads];
    ++expected_reads;

    WatchedKeyboard watched(m.keyboard(), [&] {
        // The field: length printable characters and the NUL.
        for (int i = 0; i < length; ++i) check(printable(static_cast<unsigned char>(buffer[i])));
        check(buffer[length] == '\0');
        for (int i = length + 1; i < length + 9; ++i) check(storage[i] == '#');
        // Nothing drawn outside the field's cells.
        check(outside_unchanged());
        // The field shows width characters of the buffer from some offset, in its colour.
        bool shown = false;
        for (int offset = 0; offset <= length - width && !shown; ++offset) {
            bool same = true;
            for (int c = 0; c < width && same; ++c) same = memory[(row * 80 + column + c) * 2] == static_cast<uint8_t>(buffer[offset + c]);
            shown = same;
        }
        check(shown);
        for (int c = 0; c < width; ++c) check(memory[(row * 80 + column + c) * 2 + 1] == attr);
        // The cursor is inside the field.
        const CursorInfo cursor = m.video().get_cursor();
        check(cursor.row == row && cursor.column >= column && cursor.column < column + width);
    });
    m.use(&Platform::keyboard, &watched);

    const KeyCode result = line_edit(s, row, column, buffer, length, attr, width);

    check(result == expected_key);
    check(static_cast<std::size_t>(watched.reads) == expected_reads);
    const std::size_t n = std::strlen(buffer);
    check(n <= static_cast<std::size_t>(length));
    for (std::size_t i = 0; i < n; ++i) check(printable(static_cast<unsigned char>(buffer[i])));
    check(n == 0 || buffer[n - 1] != ' ');
    for (int i = length + 1; i < length + 9; ++i) check(storage[i] == '#');
    // Still nothing outside the field.
    check(outside_unchanged());
    return 0;
}
