#include "search/match.h"

#include "screen/dates.h"
#include "search/phonetic.h"

namespace kav {

namespace {

constexpr std::size_t dos_name_length = 12;
constexpr std::size_t dos_mask_length = 15;

char fold(char c, bool ignore_case) {
    return ignore_case && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool same(char a, char b, bool ignore_case) { return fold(a, ignore_case) == fold(b, ignore_case); }

bool contains(std::string_view text, std::string_view part, bool ignore_case) {
    if (part.size() > text.size()) return false;
    for (std::size_t start = 0; start + part.size() <= text.size(); ++start) {
        std::size_t i = 0;
        while (i < part.size() && same(text[start + i], part[i], ignore_case)) ++i;
        if (i == part.size()) return true;
    }
    return false;
}

std::string_view before_dot(std::string_view s, std::size_t dot) {
    return dot == std::string_view::npos ? s : s.substr(0, dot);
}
std::string_view after_dot(std::string_view s, std::size_t dot) {
    return dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
}

}  // namespace

MatchRules match_rules_for(const Profile& profile) {
    MatchRules rules;
    rules.ignore_case = !profile.upper_case_names;
    rules.dos_limits = profile.dos_name_limits;
    rules.any_dot_split = !profile.dos_name_limits;
    return rules;
}

int match_wildcard(std::string_view text, std::string_view pattern, bool ignore_case) {
    std::size_t t = 0, p = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            ++p;
            if (p == pattern.size()) return 1;
            // A "?" after the star matches the very next character.
            while (t < text.size() && pattern[p] != '?' && !same(text[t], pattern[p], ignore_case)) ++t;
            if (t == text.size()) return pattern.substr(p) == "*" ? 1 : 0;
        }
        if (p >= pattern.size()) return 0;
        if (pattern[p] != '?' && !same(pattern[p], text[t], ignore_case)) return 0;
        ++t;
        ++p;
    }
    return p == pattern.size() || pattern.substr(p) == "*" ? 1 : 0;
}

int match_name(std::string_view name, std::string_view mask, const SearchSpec& spec,
               const MatchRules& rules, NameTest test) {
    if (rules.dos_limits) {
        if (name.size() > dos_name_length) name = name.substr(0, dos_name_length);
        if (mask.size() > dos_mask_length) mask = mask.substr(0, dos_mask_length);
    }
    const bool fuzzy = spec.fuzzy && test == NameTest::AsSearched;
    if (!fuzzy && mask == "*.*") return 1;

    const std::size_t name_dot = name.find('.');
    if (fuzzy) return phonetic_compare(before_dot(name, name_dot), spec.fuzzy_key) == 0 ? 1 : 0;

    const std::size_t mask_dot = mask.find('.');
    const std::string_view base_mask = before_dot(mask, mask_dot);
    const std::string_view ext_mask = after_dot(mask, mask_dot);

    if (base_mask.size() > 2 && base_mask.front() == '*' && base_mask.back() == '*')
        return contains(name, base_mask.substr(1, base_mask.size() - 2), rules.ignore_case) ? 1 : 0;

    // The extension is tested first. On the host every dot of the name is a
    // possible split, so "*.gz" finds a.tar.gz; with one dot or none this is the
    // single split at the first dot.
    for (std::size_t dot = name_dot;;) {
        if (match_wildcard(after_dot(name, dot), ext_mask, rules.ignore_case) &&
            match_wildcard(before_dot(name, dot), base_mask, rules.ignore_case))
            return 1;
        if (!rules.any_dot_split || dot == std::string_view::npos) return 0;
        dot = name.find('.', dot + 1);
        if (dot == std::string_view::npos) return 0;
    }
}

int weekday_of_date(uint16_t packed_date) {
    return day_of_week((packed_date >> 5) & 0x0F, packed_date & 0x1F, 1980 + ((packed_date >> 9) & 0x7F));
}

}  // namespace kav
