// The command line: options into the SearchSpec and the display-lines setting,
// drive arguments, and the prompted line that replaces the command line (/@).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "search/search_spec.h"

namespace kav {

struct CompanionConfig;
struct Context;

// At most this many words are taken from a prompted line.
inline constexpr std::size_t max_line_words = 24;
// A prompted line is read with at most this many characters.
inline constexpr std::size_t prompted_line_max = 159;

// An option is an argument that begins with "/". Where "/" also begins an
// absolute path (`slash_starts_paths`, the host), an argument with a second "/"
// (/home/me/src/*test*) is a start argument: no option holds one.
bool is_option_argument(std::string_view argument, bool slash_starts_paths);

// Whether argument `i` of the program's table acts as an option: it looks like
// one and was not read as a start argument (DriverState::read_as_name).
bool is_option_at(const Context& ctx, std::size_t i);
// The program's table as the option scans read it: the arguments read as start
// arguments left empty.
std::vector<std::string> option_table(const Context& ctx);

// Applies every option among arguments 1..n-1 of `arguments` to the search criteria and
// to the settings' screen_lines. Later options overwrite earlier ones; weekday
// flags accumulate.
void scan_options(const std::vector<std::string>& arguments, SearchSpec& spec, CompanionConfig& config,
                  bool slash_starts_paths = false);
// The same on the program state (argument_table, spec, config).
void scan_options(Context& ctx);

// The host's warnings about option values that cannot be read (a date not in
// the form mm-dd-yy or out of range, a weekday above 6, an attribute letter
// other than R, H, S, A, an exclusion mask too long): one line each, without
// its line end, naming the option and the form expected. The options still act
// as described; the warnings only tell the user.
std::vector<std::string> option_warnings(const std::vector<std::string>& arguments, bool slash_starts_paths);

// Replaces the arguments after entry 0 of `table` by the words of `line`
// (blanks, tabs, CR, LF and double quotes separate; a double quote starts a word
// that runs to the next double quote). At most 24 words.
void split_line(std::string_view line, std::vector<std::string>& table);

// The date of /G, /L or /= (mm-dd-yy after the first two characters) as a DOS
// packed date, or 0 when the text does not have three fields. A year of four
// digits is that year; a shorter one counts from 2000 below 80, else from 1900.
uint16_t parse_date_option(std::string_view argument);
// /Z[RHSA]: sets attribute_set from the letters and turns the attribute filter on.
void parse_attribute_option(std::string_view argument, SearchSpec& spec);
// /!mask: 1 when the mask was stored (upper case), 0 when it is 79 characters or
// longer (the old mask stays).
int parse_exclude_option(std::string_view argument, SearchSpec& spec);
// /Wdigits: sets the weekday flag of every digit.
void parse_weekday_option(std::string_view argument, SearchSpec& spec);

// A drive argument (letters ending in ":", or ":" alone for the start drive):
// true and `drive_list` set to its letters (upper case, at most 79), else false
// and `drive_list` untouched.
bool parse_drive_argument(std::string_view argument, char start_drive, std::string& drive_list);

// The prompted command line (/@): prints the prompt when standard input is a
// device, reads one line, drops a trailing LF and CR (never a real character)
// and splits it into the argument table.
void read_prompted_line(Context& ctx);

}  // namespace kav
