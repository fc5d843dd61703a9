/*
 * Writes the paths of the shown list, one per line, to KAV.LST through the platform disk. TextFile
 * gathers the characters the formatter hands to `sink`, turns each LF into the profile's line end,
 * and writes the buffer out every 32 KiB and on close. After the first disk error nothing more is
 * written, and that error is kept with the system's reason. write_list_file works out whether the
 * file exists and asks Overwrite or Append. It then opens with text_file_open, writes the lines,
 * closes with text_file_close and reports any failure in a notice, restoring the screen on every
 * way out.
 */
#include "browser/list_file.h"

#include <cstring>

#include "browser/list_line.h"
#include "browser/notice.h"
#include "browser/browser_context.h"
#include "screen/keyboard.h"
#include "screen/screen.h"
#include "platform/path_text.h"
#include "screen/strings.h"

namespace kav {

namespace {

// The buffer is written out once it reaches this size, so a long list goes to disk in chunks of
// about 32 KiB instead of being held whole.
constexpr std::size_t buffer_limit = 32 * 1024;

// This adapts format_to_sink: the context is the TextFile that file_format_args passed in, and
// every formatted character goes through put.
void sink(int character, void* context) { static_cast<TextFile*>(context)->put(character); }

}  // namespace

void TextFile::put(int character) {
    // The whole line_end string replaces LF, so with "\r\n" one character from the formatter adds
    // two bytes.
    if (character == '\n') {
        buffer.insert(buffer.end(), line_end.begin(), line_end.end());
    } else {
        buffer.push_back(static_cast<char>(character));
    }
    if (buffer.size() >= buffer_limit) flush();
}

void TextFile::flush() {
    // After an error, flush still empties the buffer but no longer writes it, so later output is
    // dropped and no gap is left in the middle of the file.
    if (buffer.empty()) return;
    if (error == 0 && disk != nullptr) {
        std::size_t done = 0;
        int rc = disk->write(handle, buffer.data(), buffer.size(), done);
        // A short write is a full disk: DOS reports success with fewer bytes.
        if (rc == 0 && done != buffer.size()) rc = DOS_ACCESS_DENIED;
        error = rc;
        if (rc != 0) reason = disk->error_reason();
    }
    buffer.clear();
}

// Every field is reset first, so no error, reason or buffered text from an earlier use carries
// over.
int text_file_open(TextFile& file, Disk& disk, const char* name, bool append, const char* line_end) {
    file.disk = &disk;
    file.line_end = line_end;
    file.buffer.clear();
    file.error = 0;
    file.reason.clear();
    file.handle = -1;
    int rc;
    if (append) {
        rc = disk.open(name, 1, file.handle);
        // A missing file is created instead, so appending to a new name gives the same result as
        // overwriting.
        if (rc == DOS_FILE_NOT_FOUND) return disk.create(name, 0, file.handle);
        if (rc != 0) return rc;
        int64_t position = 0;
        // The position is moved to the end so that writes follow the existing content.
        rc = disk.seek(file.handle, 0, 2, position);
        // A failed seek closes the handle here, because the caller returns on any nonzero result
        // without calling text_file_close.
        if (rc != 0) {
            disk.close(file.handle);
            file.handle = -1;
        }
        return rc;
    }
    return disk.create(name, 0, file.handle);
}

int text_file_close(TextFile& file) {
    // Buffered lines are written before the handle is closed. A close error is recorded only when
    // no write error came first, so the earliest error is the one kept.
    file.flush();
    if (file.handle >= 0 && file.disk != nullptr) {
        int rc = file.disk->close(file.handle);
        if (file.error == 0 && rc != 0) {
            file.error = rc;
            file.reason = file.disk->error_reason();
        }
        // Setting the handle to -1 keeps a second call from closing it again.
        file.handle = -1;
    }
    return file.error;
}

std::string disk_error_text(int error, const std::string& reason) {
    if (reason.empty()) return format_text("DOS error %d.", error);
    return format_text("DOS error %d: %s.", error, reason);
}

void file_format_args(TextFile& file, const char* format, std::span<const FormatArg> args) {
    format_to_sink(sink, &file, format, args);
}

void write_list_file(BrowserContext& ctx) {
    Screen& s = ctx.screen;
    Disk& disk = *ctx.platform.disk;
    // The current directory; on the host it may lie on no drive.
    std::string name = ctx.platform.profile.list_file_name;
    // When the disk reports an outside directory, the file name is joined to it with the profile's
    // separator. Otherwise the bare name is used.
    if (const std::string outside = disk.outside_directory(); !outside.empty())
        name = outside + ctx.platform.profile.separator + name;
    // The screen is saved before any window opens so that every exit can put it back. not_written
    // restores it as well, so callers must return right after calling it.
    save_whole_screen(ctx);
    ScreenOrigin centred(s, ScreenOrigin::centred(s), ScreenOrigin::centred_row(s));
    auto not_written = [&](int rc) {
        show_notice(ctx, "KAV.LST NOT WRITTEN", "KAV.LST cannot be opened for writing.",
                    disk_error_text(rc, disk.error_reason()));
        restore_whole_screen(ctx);
    };

    bool exists = false;
    if (ctx.platform.profile.list_file_tried_before_asking) {
        // On the host the name may be a link, a FIFO or a device, or a file that
        // cannot be written: refused before the user is asked anything.
        int handle = -1;
        const int rc = disk.open(name.c_str(), 1, handle);
        if (rc == 0) {
            disk.close(handle);
            exists = true;
        } else if (rc != DOS_FILE_NOT_FOUND) {
            not_written(rc);
            return;
        }
    } else {
        // The file counts as existing when its attributes can be read; any failure is taken to
        // mean it is absent.
        int attributes = 0;
        exists = disk.get_attributes(name.c_str(), attributes) == 0;
    }
    bool append = false;
    if (exists) {
        open_window(s, 5, 10, 7, 63, dialog_colour, dialog_colour, WINDOW_SHADOW,
                    "KAV.LST Exists. Overwrite or Append?", "Press ENTER to ACCEPT -- ESC to CANCEL");
        screen_put_string(s, 6, 11, dialog_colour, "O or A->");
        char answer[2] = {0, 0};
        // The prompt repeats until the field holds O or A in either case, or until Esc.
        for (;;) {
            KeyCode key = line_edit(s, 6, 19, answer, 1, dialog_colour, 1);
            // Esc always cancels, whatever letter the field holds.
            if (key == KEY_ESC) {
                restore_whole_screen(ctx);
                return;
            }
            // Lower-case ASCII is raised by 32, for example 'a' (97) becomes 'A' (65).
            if (answer[0] >= 'a' && answer[0] <= 'z') answer[0] = static_cast<char>(answer[0] - 32);
            if (answer[0] == 'O' || answer[0] == 'A') break;
        }
        append = answer[0] == 'A';
    }

    TextFile file;
    int rc = text_file_open(file, disk, name.c_str(), append, ctx.platform.profile.line_end);
    if (rc != 0) {
        not_written(rc);
        return;
    }

    open_window(s, 5, 10, 7, 63, dialog_colour, dialog_colour, WINDOW_SHADOW, "Writing list..Please wait",
                nullptr);
    // What is shown: the whole list, or what the filter left of it.
    const ListFilter& shown = ctx.browser.filter;
    const std::size_t n = shown.size(ctx.list);
    // Sorted by date, the drive headers have gone to the end, away from their
    // directories: where the profile says so they are left out.
    const bool headers = !(ctx.platform.profile.list_file_headers_only_in_path_order && ctx.browser.sort_key == 'D');
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = shown.entry(k);
        // An entry whose stored path is two characters or fewer, such as "C:", is treated as a
        // drive header here.
        if (!headers && ctx.list[i].path_length <= 2) continue;
        screen_format(s, 6, 11, dialog_colour, "Writing item %,5.5d", static_cast<long>(k));
        // The screen is presented only when k is a multiple of 4096 (0, 4096, 8192, and so on),
        // which keeps redraws rare on a long list.
        if ((k & 0xFFF) == 0) screen_present(s);
        file_format(file, "%s\n", path_as_line(ctx.platform.profile, entry_display_path(ctx, i)));
        // The loop stops at the first error, since flush would drop everything written after it
        // anyway.
        if (file.error != 0) break;
    }
    // The close result also carries any earlier write error, so this one check covers the whole
    // file.
    rc = text_file_close(file);
    if (rc != 0) {
        show_notice(ctx, "KAV.LST INCOMPLETE", "Writing KAV.LST failed; the file may be incomplete.",
                    disk_error_text(rc, file.reason));
    }
    restore_whole_screen(ctx);
}

}  // namespace kav
