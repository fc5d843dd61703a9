#include "browser/sort.h"

#include <algorithm>
#include <string_view>

#include "browser/browser_context.h"
#include "screen/keyboard.h"
#include "screen/screen.h"
#include "search/name_text.h"

namespace kav {

namespace {

const char spinner[] = "|/-\\";

// One comparison made: counts it and turns the spinner every 51 of them.
inline void tick(BrowserContext& ctx) {
    BrowserState& st = ctx.browser;
    if (++st.sort_tick > 50) {
        st.sort_tick = 0;
        screen_put_char(ctx.screen, 7, 44, dialog_colour, spinner[st.spin_index]);
        if (++st.spin_index > 3) st.spin_index = 0;
    }
}

// Paths ascend byte by byte with ASCII letters compared without case (host
// names keep their case; on the PC they are upper case already, so this is the
// plain byte order there). A path that begins the other comes first.
int compare_bytes(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x == y) continue;
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Where names are text, a path with other than ASCII is ordered by its sort
// key, so that names differing only in case or accents sit together.
int compare_paths(const Profile& profile, std::string_view a, std::string_view b) {
    if (profile.text_names && !(is_ascii(a) && is_ascii(b)))
        return compare_bytes(path_sort_key(a, profile.separator), path_sort_key(b, profile.separator));
    return compare_bytes(a, b);
}

}  // namespace

int compare_entries(BrowserContext& ctx, const DirEntry& a, const DirEntry& b) {
    tick(ctx);
    switch (ctx.browser.sort_key) {
        case 'D':
            if (a.date != b.date) return static_cast<int>(b.date) - static_cast<int>(a.date);
            if (b.time < a.time) return -1;
            if (b.time > a.time) return 1;
            return 0;
        case 'P':
            return compare_paths(ctx.platform.profile, ctx.list.path_view(a), ctx.list.path_view(b));
        default:
            return 0;
    }
}

namespace {

// A path sort key: 32 bytes of the upper-cased path from some offset, packed
// big-endian so that comparing the words compares the bytes; a path that ends
// inside them is padded with zeros, so the shorter one comes first.
struct PathKey {
    uint64_t word[4];
    uint32_t index;
};

inline unsigned char upper(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 'a' && u <= 'z' ? static_cast<unsigned char>(u - 32) : u;
}

void load_key(PathKey& key, std::string_view path, std::size_t offset) {
    for (int w = 0; w < 4; ++w) {
        uint64_t v = 0;
        for (int b = 0; b < 8; ++b) {
            const std::size_t i = offset + static_cast<std::size_t>(w * 8 + b);
            unsigned char c = i < path.size() ? static_cast<unsigned char>(path[i]) : 0;
            if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
            v = (v << 8) | c;
        }
        key.word[w] = v;
    }
}

// The text each entry's path is ordered by: the path itself, or its sort key
// where names are text and the path holds a byte of 80h or above.
class SortTexts {
public:
    SortTexts(const DirList& list, const Profile& profile) : list_(list) {
        if (!profile.text_names) return;
        const auto& entries = list.entries();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::string_view path = list.path_view(entries[i]);
            if (is_ascii(path)) continue;
            if (slot_.empty()) slot_.assign(entries.size(), none);
            slot_[i] = static_cast<uint32_t>(keys_.size());
            keys_.push_back(path_sort_key(path, profile.separator));
        }
    }
    std::string_view operator[](std::size_t entry) const {
        if (!slot_.empty() && slot_[entry] != none) return keys_[slot_[entry]];
        return list_.path_view(list_.entries()[entry]);
    }

private:
    static constexpr uint32_t none = UINT32_MAX;
    const DirList& list_;
    std::vector<uint32_t> slot_;
    std::vector<std::string> keys_;
};

bool same_words(const PathKey& a, const PathKey& b) {
    return a.word[0] == b.word[0] && a.word[1] == b.word[1] && a.word[2] == b.word[2] && a.word[3] == b.word[3];
}

// Stable sort of keys[first, last) by the paths from `offset` on: by the 32
// bytes held in the keys, then each run of equal keys by the next 32 bytes.
// Working on the keys keeps the comparisons in the processor's cache. The runs
// still to sort wait in a list, not in nested calls: paths may share a prefix
// of any length.
void sort_paths(BrowserContext& ctx, const SortTexts& texts, std::vector<PathKey>& keys, std::size_t first,
                std::size_t last, std::size_t offset) {
    struct Run {
        std::size_t first, last, offset;
    };
    std::vector<Run> runs{{first, last, offset}};
    while (!runs.empty()) {
        const Run run = runs.back();
        runs.pop_back();
        std::stable_sort(keys.begin() + static_cast<std::ptrdiff_t>(run.first),
                         keys.begin() + static_cast<std::ptrdiff_t>(run.last), [&ctx](const PathKey& a, const PathKey& b) {
                             tick(ctx);
                             for (int w = 0; w < 4; ++w)
                                 if (a.word[w] != b.word[w]) return a.word[w] < b.word[w];
                             return false;
                         });
        // Runs of equal keys whose paths go on past these 32 bytes are sorted by
        // the next 32; equal keys of paths that end here are equal paths.
        std::size_t i = run.first;
        while (i < run.last) {
            std::size_t j = i + 1;
            while (j < run.last && same_words(keys[i], keys[j])) ++j;
            std::size_t longest = 0;
            if (j - i > 1)
                for (std::size_t k = i; k < j; ++k) longest = std::max<std::size_t>(longest, texts[keys[k].index].size());
            if (longest > run.offset + 32) {
                // Bytes every path of the run shares decide nothing: skip them.
                const std::string_view head = texts[keys[i].index];
                std::size_t shared = head.size();
                for (std::size_t k = i + 1; k < j && shared > run.offset + 32; ++k) {
                    const std::string_view p = texts[keys[k].index];
                    std::size_t n = run.offset + 32;
                    const std::size_t limit = std::min(shared, p.size());
                    while (n < limit && upper(head[n]) == upper(p[n])) ++n;
                    shared = n;
                }
                const std::size_t next_offset = std::max(shared, run.offset + 32);
                for (std::size_t k = i; k < j; ++k) load_key(keys[k], texts[keys[k].index], next_offset);
                runs.push_back({i, j, next_offset});
            }
            i = j;
        }
    }
}

}  // namespace

void sort_entries(BrowserContext& ctx) {
    auto& entries = ctx.list.entries();
    if (ctx.browser.sort_key == 'P' && entries.size() > 1) {
        const SortTexts texts(ctx.list, ctx.platform.profile);
        std::vector<PathKey> keys(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            keys[i].index = static_cast<uint32_t>(i);
            load_key(keys[i], texts[i], 0);
        }
        sort_paths(ctx, texts, keys, 0, keys.size(), 0);
        std::vector<DirEntry> sorted;
        sorted.reserve(entries.size());
        for (const PathKey& k : keys) sorted.push_back(entries[k.index]);
        entries.swap(sorted);
        return;
    }
    std::stable_sort(entries.begin(), entries.end(), [&ctx](const DirEntry& a, const DirEntry& b) {
        return compare_entries(ctx, a, b) < 0;
    });
}

bool sort_dialog(BrowserContext& ctx) {
    Screen& s = ctx.screen;
    ScreenOrigin centred(s, ScreenOrigin::centred(s), ScreenOrigin::centred_row(s));
    open_window(s, 5, 10, 8, 63, dialog_colour, dialog_colour, WINDOW_SHADOW, "Sort by Date, or Path",
                "Press ESC to cancel");
    screen_put_string(s, 6, 11, dialog_colour, "Enter D,or P-->");
    screen_put_string(s, 6, 26, input_colour, " ");
    char answer = 0;
    key_wait_for(s, &answer, "DdSsPp\x1b");
    if (answer == 27) return false;
    ctx.browser.sort_key = static_cast<unsigned char>(answer);
    const char text[2] = {answer, '\0'};
    screen_put_string(s, 6, 26, input_colour, text);
    screen_put_string(s, 7, 11, dialog_colour, "Sorting in progress please wait..");
    screen_present(s);
    sort_entries(ctx);
    return true;
}

}  // namespace kav
