// The platform seam: every service the core uses to reach the outside world.
//
// The core (everything outside src/platform) includes no system header for files,
// terminals or processes. It receives a Platform and calls these interfaces. Two
// implementations exist: the simulated PC (platform/pc), which follows the DOS and
// BIOS rules exactly, and the host (platform/host), which maps them onto Linux.
//
// Conventions of the seam:
//  - DOS error codes are returned as positive ints (2 file not found, 3 path not
//    found, 5 access denied, 18 no more files, ...); 0 means success.
//  - Drive numbers: 0 = A, 1 = B, ... unless a function says otherwise.
//  - Paths are in drive form (letter, colon, names joined by Profile::separator).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cell_grid.h"
#include "platform/dir_identity.h"
#include "platform/display.h"

namespace kav {

// The width of the program's text layouts: the PC's text screen (and its screen
// memory's rows), and the dialogs, help and information window wherever the
// screen is wider. Also the narrowest terminal the list fits.
inline constexpr int layout_columns = 80;
// The height of those layouts: the PC's usual screen; on a taller display they
// are centred down it.
inline constexpr int layout_rows = 25;

// DOS attribute bits.
enum : uint8_t {
    ATTR_READ_ONLY = 0x01,
    ATTR_HIDDEN = 0x02,
    ATTR_SYSTEM = 0x04,
    ATTR_VOLUME = 0x08,
    ATTR_DIRECTORY = 0x10,
    ATTR_ARCHIVE = 0x20,
};

// DOS error codes the core tells apart.
enum : int {
    DOS_OK = 0,
    DOS_INVALID_FUNCTION = 1,
    DOS_FILE_NOT_FOUND = 2,
    DOS_PATH_NOT_FOUND = 3,
    DOS_TOO_MANY_OPEN_FILES = 4,
    DOS_ACCESS_DENIED = 5,
    DOS_INVALID_HANDLE = 6,
    DOS_MCB_DESTROYED = 7,
    DOS_INSUFFICIENT_MEMORY = 8,
    DOS_INVALID_BLOCK = 9,
    DOS_BAD_ENVIRONMENT = 10,
    DOS_BAD_FORMAT = 11,
    DOS_INVALID_ACCESS = 12,
    DOS_INVALID_DRIVE = 15,
    DOS_CURRENT_DIRECTORY = 16,
    DOS_NO_MORE_FILES = 18,
    DOS_WRITE_PROTECTED = 19,
    DOS_NOT_READY = 21,
    DOS_GENERAL_FAILURE = 31,
    DOS_SHARING_VIOLATION = 32,
    DOS_FILE_EXISTS = 80,
    DOS_CANNOT_MAKE = 82,
    DOS_FAIL_ON_INT24 = 83,
};

// The find record (the DOS disk transfer area of find first / find next). The
// platform keeps its search state in `reserved`; the core never interprets it.
// On the PC `name` holds at most 12 characters (NAME.EXT); on the host a name of
// up to 255 bytes.
struct FindData {
    uint8_t reserved[21] = {};
    uint8_t attrib = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    uint32_t size = 0;
    char name[256] = {};
    // The directory's identity where the platform has one (the host's walk);
    // the DOS record has none.
    DirIdentity identity;
};

// The limits and conventions of a platform. The PC keeps DOS's exactly.
struct Profile {
    char separator = '\\';            // between names in a drive-form path
    bool upper_case_names = true;     // names and paths are upper-cased (PC only)
    bool dos_name_limits = true;      // start arguments cut to 8.3, masks to 15
    bool text_names = false;          // names are UTF-8 text, compared by characters
    bool paths_in_host_form = false;  // show paths in host form, not drive form
    int name_max = 12;                // longest name (bytes)
    int path_max = 67;                // longest path including the drive
    std::size_t list_capacity = 400;  // entries of the directory list
    int max_depth = 25;               // levels reported below a start directory
    const char* list_file_name = "kav.lst";
    const char* line_end = "\r\n";    // of text files written by the program
    char path_list_separator = ';';   // between the directories of PATH
    // "/" also begins an absolute path, so an argument with a second "/"
    // (/home/me/src/*test*) is a start argument: no option holds one.
    bool slash_starts_paths = false;
    // A start argument whose first step is "." or ".." counts from the current
    // directory instead of the drive's root.
    bool relative_start_arguments = false;
    // Settings are also looked for in the user's own settings folder
    // ($XDG_CONFIG_HOME/kav, else ~/.config/kav).
    bool settings_in_user_folder = false;
    // A key is waited for only when standard input is a device, someone there
    // to type it; the PC's keyboard is always there.
    bool key_waits_need_input_device = false;
    // The PROMPT a command processor started from the list shows; null where
    // the shells have their own prompt syntax.
    const char* processor_prompt = "Type EXIT to return to KAV$_$P$G";
    // Option values that cannot be read are told as warnings before the search.
    bool warns_about_option_values = false;
    // The line asked for by /@ is typed with the line editor's keys on the
    // screen rather than read from standard input.
    bool prompted_line_edited = false;
    // KAV.LST is opened for writing before the user is asked to overwrite or
    // append, so that a name that cannot be written (a link, a FIFO, a device)
    // is refused first.
    bool list_file_tried_before_asking = false;
    // A path written as a line (a message, the list file, a printed result)
    // that holds a control is quoted ($'...'): a terminal acts on controls,
    // C1 ones and stray bytes of 80h-9Fh included. The PC writes every path
    // exactly as stored, where 7Fh and 80h-9Fh are letters of its code page.
    bool paths_quoted_as_lines = false;
    // The list's key wait polls the keyboard status until a key comes, giving
    // up the time slice in every pass (the PC, where a multitasker shares the
    // processor); a terminal's key read blocks instead.
    bool key_wait_polls = true;
    // The command line takes the host's own words: -v/--verbose, -0/--print0
    // and "--" (the end of them); any other --word is refused. A start argument
    // of one step after "/" is a path when no option of the program begins so
    // (/home) or when it names a directory on a drive (/lib).
    bool host_command_words = false;
    // The messages about the drives chosen are progress, said only when asked
    // for (-v); piped runs then say nothing but warnings and errors.
    bool drive_messages_on_request = false;
    // A search that recorded drive headers but no directory found nothing.
    bool nothing_found_without_directories = false;
    // The list opens with the highlight on its first directory, below the
    // drive header.
    bool list_starts_on_first_directory = false;
    // A sort keeps the highlight on the directory it was on (the PC's list
    // starts again at its top row).
    bool sort_keeps_highlighted_entry = false;
    // A path longer than the columns its list row has left for it gives up
    // its start to a mark, so that its end (the name found) shows.
    bool list_paths_keep_their_end = false;
    // NO_COLOR asks for monochrome colours as MONO does.
    bool no_color_is_mono = false;
    // The key line and the help name G and the program Enter runs; the
    // information window leaves out the free memory, which means nothing here.
    bool host_key_texts = false;
    // The delete question warns when the tree holds the directory kav was
    // started in (the user's shell is there).
    bool warns_deleting_current_directory = false;
    // After a date sort the list file holds no drive header lines: the headers
    // no longer stand above their drive's directories.
    bool list_file_headers_only_in_path_order = false;
    // "/" in the list opens a line at the bottom whose words narrow the list
    // as they are typed; on the PC "/" is a letter that does nothing there.
    bool list_filter = false;
    // The keyboard reports the mouse, and the list answers it (the wheel
    // scrolls, a click highlights, a double click goes there): the host when
    // its user asks for it, since it takes the terminal's own selection.
    bool mouse = false;
};

// ---------------------------------------------------------------------------
// disk: drives, directories, find, files
class Disk {
public:
    virtual ~Disk() = default;

    // Current drive (0 = A) and select disk (0Eh): selecting a drive that does not
    // exist leaves the current drive unchanged. Returns the number of drive letters.
    virtual int current_drive() = 0;
    virtual int select_drive(int drive) = 0;

    // Current directory of a drive (47h): `drive` 0 = default, 1 = A. The text is
    // without drive and leading separator ("" at the root). Returns 0 or an error
    // (15 invalid drive; a critical error for a removable drive without a disk).
    virtual int get_current_dir(int drive, std::string& out) = 0;
    // Change directory (3Bh): the path may name a drive; that drive's current
    // directory changes, the current drive does not. Returns 0 or 3.
    virtual int change_dir(const char* path) = 0;
    virtual int make_dir(const char* path) = 0;
    // Remove directory (3Ah): fails (5, or 16 for a current directory) when the
    // directory is not empty or is a current directory.
    virtual int remove_dir(const char* path) = 0;

    // The disk transfer area (1Ah, 2Fh) and find first / next (4Eh, 4Fh). The
    // record set as transfer area receives the entries; the search state lives in
    // its `reserved` bytes. find_first returns 0, 2, 3 or 18; find_next 0 or 18.
    virtual void set_transfer_area(FindData* record) = 0;
    virtual FindData* transfer_area() = 0;
    virtual int find_first(const char* path, int attributes) = 0;
    virtual int find_next() = 0;

    // Attributes (4300h, 4301h), delete (41h).
    virtual int get_attributes(const char* path, int& attributes) = 0;
    virtual int set_attributes(const char* path, int attributes) = 0;
    virtual int delete_file(const char* path) = 0;

    // Handles. Modes for open: 0 read, 1 write, 2 read and write.
    virtual int open(const char* path, int mode, int& handle) = 0;
    virtual int create(const char* path, int attributes, int& handle) = 0;
    // Create unique file (5Ah): `path` names a directory ending in a separator;
    // the platform appends the name it invents.
    virtual int create_unique(std::string& path, int attributes, int& handle) = 0;
    virtual int read(int handle, void* buffer, std::size_t count, std::size_t& done) = 0;
    virtual int write(int handle, const void* buffer, std::size_t count, std::size_t& done) = 0;
    // whence: 0 start, 1 current, 2 end. `position` receives the new position.
    virtual int seek(int handle, int64_t offset, int whence, int64_t& position) = 0;
    virtual int close(int handle) = 0;
    virtual int duplicate(int handle, int& copy) = 0;           // 45h
    virtual int force_duplicate(int handle, int target) = 0;    // 46h
    // IOCTL get device information (4400h): bit 7 set = character device.
    virtual int device_info(int handle, int& info) = 0;

    // Drive tests. is_removable (4408h): 0 removable, 1 fixed, or -error.
    virtual int is_removable(int drive_number /*1 = A*/) = 0;
    // is_remote (4409h): 0 and the device attribute word (bit 12 remote, bit 15
    // substituted), or an error.
    virtual int device_attributes(int drive_number /*1 = A*/, uint16_t& attributes) = 0;
    // The CD-ROM extension's drive check (2F/150Bh): `signature` becomes ADADh
    // when the extension is installed, and then `answer` is nonzero when the
    // drive is a CD-ROM drive. drive 0 = A.
    virtual void cdrom_drive_check(int drive, uint16_t& answer, uint16_t& signature) = 0;

    // Critical errors (INT 24h). While `ignore` is set the platform answers them
    // itself ("ignore") and records that one happened; the operation then fails.
    virtual void set_critical_error_ignore(bool ignore) = 0;
    virtual bool take_critical_error() = 0;

    // A drive-form path as the user sees it: the PC shows it as it is; the host
    // shows the host path ("C:/home/me" becomes "/home/me"), and a drive alone
    // ("C:") as its letter and root ("C: /").
    virtual std::string display_path(const std::string& drive_form) { return drive_form; }

    // Opens a settings file found at `path` for reading, as open() with mode 0
    // does. A file the platform will not use is refused with DOS_ACCESS_DENIED
    // and `distrust` saying why (empty for every other failure). The host opens
    // the file once, never through a symbolic link and never waiting on a FIFO
    // or device, and takes only a regular file owned by the user (or root) and
    // not writable by group or others, judged on the descriptor it opened; the
    // PC takes every file.
    virtual int open_settings_file(const char* path, int& handle, std::string& distrust) {
        distrust.clear();
        return open(path, 0, handle);
    }

    // The system's own words for why the last open, create, write or seek
    // failed, where the platform knows more than the DOS error code says (the
    // host: "No space left on device", "it is a symbolic link"); "" otherwise.
    virtual std::string error_reason() { return {}; }

    // The directory the program was started in when it lies on no drive (the
    // host, run with a drive map that leaves it out), as a path this disk
    // resolves; "" when the current drive's current directory is that directory
    // (always on the PC). Settings are looked for, and the list file written,
    // there.
    virtual std::string outside_directory() { return {}; }
};

// ---------------------------------------------------------------------------
// console: standard input and output
class Console {
public:
    virtual ~Console() = default;
    // Console character output (02h): one character of a message.
    virtual void write_char(char c) = 0;
    // Standard input is a character device (4400h on handle 0, bit 7).
    virtual bool input_is_device() = 0;
    // Read one line of at most `max` characters from standard input (what the C
    // library's line read gives: the line end is kept). Empty at end of input.
    virtual std::string read_line(std::size_t max) = 0;
    // Standard output is a terminal that the full-screen list can use. When it is
    // not, the program prints its results as lines instead (host only).
    virtual bool output_is_screen() = 0;
    // One line of results for a non-screen output (the line end is added).
    // `end` follows the line: a line feed, or NUL for paths taken byte for byte.
    virtual void write_result_line(std::string_view line, char end = '\n') = 0;
    // A warning for the user (host only): on standard error even when standard
    // output is the screen. The line end is added.
    virtual void write_warning(std::string_view line) {
        for (char c : line) write_char(c);
        write_char('\n');
    }
};

// ---------------------------------------------------------------------------
// environment
class Environment {
public:
    virtual ~Environment() = default;
    // Value of a variable, or nullptr when it is not set (an empty value is set).
    virtual const char* get(const char* name) = 0;
    // Set NAME=value; false when there is no room.
    virtual bool set(const char* name, const char* value) = 0;
    // All variables as "NAME=value" texts, in order.
    virtual std::vector<std::string> all() = 0;
};

// ---------------------------------------------------------------------------
// clock and country
class Clock {
public:
    virtual ~Clock() = default;
    // Time of day (2Ch).
    virtual void time_of_day(int& hours, int& minutes, int& seconds, int& hundredths) = 0;
    // Country date format code (38h): 0 m/d/y, 1 d/m/y, 2 y/m/d. Returns false
    // when the call fails.
    virtual bool country_date_format(int& code) = 0;
    // DOS version (30h): major in the high byte, minor in the low byte.
    virtual int dos_version() = 0;
};

// ---------------------------------------------------------------------------
// video: the PC's BIOS and screen memory as the screen layer uses them
struct CursorInfo {
    int row = 0, column = 0;
    int start_line = 6, end_line = 7;  // bit 5 of start_line hides the cursor
};

class Video {
public:
    virtual ~Video() = default;
    virtual uint16_t equipment_list() = 0;            // INT 11h
    // INT 10h AH=12h BL=10h: returns BL as it comes back (10h when no EGA).
    virtual uint8_t ega_information() = 0;
    // INT 10h AX=1A00h: returns AL and the active display code in `display`.
    virtual uint8_t display_combination(uint8_t& display) = 0;
    virtual uint8_t bios_data_byte(int offset) = 0;   // 0040:offset
    virtual uint16_t bios_data_word(int offset) = 0;
    virtual int get_mode() = 0;                       // INT 10h 0Fh, AL
    virtual void set_mode(int mode) = 0;              // INT 10h 00h
    virtual void select_page(int page) = 0;           // INT 10h 05h
    // INT 10h 12h/30h: 0 = 200, 1 = 350, 2 = 400 scan lines at the next mode set.
    virtual void select_scan_lines(int scan_line_choice) = 0;
    // INT 10h 11h, block 0: 11h = 8x14, 12h = 8x8, 14h = 8x16.
    virtual void load_rom_font(int font) = 0;
    virtual void alternate_print_screen() = 0;        // INT 10h 12h/20h
    virtual void crtc_write(uint16_t index_port, uint8_t index, uint8_t value) = 0;
    virtual void set_blink(int on) = 0;               // INT 10h 1003h
    virtual CursorInfo get_cursor() = 0;              // INT 10h 03h
    virtual void set_cursor(int row, int column) = 0; // INT 10h 02h
    virtual void set_cursor_shape(int start_line, int end_line) = 0;  // INT 10h 01h
    // Cell read / write through the BIOS at the cursor (08h, 09h with count 1).
    virtual uint16_t bios_read_cell() = 0;            // attribute << 8 | character
    virtual void bios_write_cell(uint8_t character, uint8_t attribute) = 0;
    // Scroll a rectangle (06h up, 07h down); lines 0 blanks it.
    virtual void scroll(bool up, int top, int left, int bottom, int right, int attr, int lines) = 0;
    // Text-screen memory at a segment (B000h, B800h or a shadow buffer): 80
    // columns of two-byte cells, row after row. Null when the segment has none.
    virtual uint8_t* screen_memory(uint16_t segment) = 0;
    // The CGA status port (3DAh).
    virtual uint8_t status_port() = 0;
    // Interrupts off / on around retrace-synchronised writes.
    virtual void interrupts(bool enabled) = 0;
    // The multitasker's installation check (21h AX=2B01h): AL as it comes back.
    virtual uint8_t multitasker_check() = 0;
    // The multitasker's shadow buffer (INT 10h FEh): the segment in ES.
    virtual uint16_t multitasker_shadow(uint16_t segment) = 0;
    // Make what was written to screen memory visible (the PC shows it at once,
    // a test's video may count the calls). Called before any wait for the user.
    virtual void present() = 0;
};

// ---------------------------------------------------------------------------
// keyboard
struct KeyStroke {
    uint8_t ascii = 0;
    uint8_t scan = 0;
};

// What the mouse did, where the keyboard reports it: a press of the first
// button (twice in a row on one cell is a double press) or a turn of the
// wheel, on a cell of the display (row and column from 0).
struct MouseReport {
    enum class Kind : uint8_t { None, Press, DoublePress, WheelUp, WheelDown };
    Kind kind = Kind::None;
    int row = 0;
    int column = 0;
};

class Keyboard {
public:
    virtual ~Keyboard() = default;
    virtual bool key_waiting() = 0;       // INT 16h 01h
    virtual KeyStroke read_key() = 0;     // INT 16h 00h, waits
    virtual void give_up_time_slice() = 0; // INT 15h 1000h under the multitasker
    // Waits for a key as read_key does, and gives the character typed with it
    // (0 for keys that type none). A keyboard of more characters than the
    // PC's gives those too, with a keystroke of 0 and 0.
    virtual KeyStroke read_key_text(char32_t& character) {
        const KeyStroke k = read_key();
        character = k.ascii >= 0x20 && k.ascii < 0x7F ? k.ascii : 0;
        return k;
    }
    // Waits for a key as read_key_text does, or for a mouse report from a
    // keyboard that gives them (a keystroke of 0 and 0 with `mouse` set);
    // read_key and read_key_text pass over mouse reports.
    virtual KeyStroke read_input(char32_t& character, MouseReport& mouse) {
        mouse = MouseReport{};
        return read_key_text(character);
    }
    // Forgets every key typed and not yet read. A keyboard that draws for
    // itself first shows what has been drawn, so that what is forgotten is
    // what was typed before the user could see it.
    virtual void discard_input() {}
    // The program reads no keys for a while (the search) or reads them again.
    // What is typed meanwhile waits for the program on the PC; another
    // keyboard may drop it, echo nothing, and take Esc as an interrupt.
    virtual void busy(bool) {}
};

// ---------------------------------------------------------------------------
// lifetime
class Lifetime {
public:
    virtual ~Lifetime() = default;
    // The exit handler (at-exit registration): runs at every program end.
    virtual void register_exit_handler(std::function<void()> handler) = 0;
    // End the program with a code: runs the exit handlers, then ends.
    [[noreturn]] virtual void end_program(int code) = 0;
    // End the process at once, without the exit handlers (4Ch from resident code).
    [[noreturn]] virtual void end_process(int code) = 0;
    // The directory the user chose to go to (G), in drive form, after the program
    // made it current. The PC needs nothing more (DOS keeps the current
    // directory); the host hands it to the user's shell.
    virtual void set_exit_directory(const std::string& drive_form) {}
    // The directory chosen with G could not be made current (deleted since the
    // search, say). The PC stays silent, as DOS does; the host says why as the
    // program ends, since the user's shell stays where it is.
    virtual void exit_directory_failed(const std::string& drive_form) {}
    // The directory picked (the host's kav --pick), in drive form: printed on
    // standard output with `end` after it once the screen is given back.
    virtual void set_picked_directory(const std::string& drive_form, char end) {}
};

// What a platform's tree removal ends with.
enum : int {
    REMOVE_DONE = 0,             // the whole tree is gone
    REMOVE_NOTHING_DELETED = 1,  // refused or failed before anything was deleted
    REMOVE_PARTLY = 2,           // failed after some of it was deleted
};

// A platform's own removal of a directory tree (the host's, through directory
// handles, never following links or leaving the tree's file system; the PC uses
// the program's change-directory walk instead). Removes `path` (drive form) with
// everything beneath it, first subdirectory first, bottom-up, when `found` (the
// identity recorded when the directory was found, if known) is still what the
// path leads to; calls `removed` with the drive-form path and the identity of each
// directory right after it is really gone. Returns one of the REMOVE_ values,
// with `error` saying what could not be removed unless it is REMOVE_DONE.
class TreeRemover {
public:
    using Removed = std::function<void(const std::string& removed, const DirIdentity& identity)>;
    virtual ~TreeRemover() = default;
    virtual int remove_tree(const std::string& path, const DirIdentity& found, const Removed& removed,
                            std::string& error) = 0;
    // With no identity recorded, reporting paths only.
    int remove_tree(const std::string& path, const std::function<void(const std::string& removed)>& removed,
                    std::string& error) {
        return remove_tree(
            path, DirIdentity{}, [&removed](const std::string& p, const DirIdentity&) { removed(p); }, error);
    }
};

// What a walk of a directory tree answers when its start directory cannot be
// entered (the program's walker and a platform's own alike).
inline constexpr int WALK_START_NOT_ENTERED = -9;

// A platform's own walk of a directory tree (the host's parallel walker; the PC
// uses the program's find-first/find-next walker instead). Visits the tree below
// `start` (drive form) in pre-order, reporting directories down to `max_depth`
// levels below it. `visit` is called, in pre-order and on the calling thread, for
// the first directory of the walk and for every directory whose name `wanted`
// accepts, with attrib, date, time and name filled and the full drive-form path.
// `wanted` may run on several threads at once. Returns WALK_START_NOT_ENTERED
// when the start directory cannot be entered, else 0.
class TreeWalker {
public:
    virtual ~TreeWalker() = default;
    virtual int walk(const std::string& start, int max_depth,
                     const std::function<bool(std::string_view name)>& wanted,
                     const std::function<void(const FindData& record, const std::string& path)>& visit) = 0;
};

class Process;   // how launched programs run (launch)
class Dos;       // the PC's memory arena, EMS, XMS and program loader (launch)

// Everything the core reaches the outside through.
struct Platform {
    Profile profile;
    Disk* disk = nullptr;
    Console* console = nullptr;
    Environment* environment = nullptr;
    Clock* clock = nullptr;
    Video* video = nullptr;             // PC only: the adapter, its BIOS and memory
    Display* display = nullptr;         // host only: a display of cells
    Keyboard* keyboard = nullptr;
    Lifetime* lifetime = nullptr;
    TreeWalker* tree_walker = nullptr;  // host only
    TreeRemover* tree_remover = nullptr;  // host only
    Process* process = nullptr;         // the PC's Dos, the host's child processes
    Dos* dos = nullptr;                 // PC only
};

// Makes what was drawn visible, on whichever screen the platform has.
inline void present_screen(Platform& p) {
    if (p.display != nullptr) p.display->present();
    else if (p.video != nullptr) p.video->present();
}

}  // namespace kav
