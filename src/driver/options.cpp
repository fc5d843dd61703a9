/*
 * Reads the program's "/" options into the search spec and the settings, warns about option values
 * that will not do what they seem to, and reads a command line typed at a prompt.
 * is_option_argument decides what counts as an option, and is_option_at also respects the
 * read_as_name marks. option_table blanks every other word while keeping indexes, so
 * scan_options(Context&) sees only options. scan_options dispatches on the character after "/",
 * and option_warnings reads option values by the same rules. read_prompted_line takes a line from
 * the line editor or the console, and split_line turns it into argument_table while keeping entry
 * 0.
 */
#include "driver/options.h"

#include "config/companion_config.h"
#include "driver/context.h"
#include "screen/console_format.h"
#include "screen/keyboard.h"
#include "screen/screen.h"
#include "screen/strings.h"

namespace kav {

namespace {

// Only ASCII letters change; every other byte passes as it is.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The value after "/X", or empty for a bare "/X".
std::string_view after_option_letter(std::string_view argument) {
    return argument.size() > 2 ? argument.substr(2) : std::string_view();
}

// Reads a decimal number as the C library's atoi does: leading blanks and a sign,
// digits up to the first other character, no digits give 0.
int read_decimal(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    int value = 0;
    while (*text >= '0' && *text <= '9') {
        // The cap stops growth without stopping the scan: "1234567" reads as 123456, because
        // growth stops once the value reaches 100000.
        if (value < 100000) value = value * 10 + (*text - '0');
        ++text;
    }
    return negative ? -value : value;
}

// True only for exactly four characters, all digits.
bool four_digit_year(const char* field) {
    int digits = 0;
    for (const char* p = field; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        ++digits;
    }
    return digits == 4;
}

bool is_line_separator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"'; }

}  // namespace

// Example: "/G03-15-95" gives month 3, day 15 and year 1995, packed as (15 << 9) | (3 << 5) | 15 =
// 7791. A value that is not three dash-separated fields gives 0.
uint16_t parse_date_option(std::string_view argument) {
    const std::string text(after_option_letter(argument));
    if (field_count(text.c_str(), '-') != 3) return 0;
    int values[3] = {};
    for (int i = 0; i < 3; ++i) {
        char field[4] = {};
        // Each field is read from at most three characters, which is why a four-digit year is read
        // again below.
        if (field_get(text.c_str(), i + 1, field, '-', 3) != nullptr) values[i] = read_decimal(field);
    }
    const int month = values[0], day = values[1];
    // Two-digit years below 80 are 2000s: 05 gives 2005 and 95 gives 1995.
    int year = values[2] < 80 ? 2000 + values[2] : 1900 + values[2];
    // A year written with four digits means that year (read from three digits
    // it would turn 1990 into 2099).
    char whole[16] = {};
    if (field_get(text.c_str(), 3, whole, '-', 15) != nullptr && four_digit_year(whole))
        year = read_decimal(whole);
    // Years since 1980 go from bit 9 up, the month into bits 5 to 8, and the day into bits 0 to 4.
    // Nothing here checks that the values fit; readable_date does that for the warnings.
    return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

// Each /Z starts the set afresh, so only the last /Z counts. The loop also sees "/" and "Z", which
// match no case; letters other than R, H, S and A are ignored.
void parse_attribute_option(std::string_view argument, SearchSpec& spec) {
    spec.attribute_set = 0;
    spec.attribute_filter = true;
    for (char c : argument) {
        switch (upper(c)) {
        case 'R': spec.attribute_set |= 0x01; break;
        case 'H': spec.attribute_set |= 0x02; break;
        case 'S': spec.attribute_set |= 0x04; break;
        case 'A': spec.attribute_set |= 0x20; break;
        default: break;
        }
    }
}

// At most 78 characters are accepted. A longer mask returns 0 and leaves any earlier mask in
// place, but scan_options then clears exclude_active.
int parse_exclude_option(std::string_view argument, SearchSpec& spec) {
    const std::string_view mask = after_option_letter(argument);
    if (mask.size() >= 79) return 0;
    spec.exclude_mask.assign(mask);
    for (char& c : spec.exclude_mask) c = upper(c);
    return 1;
}

// Days are only ever added, never cleared, so several /W options add up. Digits 7 to 9 are marked
// too, although option_warnings says they are no day.
void parse_weekday_option(std::string_view argument, SearchSpec& spec) {
    for (char c : after_option_letter(argument))
        if (c >= '0' && c <= '9') spec.weekdays[c - '0'] = true;
}

// Examples: ":" gives the start drive, "cd:" gives "CD", "c:" gives "C", and "1:" is no drive
// argument. The letters stop at the first non-letter (the colon included) or after 79 letters.
bool parse_drive_argument(std::string_view argument, char start_drive, std::string& drive_list) {
    if (!argument.empty() && argument.front() == ':') {
        drive_list.assign(1, upper(start_drive));
        return true;
    }
    if (argument.empty() || argument.back() != ':') return false;
    std::string letters;
    for (char c : argument) {
        c = upper(c);
        if (c < 'A' || c > 'Z' || letters.size() == 79) break;
        letters.push_back(c);
    }
    if (letters.empty()) return false;
    drive_list = letters;
    return true;
}

// With slash_starts_paths, a word with a second "/" such as "/home/x" is a path, while
// "/G01-01-90" stays an option; without it, any word starting with "/" is an option.
bool is_option_argument(std::string_view argument, bool slash_starts_paths) {
    if (argument.empty() || argument[0] != '/') return false;
    return !slash_starts_paths || argument.find('/', 1) == std::string_view::npos;
}

// Options are applied in order, so a later /G, /L, /= or /! replaces an earlier one.
void scan_options(const std::vector<std::string>& arguments, SearchSpec& spec, CompanionConfig& config,
                  bool slash_starts_paths) {
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a.size() < 2 || !is_option_argument(a, slash_starts_paths)) continue;
        const char c = a[1];
        const char next = a.size() > 2 ? a[2] : '\0';
        switch (c) {
        case '~': spec.fuzzy = true; break;
        case '2': config.set_word(CompanionConfig::SCREEN_LINES, 25); break;
        case '4': config.set_word(CompanionConfig::SCREEN_LINES, 43); break;
        case '5': config.set_word(CompanionConfig::SCREEN_LINES, 50); break;
        case 'G': case 'g': spec.date_from = parse_date_option(a); break;
        case 'L': case 'l':
            // LN and ln ask for network drives; any other L is the upper date bound.
            if ((c == 'L' && next == 'N') || (c == 'l' && next == 'n')) spec.network_option = true;
            else spec.date_to = parse_date_option(a);
            break;
        case 'Z': case 'z': parse_attribute_option(a, spec); break;
        case '!': spec.exclude_active = parse_exclude_option(a, spec) == 1; break;
        case '=': spec.date_on = parse_date_option(a); break;
        case 'W': case 'w':
            spec.weekday_filter = true;
            parse_weekday_option(a, spec);
            break;
        default: break;  // "/@" and unknown options
        }
    }
}

namespace {

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Whether the text after /G, /L or /= is a real date in the form mm-dd-yy
// (or mm-dd-yyyy): fields of digits, a month 1 to 12, a day 1 to 31, a
// four-digit year the packed date can hold.
bool readable_date(std::string_view text) {
    // Examples: "3-15-1995" and "1-1-79" pass, "13-01-95" fails on the month, and a four-digit
    // year must lie from 1980 to 2107, the 7 bits (0 to 127) the packed date gives it.
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t dash = text.find('-', start);
        // An empty field, as in "1--95", is kept as empty and then fails all_digits.
        fields.push_back(text.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
        if (dash == std::string_view::npos) break;
        start = dash + 1;
    }
    if (fields.size() != 3) return false;
    for (const std::string_view f : fields)
        if (!all_digits(f)) return false;
    if (fields[0].size() > 2 || fields[1].size() > 2) return false;
    const int month = read_decimal(std::string(fields[0]).c_str());
    const int day = read_decimal(std::string(fields[1]).c_str());
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    if (fields[2].size() == 4) {
        const int year = read_decimal(std::string(fields[2]).c_str());
        return year >= 1980 && year <= 2107;
    }
    return fields[2].size() <= 2;
}

}  // namespace

// Examples: "/G1-1" is warned of as making no date test because it does not have three fields;
// "/G13-01-95" has three fields but is warned of as not using the date meant. "/W7" gets both
// weekday clauses.
std::vector<std::string> option_warnings(const std::vector<std::string>& arguments, bool slash_starts_paths) {
    std::vector<std::string> warnings;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a.size() < 2 || !is_option_argument(a, slash_starts_paths)) continue;
        const char c = a[1];
        const char next = a.size() > 2 ? a[2] : '\0';
        const std::string letter = a.substr(0, 2);
        const std::string_view value = after_option_letter(a);
        const bool network = (c == 'L' && next == 'N') || (c == 'l' && next == 'n');
        // This uses the same /LN test as scan_options, so a network option is never checked as a
        // date.
        if ((upper(c) == 'G' || (upper(c) == 'L' && !network) || c == '=') && !readable_date(value)) {
            std::string w = "kav: warning: " + a + " is not a date in the form " + letter + "mm-dd-yy";
            if (field_count(std::string(value).c_str(), '-') != 3)
                w += ": no " + letter + " date test is made";
            else
                w += " (month 1-12, day 1-31): the " + letter + " test does not use the date meant";
            warnings.push_back(w);
        } else if (upper(c) == 'W') {
            std::string beyond;
            bool some_day = false;
            for (char d : value) {
                if (d >= '0' && d <= '6') some_day = true;
                else beyond.push_back(d);
            }
            if (!beyond.empty() || !some_day) {
                std::string w = "kav: warning: " + a + ": weekdays are the digits 0 (Sunday) to 6 (Saturday), as in " +
                                letter + "06";
                if (!beyond.empty()) w += "; " + beyond + " is no day";
                if (!some_day) w += ": no directory can match";
                warnings.push_back(w);
            }
        } else if (upper(c) == 'Z') {
            std::string other;
            for (char l : value)
                if (std::string_view("RHSArhsa").find(l) == std::string_view::npos) other.push_back(l);
            if (!other.empty())
                warnings.push_back("kav: warning: " + a + ": the attribute letters are R, H, S and A, as in " + letter +
                                   "HS; " + other + " is none of them");
        } else if (c == '!' && value.size() >= 79) {
            // Only the first 12 characters of a long option are quoted in the warning.
            warnings.push_back("kav: warning: " + a.substr(0, 12) + "...: an exclusion mask has at most 78 characters (" +
                               std::to_string(value.size()) + " given): nothing is excluded by it");
        }
    }
    return warnings;
}

// An index past the table, or one marked in read_as_name, is never an option.
bool is_option_at(const Context& ctx, std::size_t i) {
    const auto& table = ctx.driver.argument_table;
    const auto& names = ctx.driver.read_as_name;
    if (i >= table.size() || (i < names.size() && names[i])) return false;
    return is_option_argument(table[i], ctx.platform.profile.slash_starts_paths);
}

// Blanking rather than removing keeps every index equal to its argument_table index, and a blank
// entry fails the length test in scan_options.
std::vector<std::string> option_table(const Context& ctx) {
    std::vector<std::string> table = ctx.driver.argument_table;
    for (std::size_t i = 1; i < table.size(); ++i)
        if (!is_option_at(ctx, i)) table[i].clear();
    return table;
}

void scan_options(Context& ctx) {
    scan_options(option_table(ctx), ctx.spec, ctx.config, ctx.platform.profile.slash_starts_paths);
}

// Blanks, tabs, line ends and quotes separate words; entry 0 is kept, or created empty. Examples:
// `a "b c" d` gives a, "b c" and d, while `"b c"d e` gives "b c" and "d e", because a word right
// behind a closing quote is read as quoted.
void split_line(std::string_view line, std::vector<std::string>& table) {
    if (table.empty()) table.emplace_back();
    table.resize(1);
    std::size_t i = 0;
    bool quoted = false;
    // Words past max_line_words are dropped.
    while (table.size() - 1 < max_line_words) {
        if (!quoted) {
            while (i < line.size() && is_line_separator(line[i])) {
                if (line[i++] == '"') {
                    quoted = true;  // the word starts at the very next character
                    break;
                }
            }
        }
        if (i >= line.size()) break;
        std::size_t end = i;
        if (quoted) {
            while (end < line.size() && line[end] != '"') ++end;
        } else {
            while (end < line.size() && !is_line_separator(line[end])) ++end;
        }
        table.emplace_back(line.substr(i, end - i));
        // A quote that is never closed makes the word run to the end of the line.
        if (end >= line.size()) break;
        // A closing quote with a word right behind it opens another quoted word.
        quoted = line[end] == '"' && end + 1 < line.size() && !is_line_separator(line[end + 1]);
        i = end + 1;
    }
}

namespace {

// Encodes one code point by its range into 1 to 4 bytes, for example U+00E9 into C3 A9.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The host's prompt: the line is typed with the line editor's keys on the
// user's own screen, on the line below the prompt, and handed over as UTF-8.
std::string edit_prompted_line(Context& ctx) {
    Screen s;
    s.platform = &ctx.platform;
    video_detect(s);
    int row = 0, column = 0;
    // The row is read after the prompt's line end, so editing happens on the line below the
    // prompt; line input is switched on only for the edit.
    cursor_get(s, &row, &column);
    screen_line_input(s, true);
    KeyCode ended = 0;
    // One column less than the screen, so the line never wraps.
    const std::u32string text =
        line_edit_text(s, row, 0, U"", static_cast<int>(prompted_line_max), 0x07, layout_columns - 1, ended);
    screen_line_input(s, false);
    std::string line;
    for (char32_t c : text) append_utf8(line, c);
    return line;
}

}  // namespace

void read_prompted_line(Context& ctx) {
    Platform& p = ctx.platform;
    if (ctx.driver.stdin_is_device) console_format(p, "ENTER YOUR COMMAND PARAMETERS ON THE LINE BELOW\n");
    // The editor needs a device on standard input, a profile that allows it, and both a display
    // and a keyboard; otherwise the console's read_line is used.
    const bool edited = ctx.driver.stdin_is_device && p.profile.prompted_line_edited && p.display && p.keyboard;
    std::string line = edited ? edit_prompted_line(ctx) : p.console->read_line(prompted_line_max);
    // Only a line end is dropped: a last line without one keeps its last character.
    if (!line.empty() && line.back() == '\n') line.pop_back();
    // The "\n" goes first, so "abc\r\n" ends as "abc".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    split_line(line, ctx.driver.argument_table);
}

}  // namespace kav
