// The command line: arbitrary bytes split as a prompted line, and arbitrary
// argument tables scanned for options and drive arguments. Every argument is
// handed over in a buffer of exactly its length, so a read past it is caught.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/companion_config.h"
#include "driver/context.h"
#include "driver/options.h"
#include "platform/pc/pc_machine.h"

using namespace kav;

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

bool separator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"'; }

// A copy of `text` on the heap with no byte to spare.
struct Exact {
    std::unique_ptr<char[]> bytes;
    std::size_t size;
    explicit Exact(std::string_view text) : bytes(new char[text.size() ? text.size() : 1]), size(text.size()) {
        if (size) std::memcpy(bytes.get(), text.data(), size);
    }
    std::string_view view() const { return {bytes.get(), size}; }
};

// The words of a prompted line: at most 24, in order, taken from the line
// itself; what lies between them is separators only; a word holds a separator
// only when a double quote opened it, and never a double quote.
void check_split(std::string_view line) {
    const Exact exact(line);
    std::vector<std::string> table{"KAV", "OLD1", "OLD2"};
    split_line(exact.view(), table);
    check(!table.empty() && table[0] == "KAV");
    const std::size_t words = table.size() - 1;
    check(words <= max_line_words);

    std::size_t pos = 0;
    for (std::size_t w = 1; w < table.size(); ++w) {
        const std::string& word = table[w];
        // The word is the next stretch of the line after separators.
        std::size_t start = pos;
        // A word starts at a character that is no separator, or right after a
        // double quote (a quoted word may begin with a blank, or be empty).
        auto starts_here = [&](std::size_t at) {
            if (line.compare(at, word.size(), word) != 0) return false;
            return (at > 0 && line[at - 1] == '"') || (at < line.size() && !separator(line[at]));
        };
        while (start < line.size() && !starts_here(start)) {
            check(separator(line[start]));
            ++start;
        }
        check(starts_here(start));
        check(word.find('"') == std::string::npos);
        const bool quoted = start > 0 && line[start - 1] == '"';
        for (char c : word)
            if (separator(c)) check(quoted);
        pos = start + word.size();
        // An ordinary word ends at a separator or the line's end.
        if (!quoted) check(pos == line.size() || separator(line[pos]));
        if (pos < line.size()) ++pos;  // its terminating character
    }
    // Nothing but separators is lost when the table did not fill up.
    if (words < max_line_words)
        for (std::size_t i = pos; i < line.size(); ++i) check(separator(line[i]));

    // Splitting is deterministic and needs no earlier table.
    std::vector<std::string> again;
    split_line(exact.view(), again);
    again[0] = "KAV";
    check(again == table);
}

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The packed date of a plain mm-dd-yy (or yyyy) text, worked out here.
bool expected_date(std::string_view argument, uint16_t& packed) {
    if (argument.size() < 3) return false;
    std::string_view text = argument.substr(2);
    std::string_view f[3];
    for (int i = 0; i < 3; ++i) {
        const std::size_t dash = text.find('-');
        if (i < 2) {
            if (dash == std::string_view::npos) return false;
            f[i] = text.substr(0, dash);
            text.remove_prefix(dash + 1);
        } else {
            if (dash != std::string_view::npos) return false;
            f[i] = text;
        }
        if (!all_digits(f[i])) return false;
    }
    if (f[0].size() > 3 || f[1].size() > 3 || (f[2].size() > 2 && f[2].size() != 4)) return false;
    const int month = std::atoi(std::string(f[0]).c_str());
    const int day = std::atoi(std::string(f[1]).c_str());
    const int y = std::atoi(std::string(f[2]).c_str());
    const int year = f[2].size() == 4 ? y : (y < 80 ? 2000 + y : 1900 + y);
    packed = static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
    return true;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Scans a table and compares the criteria with what each option, read on its
// own, says the last one of its kind leaves behind.
void check_scan(const std::vector<std::string>& args) {
    SearchSpec spec;
    CompanionConfig config;
    const int16_t lines_before = config.screen_lines();
    scan_options(args, spec, config);

    uint16_t from = 0, to = 0, on = 0;
    bool fuzzy = false, network = false, weekday = false, exclude = false, attr_given = false;
    bool days[10] = {};
    std::string mask;
    int16_t lines = lines_before;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const Exact a(args[i]);
        const std::string_view v = a.view();
        if (v.size() < 2 || v[0] != '/') continue;
        switch (v[1]) {
        case '~': fuzzy = true; break;
        case '2': lines = 25; break;
        case '4': lines = 43; break;
        case '5': lines = 50; break;
        case 'G': case 'g': from = parse_date_option(v); break;
        case '=': on = parse_date_option(v); break;
        case 'L': case 'l':
            if (v.size() > 2 && ((v[1] == 'L' && v[2] == 'N') || (v[1] == 'l' && v[2] == 'n'))) network = true;
            else to = parse_date_option(v);
            break;
        case 'W': case 'w':
            weekday = true;
            for (char c : v.substr(2))
                if (c >= '0' && c <= '9') days[c - '0'] = true;
            break;
        case '!':
            if (v.size() - 2 < 79) {
                mask.clear();
                for (char c : v.substr(2)) mask.push_back(upper(c));
                exclude = true;
            } else {
                exclude = false;
            }
            break;
        case 'Z': case 'z': attr_given = true; break;
        default: break;
        }
        uint16_t packed = 0;
        if (expected_date(v, packed)) check(parse_date_option(v) == packed);
    }
    check(spec.fuzzy == fuzzy && spec.network_option == network && spec.weekday_filter == weekday);
    check(spec.date_from == from && spec.date_to == to && spec.date_on == on);
    for (int d = 0; d < 10; ++d) check(spec.weekdays[d] == days[d]);
    check(spec.exclude_active == exclude);
    if (exclude) check(spec.exclude_mask == mask);
    check(spec.exclude_mask.size() <= 78);
    for (char c : spec.exclude_mask) check(!(c >= 'a' && c <= 'z'));
    check(spec.attribute_filter == attr_given);
    check((spec.attribute_set & ~0x27) == 0);
    if (!attr_given) check(spec.attribute_set == 0x27);
    check(config.screen_lines() == lines);
    // Nothing else of the record moves.
    CompanionConfig fresh;
    fresh.set_word(CompanionConfig::SCREEN_LINES, lines);
    check(fresh.bytes == config.bytes);

    // Drive arguments: letters A..Z only, at most 79, or the list untouched.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const Exact a(args[i]);
        std::string list = "#";
        const bool drive = parse_drive_argument(a.view(), 'c', list);
        if (!drive) {
            check(list == "#");
            continue;
        }
        check(!list.empty() && list.size() <= 79);
        for (char c : list) check(c >= 'A' && c <= 'Z');
        if (a.view()[0] == ':') check(list == "C");
        else check(a.view().back() == ':' && upper(a.view()[0]) == list[0]);
    }
}

// The prompted line read from standard input on a simulated PC: the prompt
// only for a device, at most 159 characters, only a line end dropped, and the
// words of what is left replace every argument after the program name.
void check_prompted(std::string_view input, bool device) {
    PcMachine m;
    m.stdin_line(std::string(input)).stdin_device(device);
    Context ctx(m.platform());
    ctx.driver.stdin_is_device = device;
    ctx.driver.argument_table = {"KAV", "/@", "LOST"};
    read_prompted_line(ctx);

    // The machine's standard input holds the text and a line end.
    const std::string typed = std::string(input) + "\n";
    std::string line = typed.substr(0, std::min(typed.size(), prompted_line_max));
    if (const std::size_t lf = line.find('\n'); lf != std::string::npos) line.resize(lf + 1);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> expected{"KAV"};
    split_line(line, expected);
    check(ctx.driver.argument_table == expected);
    const std::string prompt = "ENTER YOUR COMMAND PARAMETERS ON THE LINE BELOW\r\n";
    check(m.console_text() == (device ? prompt : std::string()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // An input that starts with "@" is also typed after /@ (a simulated PC
    // costs more than the splitting, so not every input is).
    if (size > 0 && data[0] == '@') check_prompted(bytes.substr(1), size > 1 && (data[1] & 1));

    // The bytes as a prompted line, and the words it gives as a command line.
    check_split(bytes);
    std::vector<std::string> table{"KAV"};
    split_line(bytes, table);
    check_scan(table);

    // The bytes as an argument table: NUL separates the arguments, so an
    // argument may hold blanks and quotes.
    std::vector<std::string> args{"KAV"};
    std::size_t start = 0;
    for (std::size_t i = 0; i <= size && args.size() < 40; ++i) {
        if (i == size || bytes[i] == '\0') {
            args.emplace_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    }
    check_scan(args);
    return 0;
}
