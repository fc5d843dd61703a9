#include "search/match.h"

#include "screen/dates.h"
#include "search/name_text.h"
#include "search/phonetic.h"

namespace kav {

namespace {

constexpr std::size_t dos_name_length = 12;
constexpr std::size_t dos_mask_length = 15;

char fold(char c, bool ignore_case) {
    return ignore_case && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Equality of two characters: bytes, optionally without ASCII case.
struct SameByte {
    bool ignore_case;
    bool operator()(char a, char b) const { return fold(a, ignore_case) == fold(b, ignore_case); }
};
// Folded text characters are equal when their values are.
struct SameChar {
    bool operator()(char32_t a, char32_t b) const { return a == b; }
};

template <class C, class Same>
bool contains(std::basic_string_view<C> text, std::basic_string_view<C> part, Same same) {
    if (part.size() > text.size()) return false;
    for (std::size_t start = 0; start + part.size() <= text.size(); ++start) {
        std::size_t i = 0;
        while (i < part.size() && same(text[start + i], part[i])) ++i;
        if (i == part.size()) return true;
    }
    return false;
}

template <class C>
bool is_lone_star(std::basic_string_view<C> rest) {
    return rest.size() == 1 && rest[0] == C('*');
}

template <class C, class Same>
int wildcard(std::basic_string_view<C> text, std::basic_string_view<C> pattern, Same same) {
    std::size_t t = 0, p = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == C('*')) {
            ++p;
            if (p == pattern.size()) return 1;
            // A "?" after the star matches the very next character.
            while (t < text.size() && pattern[p] != C('?') && !same(text[t], pattern[p])) ++t;
            if (t == text.size()) return is_lone_star(pattern.substr(p)) ? 1 : 0;
        }
        if (p >= pattern.size()) return 0;
        if (pattern[p] != C('?') && !same(pattern[p], text[t])) return 0;
        ++t;
        ++p;
    }
    return p == pattern.size() || is_lone_star(pattern.substr(p)) ? 1 : 0;
}

template <class C>
std::basic_string_view<C> before_dot(std::basic_string_view<C> s, std::size_t dot) {
    return dot == std::basic_string_view<C>::npos ? s : s.substr(0, dot);
}
template <class C>
std::basic_string_view<C> after_dot(std::basic_string_view<C> s, std::size_t dot) {
    return dot == std::basic_string_view<C>::npos ? std::basic_string_view<C>() : s.substr(dot + 1);
}

// The mask tests of match_name on names and masks of one kind of character.
template <class C, class Same>
int match_mask(std::basic_string_view<C> name, std::basic_string_view<C> mask, bool any_dot_split, Same same) {
    constexpr auto npos = std::basic_string_view<C>::npos;
    const std::size_t name_dot = name.find(C('.'));
    const std::size_t mask_dot = mask.find(C('.'));
    const auto base_mask = before_dot(mask, mask_dot);
    const auto ext_mask = after_dot(mask, mask_dot);

    if (base_mask.size() > 2 && base_mask.front() == C('*') && base_mask.back() == C('*'))
        return contains(name, base_mask.substr(1, base_mask.size() - 2), same) ? 1 : 0;

    // The extension is tested first. On the host every dot of the name is a
    // possible split, so "*.gz" finds a.tar.gz; with one dot or none this is the
    // single split at the first dot.
    for (std::size_t dot = name_dot;;) {
        if (wildcard(after_dot(name, dot), ext_mask, same) && wildcard(before_dot(name, dot), base_mask, same))
            return 1;
        if (!any_dot_split || dot == npos) return 0;
        dot = name.find(C('.'), dot + 1);
        if (dot == npos) return 0;
    }
}

// Masks in folded form, kept per thread: a search tests one mask (and one
// exclusion mask) against every name, so each is folded once.
const std::u32string& folded_mask(std::string_view mask) {
    struct Folded {
        bool ready = false;
        std::string bytes;
        std::u32string text;
    };
    thread_local Folded kept[2];
    thread_local int next = 0;
    for (const Folded& f : kept)
        if (f.ready && f.bytes == mask) return f.text;
    Folded& f = kept[next];
    next ^= 1;
    f.bytes.assign(mask);
    fold_name(mask, f.text);
    f.ready = true;
    return f.text;
}

// Text rules apply where a name or mask holds a byte of 80h or above; other
// names take the byte rules, which agree with them on ASCII.
bool as_text(const MatchRules& rules, std::string_view name, std::string_view mask) {
    return rules.text && !(is_ascii(name) && is_ascii(mask));
}

}  // namespace

MatchRules match_rules_for(const Profile& profile) {
    MatchRules rules;
    rules.ignore_case = !profile.upper_case_names;
    rules.dos_limits = profile.dos_name_limits;
    rules.any_dot_split = !profile.dos_name_limits;
    rules.text = profile.text_names;
    return rules;
}

int match_wildcard(std::string_view text, std::string_view pattern, bool ignore_case) {
    return wildcard(text, pattern, SameByte{ignore_case});
}

int match_wildcard(std::string_view text, std::string_view pattern, const MatchRules& rules) {
    if (!as_text(rules, text, pattern)) return wildcard(text, pattern, SameByte{rules.ignore_case});
    std::u32string folded_text, folded_pattern;
    fold_name(text, folded_text);
    fold_name(pattern, folded_pattern);
    return wildcard(std::u32string_view(folded_text), std::u32string_view(folded_pattern), SameChar{});
}

int match_name(std::string_view name, std::string_view mask, const SearchSpec& spec,
               const MatchRules& rules, NameTest test) {
    if (rules.dos_limits) {
        if (name.size() > dos_name_length) name = name.substr(0, dos_name_length);
        if (mask.size() > dos_mask_length) mask = mask.substr(0, dos_mask_length);
    }
    const bool fuzzy = spec.fuzzy && test == NameTest::AsSearched;
    if (!fuzzy && mask == "*.*") return 1;

    if (fuzzy)
        return phonetic_compare(before_dot(name, name.find('.')), spec.fuzzy_key, rules.text) == 0 ? 1 : 0;

    if (as_text(rules, name, mask)) {
        thread_local std::u32string folded_name;
        fold_name(name, folded_name);
        return match_mask(std::u32string_view(folded_name), std::u32string_view(folded_mask(mask)),
                          rules.any_dot_split, SameChar{});
    }
    return match_mask(name, mask, rules.any_dot_split, SameByte{rules.ignore_case});
}

int weekday_of_date(uint16_t packed_date) {
    return day_of_week((packed_date >> 5) & 0x0F, packed_date & 0x1F, 1980 + ((packed_date >> 9) & 0x7F));
}

}  // namespace kav
