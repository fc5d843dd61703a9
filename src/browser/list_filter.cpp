/*
 * Narrows the directory list to the entries that answer a typed query. filter_words splits the
 * query at blanks and classifies each word as text, mask or sound. filter_passes tests one entry
 * against all the words, and ListFilter::select runs that test over the list, storing ascending
 * entry numbers in shown_. narrow uses filter_narrows to decide whether the new query can be
 * answered by rescanning only the entries already shown. ShownPaths builds each entry's displayed
 * path and asks the disk about each drive root only once.
 */
#include "browser/list_filter.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "browser/browser_context.h"
#include "search/name_text.h"
#include "search/phonetic.h"

namespace kav {

namespace {

FilterWord::Kind kind_of(std::string_view word) {
    // "~" is checked first, so "~a*" is a sound word, not a mask.
    if (!word.empty() && word.front() == '~') return FilterWord::Kind::Sound;
    if (word.find_first_of("*?") != std::string_view::npos) return FilterWord::Kind::Mask;
    return FilterWord::Kind::Text;
}

// A "~" word without a sound yet: its letters are still to come.
bool asks_nothing(std::string_view word, bool text) {
    // An empty word is dropped, and so is a "~" word whose letters give an empty phonetic code;
    // for "~" alone the letters are an empty string.
    return word.empty() || (word.front() == '~' && phonetic_code(word.substr(1), text).empty());
}

// The words of a query: runs between blanks.
template <class Each>
void each_word(std::string_view query, Each each) {
    std::size_t i = 0;
    // Runs of blanks are skipped. For the last word, find returns npos and the min clamps it to
    // the query's size, so "ab  cd" yields "ab" and then "cd".
    while (i < query.size()) {
        if (query[i] == ' ') {
            ++i;
            continue;
        }
        const std::size_t end = std::min(query.find(' ', i), query.size());
        each(query.substr(i, end - i));
        i = end;
    }
}

// The table is built at compile time and lowers only A to Z. Bytes of 80h and above map to
// themselves, so multi-byte characters pass through unchanged.
constexpr std::array<char, 256> ascii_lower = [] {
    std::array<char, 256> t{};
    for (int c = 0; c < 256; ++c) t[static_cast<std::size_t>(c)] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return t;
}();

char lower(char c) { return ascii_lower[static_cast<unsigned char>(c)]; }

// `word` (lower case) in `text`, ASCII case not counted.
bool contains_ascii(std::string_view text, std::string_view word) {
    // `word` is never empty here, because each_word yields no empty runs; front() depends on that.
    if (word.size() > text.size()) return false;
    const char first = word.front();
    // `last` is the highest start index to try: a 10-byte text and a 3-byte word give starts 0 to
    // 7.
    const std::size_t last = text.size() - word.size();
    auto rest_matches = [&](std::size_t i) {
        std::size_t k = 1;
        while (k < word.size() && lower(text[i + k]) == word[k]) ++k;
        return k == word.size();
    };
    if (first >= 'a' && first <= 'z') {
        // A lower-case letter with bit 20h set: only it and its capital.
        for (std::size_t i = 0; i <= last; ++i)
            if ((text[i] | 0x20) == first && rest_matches(i)) return true;
        return false;
    }
    // For any other first byte, memchr jumps straight to each exact occurrence. The length it is
    // given counts the bytes up to and including position `last`.
    for (const char* at = text.data(); at <= text.data() + last;) {
        at = static_cast<const char*>(std::memchr(at, first, static_cast<std::size_t>(text.data() + last - at) + 1));
        if (at == nullptr) return false;
        if (rest_matches(static_cast<std::size_t>(at - text.data()))) return true;
        ++at;
    }
    return false;
}

bool contains_folded(std::u32string_view text, std::u32string_view word) {
    return std::search(text.begin(), text.end(), word.begin(), word.end()) != text.end();
}

// The path of an entry as the user sees it, without asking the disk for each
// entry: the shown form of its drive's root (asked once a drive), then the
// stored path past "C:" and the separator. Where the disk shows a path
// otherwise, it is asked for that path.
class ShownPaths {
public:
    explicit ShownPaths(BrowserContext& ctx) : ctx_(ctx), sep_(ctx.platform.profile.separator) {}

    std::string_view operator()(std::size_t index) {
        const DirEntry& e = ctx_.list[index];
        const std::string_view path = ctx_.list.path_view(e);
        Disk* disk = ctx_.platform.disk;
        // Without a disk, the stored path is also the shown path.
        if (disk == nullptr) return path;
        // Only paths of the form letter, colon, separator use the cached root. Others, such as a
        // drive header "C:", go to display_path every time.
        if (path.size() > 2 && path[1] == ':' && path[2] == sep_) {
            const Root& root = root_of(static_cast<unsigned char>(path[0]));
            if (root.usable) {
                // A root shown as the separator alone ("C:/x" as "/x") needs no copy.
                if (root.shown.size() == 1 && root.shown[0] == sep_) return path.substr(2);
                // The returned view points into buffer_, so it is valid only until the next call;
                // `passes` uses it before that.
                buffer_.assign(root.shown);
                buffer_.append(path.substr(3));
                return buffer_;
            }
        }
        buffer_ = disk->display_path(std::string(path));
        return buffer_;
    }

private:
    struct Root {
        bool known = false;
        bool usable = false;
        std::string shown;  // what stands before a name right below the root
    };

    // The table is indexed by the letter byte, so every byte has an entry. `known` is set even
    // when the probe fails, so a failed probe is not repeated.
    const Root& root_of(unsigned char letter) {
        Root& r = roots_[letter];
        if (r.known) return r;
        r.known = true;
        // A name below the root shows after the root's own shown form.
        const std::string probe = std::string(1, static_cast<char>(letter)) + ":" + sep_ + "x";
        const std::string shown = ctx_.platform.disk->display_path(probe);
        // A result that does not end in 'x' means the disk alters the name itself. That root is
        // marked unusable, and each of its paths is asked for in full.
        if (!shown.empty() && shown.back() == 'x') {
            r.shown = shown.substr(0, shown.size() - 1);
            r.usable = true;
        }
        return r;
    }

    BrowserContext& ctx_;
    char sep_;
    std::array<Root, 256> roots_{};
    std::string buffer_;
};

}  // namespace

std::vector<FilterWord> filter_words(std::string_view query, const MatchRules& rules) {
    std::vector<FilterWord> words;
    each_word(query, [&](std::string_view word) {
        if (asks_nothing(word, rules.text)) return;
        FilterWord w;
        w.kind = kind_of(word);
        switch (w.kind) {
            case FilterWord::Kind::Sound:
                w.text = phonetic_code(word.substr(1), rules.text);
                break;
            case FilterWord::Kind::Mask:
                // As a start argument's name: without an extension, any.
                w.text = std::string(word);
                // For example, "*foo" becomes "*foo.*", while "a*.txt" stays as it is.
                if (word.find('.') == std::string_view::npos) w.text += ".*";
                break;
            case FilterWord::Kind::Text:
                // A text word keeps three forms: whether it is ASCII, its ASCII-lowered bytes for
                // the fast search, and its folded code points for every other case.
                w.ascii = is_ascii(word);
                for (char c : word) w.text.push_back(lower(c));
                fold_bare(word, w.folded);
                break;
        }
        words.push_back(std::move(w));
    });
    return words;
}

bool filter_passes(const std::vector<FilterWord>& words, std::string_view shown, std::string_view name,
                   const MatchRules& rules) {
    // The folded buffer is reused across calls to avoid reallocating it. folded_ready folds the
    // shown path lazily, at most once per call and only when a word needs the folded comparison.
    thread_local std::u32string folded;
    bool folded_ready = false;
    const bool ascii = is_ascii(shown);
    static const SearchSpec plain_masks;
    for (const FilterWord& w : words) {
        switch (w.kind) {
            case FilterWord::Kind::Text:
                // The byte search is used only when both the path and the word are ASCII;
                // otherwise both are compared folded.
                if (ascii && w.ascii) {
                    if (!contains_ascii(shown, w.text)) return false;
                    break;
                }
                if (!folded_ready) {
                    fold_bare(shown, folded);
                    folded_ready = true;
                }
                if (!contains_folded(folded, w.folded)) return false;
                break;
            case FilterWord::Kind::Mask:
                // A drive header has an empty name, so it fails every mask and sound word.
                if (name.empty() || !match_name(name, w.text, plain_masks, rules, NameTest::Wildcard)) return false;
                break;
            case FilterWord::Kind::Sound:
                // Only the part before the first dot is compared. With no dot, find returns npos
                // and substr takes the whole name.
                if (name.empty() || phonetic_compare(name.substr(0, name.find('.')), w.text, rules.text) != 0)
                    return false;
                break;
        }
    }
    return true;
}

bool filter_narrows(std::string_view before, std::string_view after) {
    // `after` must begin with `before`, otherwise the old results say nothing about the new query.
    if (after.substr(0, before.size()) != before) return false;
    const std::size_t blank = before.rfind(' ');
    const std::size_t start = blank == std::string_view::npos ? 0 : blank + 1;
    // This is the last word of `before`: for "ab cd" it is "cd", and for a query ending in a blank
    // it is empty.
    const std::string_view last = before.substr(start);
    // Words typed after a blank only ask for more.
    if (after.size() == before.size() || after[before.size()] == ' ') return true;
    // A last word that asked nothing ("~" or empty) filtered nothing, so whatever follows only
    // adds conditions.
    if (asks_nothing(last, true)) return true;
    // A plain word grown longer occurs only where the shorter one does.
    const std::string_view grown = after.substr(start, after.find(' ', start) - start);
    return kind_of(last) == FilterWord::Kind::Text && kind_of(grown) == FilterWord::Kind::Text;
}

std::size_t ListFilter::position_of(const DirList& list, std::size_t entry) const {
    // When no filter is active, the position equals the entry number, clamped to count so that an
    // entry past the end maps to size().
    if (!active_) return std::min(entry, list.count());
    // Because shown_ is ascending, lower_bound finds the entry itself or the first shown entry
    // after it.
    return static_cast<std::size_t>(std::lower_bound(shown_.begin(), shown_.end(), entry) - shown_.begin());
}

void ListFilter::narrow(BrowserContext& ctx, std::string query) {
    const MatchRules rules = match_rules_for(ctx.platform.profile);
    // This is decided before query_ is replaced, since filter_narrows compares the old query with
    // the new one.
    const bool from_shown = active_ && filter_narrows(query_, query);
    query_ = std::move(query);
    // A query with no words, such as only blanks or a bare "~", turns the filter off instead of
    // showing nothing.
    if (filter_words(query_, rules).empty()) {
        active_ = false;
        shown_.clear();
        return;
    }
    select(ctx, from_shown);
}

void ListFilter::refresh(BrowserContext& ctx) {
    // Entry numbers change when the list is reordered, so the full list is scanned again; an
    // inactive filter stays off.
    if (active_) select(ctx, false);
}

void ListFilter::clear() {
    query_.clear();
    active_ = false;
    shown_.clear();
    shown_.shrink_to_fit();
}

void ListFilter::select(BrowserContext& ctx, bool from_shown) {
    const MatchRules rules = match_rules_for(ctx.platform.profile);
    const std::vector<FilterWord> words = filter_words(query_, rules);
    const char sep = ctx.platform.profile.separator;
    // A fresh ShownPaths is made for each pass, so the root cache lasts only for this selection.
    ShownPaths shown_path(ctx);
    auto passes = [&](std::size_t i) {
        const std::string_view stored = ctx.list.path_view(ctx.list[i]);
        const std::size_t step = stored.rfind(sep);
        // The name is the text after the last separator. A stored path of two characters or fewer,
        // or one with no separator, has no name.
        const std::string_view name = stored.size() <= 2 || step == std::string_view::npos
                                          ? std::string_view()
                                          : stored.substr(step + 1);
        return filter_passes(words, shown_path(i), name, rules);
    };
    if (from_shown) {
        // Only what is shown can still answer: kept in place, in order.
        std::size_t kept = 0;
        // The compaction is done in place and keeps the order, so shown_ stays ascending.
        for (const uint32_t i : shown_)
            if (passes(i)) shown_[kept++] = i;
        shown_.resize(kept);
    } else {
        shown_.clear();
        const std::size_t n = ctx.list.count();
        for (std::size_t i = 0; i < n; ++i)
            if (passes(i)) shown_.push_back(static_cast<uint32_t>(i));
    }
    // The filter is active even when no entry passes, which shows an empty list.
    active_ = true;
}

}  // namespace kav
