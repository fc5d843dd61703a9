// The list narrowed as the user types (the host's filter line): only the
// entries whose path, as shown, answers every word of a query. A word holding
// "*" or "?" is a mask on the name, as the search's masks are; a word that
// begins with "~" is the name's sound, as a fuzzy search compares it; any other
// word must occur somewhere in the path, case and accents not counted. The
// narrowed list is a vector of entry numbers in list order, never copies of
// entries, and a query that only adds to the one before narrows what is shown
// instead of the whole list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "search/dir_list.h"
#include "search/match.h"

namespace kav {

struct BrowserContext;

struct FilterWord {
    enum class Kind : uint8_t { Text, Mask, Sound };
    Kind kind = Kind::Text;
    std::string text;       // Text: lower-cased; Mask: the mask (NAME.EXT); Sound: the phonetic key
    std::u32string folded;  // Text: the word without case or accents
    bool ascii = true;      // Text: no byte of 80h or above
};

// The words of a query, split at blanks. A "~" word without a sound yet (no
// letters after it) asks nothing and is left out.
std::vector<FilterWord> filter_words(std::string_view query, const MatchRules& rules);

// Whether an entry answers every word: `shown` is its path as the user sees
// it, `name` its last step ("" for a drive header, which has no name).
bool filter_passes(const std::vector<FilterWord>& words, std::string_view shown, std::string_view name,
                   const MatchRules& rules);

// Whether every entry that answers `after` also answers `before`, so that
// `after` may narrow what `before` left: the same words and more, or the last
// plain word grown longer.
bool filter_narrows(std::string_view before, std::string_view after);

class ListFilter {
public:
    // A query with words is in force.
    bool active() const { return active_; }
    const std::string& query() const { return query_; }
    // The entries shown, and the list entry at each shown position.
    std::size_t size(const DirList& list) const { return active_ ? shown_.size() : list.count(); }
    std::size_t entry(std::size_t position) const { return active_ ? shown_[position] : position; }
    // The shown position of `entry`, or of the first shown entry after it in
    // list order; size() when there is none.
    std::size_t position_of(const DirList& list, std::size_t entry) const;

    // Shows the entries that answer `query`.
    void narrow(BrowserContext& ctx, std::string query);
    // The list was reordered: the query in force over the whole list again.
    void refresh(BrowserContext& ctx);
    // Shows the whole list.
    void clear();

private:
    void select(BrowserContext& ctx, bool from_shown);

    std::string query_;
    std::vector<uint32_t> shown_;  // entry numbers, ascending
    bool active_ = false;
};

}  // namespace kav
