// The name tests of the search, under the PC's rules and the host's: a plain
// name is its own mask, "*.*" takes everything, the host ignores case, and the
// phonetic code is short, stable and finds the name it was built from.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "platform/host/host_platform.h"
#include "search/match.h"
#include "search/phonetic.h"

using namespace kav;
using kav_fuzz::check;

namespace {

char flip_case(char c) {
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 32);
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c + 32);
    return c;
}
std::string flipped(std::string_view s, kav_fuzz::Input& in) {
    std::string out(s);
    for (char& c : out)
        if (in.flag()) c = flip_case(c);
    return out;
}
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}
bool has_letter(std::string_view s) {
    for (char c : s)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return false;
}
bool has_wildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// Names and masks: ASCII as it is, other bytes often the characters that matter.
std::string make_name(kav_fuzz::Input& in, std::size_t max) {
    static const char alphabet[] = "AB.*?abWHXKNGPRCSEIOUYz. 1";
    std::string s = in.text(max);
    for (char& c : s) {
        const uint8_t b = static_cast<uint8_t>(c);
        // Plain ASCII stays; 80h..BFh pick from the characters that matter most.
        if (b >= 0x80 && b < 0xC0) c = alphabet[b % (sizeof alphabet - 1)];
    }
    return s;
}

void check_phonetic(std::string_view name) {
    std::string key = "KEEP";
    const int built = phonetic_key(name, key, PHONETIC_BUILD);
    const std::string code = phonetic_code(name);
    check(code.size() <= 4);
    if (!has_letter(name)) {
        check(built == -1 && key == "KEEP" && code.empty());
        std::string k = "ABC";
        check(phonetic_key(name, k, PHONETIC_COMPARE) == -1 && k == "ABC");
        return;
    }
    // A name may have letters and still no code (a lone W sounds as nothing).
    check(built == 0 && key == code && key.size() <= 4);
    for (char c : key) check((c >= 'A' && c <= 'Z') || c == '0');  // 0 stands for TH
    // Comparing the name with its own key finds it, and leaves the key alone.
    std::string copy = key;
    check(phonetic_key(name, copy, PHONETIC_COMPARE) == 0 && copy == key);
    check(phonetic_compare(name, key) == 0);
    // The code does not depend on case.
    check(phonetic_code(upper(name)) == code);
    // A different key is not equal.
    check(phonetic_compare(name, key + "Q") == -1);
}

void check_rules(const MatchRules& rules, const std::string& name_in, const std::string& mask,
                 kav_fuzz::Input& in) {
    SearchSpec spec;
    // Names reach the PC's tests upper-cased.
    const std::string name = rules.ignore_case ? name_in : upper(name_in);

    check(match_name(name, "*.*", spec, rules) == 1);
    check(match_name(name, "*.*", spec, rules, NameTest::Wildcard) == 1);

    const int result = match_name(name, mask, spec, rules);
    check(result == 0 || result == 1);
    check(match_name(name, mask, spec, rules, NameTest::Wildcard) == result);

    // A name without wildcards is its own mask.
    const bool fits = !rules.dos_limits || name.size() <= 12;
    if (!has_wildcard(name) && fits) check(match_name(name, name, spec, rules) == 1);

    if (rules.ignore_case) {
        check(match_name(flipped(name, in), mask, spec, rules) == result);
        check(match_name(name, flipped(mask, in), spec, rules) == result);
        check(match_wildcard(flipped(name, in), mask, true) == match_wildcard(name, mask, true));
    }

    // Fuzzy: the mask is not looked at; the key of the name's base finds it.
    SearchSpec fuzzy;
    fuzzy.fuzzy = true;
    const std::string cut = rules.dos_limits && name.size() > 12 ? name.substr(0, 12) : name;
    const std::string base = cut.substr(0, cut.find('.'));
    fuzzy.fuzzy_key = phonetic_code(base);
    if (has_letter(base)) {
        check(match_name(name, mask, fuzzy, rules) == 1);
        check(match_name(name, "*.*", fuzzy, rules) == 1);
    } else {
        check(match_name(name, mask, fuzzy, rules) == 0);
    }
    // The exclusion test stays a wildcard test in fuzzy searches.
    check(match_name(name, mask, fuzzy, rules, NameTest::Wildcard) == result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kav_fuzz::Input in(data, size);
    const std::string name = make_name(in, 40);
    const std::string mask = make_name(in, 20);

    // One part against one pattern.
    const int w = match_wildcard(name, mask);
    check(w == 0 || w == 1);
    check(match_wildcard(name, "*") == 1);
    check(match_wildcard(name, std::string(name.size(), '?')) == 1);
    check(match_wildcard(name + "A", std::string(name.size(), '?')) == 0);
    check(match_wildcard(name, std::string(name.size() + 1, '?')) == 0);
    if (!has_wildcard(name)) check(match_wildcard(name, name) == 1);
    // Case is ignored only when asked.
    if (!has_wildcard(name)) check(match_wildcard(upper(name), name, true) == 1);
    if (name != upper(name) && !has_wildcard(name))
        check(match_wildcard(upper(name), name, false) == 0);

    static const Profile pc;
    static const Profile host = host_profile();
    check_rules(match_rules_for(pc), name, mask, in);
    check_rules(match_rules_for(host), name, mask, in);

    check_phonetic(name);
    check_phonetic(mask);

    const int day = weekday_of_date(static_cast<uint16_t>(in.word()));
    check(day >= -1 && day <= 6);
    return 0;
}
