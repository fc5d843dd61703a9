// The name tests of the search: wildcard masks NAME.EXT, the substring form
// *TEXT*, and the phonetic test of fuzzy searches. Pure functions: the host's
// walker calls them from several threads at once.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"
#include "search/search_spec.h"

namespace kav {

// How names are compared on a platform.
struct MatchRules {
    bool ignore_case = false;  // compare ignoring ASCII case (host names keep theirs)
    bool dos_limits = true;    // names cut to 12 characters, masks to 15
    bool any_dot_split = false;  // a name with several dots may split at any of them
    bool text = false;  // names and masks are UTF-8 text: characters, Unicode case, NFC
};

// PC: DOS rules (names arrive upper-cased, bytes are characters). Host: case
// ignored, no 8.3 limits, every dot of a name tried as the NAME.EXT split, names
// compared as text (a name and mask without a byte of 80h or above take the
// byte rules, which give the same answer).
MatchRules match_rules_for(const Profile& profile);

// One name part against one mask part: "?" is any one character, "*" matches up
// to the first occurrence of the pattern character after it, without backtracking.
// 1 or 0.
int match_wildcard(std::string_view text, std::string_view pattern, bool ignore_case = false);
// The same under a platform's rules: as text, "?" is one character.
int match_wildcard(std::string_view text, std::string_view pattern, const MatchRules& rules);

enum class NameTest {
    AsSearched,  // phonetic when the search is fuzzy, else the mask
    Wildcard,    // always the mask (the exclusion test, also in fuzzy searches)
};

// 1 when the directory name matches: "*.*" matches everything; in fuzzy searches
// (unless `test` says Wildcard) the phonetic code of the base name is compared
// with spec.fuzzy_key and the mask is not looked at; a mask base *TEXT* looks for
// TEXT anywhere in the name; otherwise extension and base are matched as wildcards.
int match_name(std::string_view name, std::string_view mask, const SearchSpec& spec,
               const MatchRules& rules, NameTest test = NameTest::AsSearched);

// The weekday (0 Sunday .. 6 Saturday) of a packed DOS date, or -1.
int weekday_of_date(uint16_t packed_date);

}  // namespace kav
