// Names that differ never look the same: in the list and in the delete
// question, a character that draws nothing or passes for another shows
// escaped, in reverse colours, in a UTF-8 locale and in the C locale; an
// ordinary name shows as it is.
#include <utf8proc.h>

#include <map>
#include <string>
#include <vector>

#include "e2e/tmux_session.h"

namespace {

using namespace kav_e2e;

// Names that look like "build" (or like each other) where invisible characters
// are drawn as nothing and controls or foreign characters as stand-ins.
const std::vector<std::string> kNames = {
    "build",
    "bu\xe2\x80\x8dild",      // zero width joiner
    "bu\xcd\x8fild",          // grapheme joiner
    "bui\xef\xb8\x8fld",      // a variation selector after a letter
    "bu\xe3\x85\xa4ild",      // Hangul filler
    "bu\xc2\xa0ild",          // no-break space
    "bu ild",
    "bu?ild",
    "bu\tild",                // tab (a circle on the PC's code page)
    "bu\xe2\x97\x8bild",      // a real white circle
};

// A row's path as the eye sees it: each cell's character, with '*' after one
// drawn in other colours than the path's first cell (the escaped ones).
// Characters that draw nothing are left out and every space is a blank, as
// the terminal keeps them with the cells but shows nothing of the difference.
std::u32string look(const std::vector<Cell>& row, std::size_t from) {
    std::u32string out;
    if (row.size() <= from) return out;
    const Cell base = row[from];
    for (std::size_t c = from; c + 1 < row.size(); ++c) {
        const auto cp = static_cast<utf8proc_int32_t>(row[c].ch);
        if (utf8proc_get_property(cp)->ignorable || utf8proc_category(cp) == UTF8PROC_CATEGORY_CF) continue;
        out += utf8proc_category(cp) == UTF8PROC_CATEGORY_ZS ? U' ' : row[c].ch;
        if (row[c].fg != base.fg || row[c].bg != base.bg) out += U'*';
    }
    while (!out.empty() && out.back() == U' ') out.pop_back();
    return out;
}

struct Locale {
    const char* name;
    const char* exports;
};

TEST(LookAlikeNames, EveryNameLooksDifferentInTheListAndTheQuestion) {
    SKIP_WITHOUT_TMUX();
    for (const Locale& locale : {Locale{"UTF-8", ""}, Locale{"C", "export LANG=C LC_ALL=C\n"}}) {
        SCOPED_TRACE(locale.name);
        KavRun k(std::string("lookalike-") + locale.name);
        for (const std::string& name : kNames) k.mkdirs("n/" + name);
        k.kavcfg("init");
        const fs::path script = k.root() / "lookalike.sh";
        write_file(script, k.environment() + locale.exports + "clear\n" + quote(kav_binary()) +
                               " 'bu*'\necho KAV-EXIT=$?\nexec sleep 600\n");
        TmuxSession& t = k.tmux();
        ASSERT_TRUE(t.start(script, 160, 25));  // wide enough for the whole paths
        ASSERT_TRUE(t.wait_until([&] { return t.row(24).find("[ESC=Exit") != std::string::npos; })) << t.text();
        // The path column of every listed directory (rows 2 on; row 1 is the drive).
        const auto rows = t.coloured_screen();
        const std::string prefix = (k.tree() / "n").string() + "/";
        std::map<std::u32string, int> seen;
        for (int r = 2; r < 2 + static_cast<int>(kNames.size()); ++r) {
            ASSERT_LT(r, static_cast<int>(rows.size()));
            const std::u32string shown = look(rows[r], 27);
            EXPECT_EQ(shown.rfind(utf32(prefix), 0), 0u) << "row " << r << "\n" << t.text();
            const auto [at, fresh] = seen.emplace(shown, r);
            EXPECT_TRUE(fresh) << "rows " << at->second << " and " << r << " look the same\n" << t.text();
        }
        EXPECT_TRUE(seen.count(utf32(prefix + "build"))) << "an ordinary name shows as it is\n" << t.text();
        EXPECT_TRUE(seen.count(utf32(prefix + "bu ild"))) << t.text();

        // The joiner as its bytes E2 80 8D, escaped: their code page symbols,
        // or in the C locale their hexadecimal digits.
        const std::u32string joiner = std::string(locale.name) == "C" ? U"buE*2*8*0*8*D*ild"
                                                                      : U"bu\u0393*\u00C7*\u00EC*ild";
        ASSERT_TRUE(seen.count(utf32(prefix) + joiner)) << t.text();
        const int joiner_row = seen[utf32(prefix) + joiner];
        // The question about it shows it so too.
        t.key("Home");
        for (int r = 1; r < joiner_row; ++r) t.key("Down");
        t.key("DC");
        ASSERT_TRUE(t.wait_for("DO YOU WISH TO DELETE THIS DIR")) << t.text();
        const auto dialog = t.coloured_screen();
        ASSERT_GT(dialog.size(), 6u);
        EXPECT_NE(look(dialog[6], 11 + (160 - 80) / 2).find(joiner), std::u32string::npos)
            << "the question shows the name as the list does\n" << t.text();
        t.key("n");
        ASSERT_TRUE(t.wait_gone("DO YOU WISH TO DELETE")) << t.text();
        for (const std::string& name : kNames) EXPECT_TRUE(fs::exists(k.tree() / "n" / name)) << name;
    }
}

}  // namespace
