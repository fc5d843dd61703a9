// Sorting by date or path, stable, from the F9 dialog.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "browser/sort.h"
#include "browser_pc.h"
#include "platform/host/host_platform.h"
#include "screen/keyboard.h"

namespace kav::test {
namespace {

std::vector<std::string> paths(Context& ctx) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < ctx.list.count(); ++i) out.emplace_back(ctx.list.path(i));
    return out;
}

void fill(BrowserPc& pc) {
    pc.add("C:", 0, 0, 0);
    pc.add("C:\\B", dos_date(1993, 1, 1), dos_time(23, 59, 58));
    pc.add("C:\\A", dos_date(1994, 10, 4), dos_time(9, 30, 0));
    pc.add("D:", 0, 0, 0);
    pc.add("D:\\Z", dos_date(1994, 10, 4), dos_time(12, 0, 0));
    pc.add("C:\\AB", dos_date(1994, 10, 4), dos_time(9, 30, 0));  // equal to C:\A by date
}

TEST(Sort, OrdersFromTheDialog) {
    struct Case {
        const char* name;
        std::vector<int> keys;
        std::vector<std::string> order;
    };
    const std::vector<Case> cases = {
        {"date, newest first, equal dates keep their order, headers last",
         {'d'},
         {"D:\\Z", "C:\\A", "C:\\AB", "C:\\B", "C:", "D:"}},
        {"path ascending", {'P'}, {"C:", "C:\\A", "C:\\AB", "C:\\B", "D:", "D:\\Z"}},
        {"S keeps the order", {'s'}, {"C:", "C:\\B", "C:\\A", "D:", "D:\\Z", "C:\\AB"}},
        {"Esc leaves the list", {KEY_ESC}, {"C:", "C:\\B", "C:\\A", "D:", "D:\\Z", "C:\\AB"}},
        {"other keys are ignored while the dialog waits", {KEY_ENTER, 'x', KEY_DOWN, 'p'},
         {"C:", "C:\\A", "C:\\AB", "C:\\B", "D:", "D:\\Z"}},
    };
    for (const Case& c : cases) {
        BrowserPc pc;
        fill(pc);
        pc.keys({KEY_F9});
        for (int k : c.keys) pc.keyboard.push_key(k);
        pc.keys({KEY_ESC});
        pc.browse();
        EXPECT_EQ(paths(*pc.ctx), c.order) << c.name;
        EXPECT_EQ(pc.path_on_row(1), c.order[0]) << c.name;
        EXPECT_EQ(pc.keyboard.pending(), 0u) << c.name;
    }
}

TEST(Sort, TopStaysAfterEscAndGoesToTheFirstAfterSorting) {
    const std::vector<std::pair<int, long>> cases = {{KEY_ESC, 24}, {'S', 1}};
    for (auto [answer, top] : cases) {
        BrowserPc pc;
        pc.add_numbered(30);
        pc.keys({KEY_PGDN, KEY_DOWN, KEY_F9, answer, KEY_ESC});
        pc.browse();
        EXPECT_EQ(pc.path_on_row(1), pc.ctx->list.path(static_cast<std::size_t>(top - 1)));
        EXPECT_EQ(pc.position(), top);
        EXPECT_EQ(pc.bar_row(), 1);
    }
}

TEST(Sort, DeletedEntriesKeepTheirMark) {
    BrowserPc pc;
    fill(pc);
    pc.ctx->list[1].flags = ENTRY_DELETED;  // C:\B
    pc.ctx->browser.sort_key = 'P';
    sort_entries(*pc.ctx);
    ASSERT_EQ(std::string(pc.ctx->list.path(3)), "C:\\B");
    EXPECT_EQ(pc.ctx->list[3].flags, ENTRY_DELETED);
    for (std::size_t i : {0u, 1u, 2u, 4u, 5u}) EXPECT_EQ(pc.ctx->list[i].flags, 0) << i;
}

TEST(Sort, PathsCompareWithoutLetterCase) {
    BrowserPc pc;
    pc.add("C:/work");
    pc.add("C:/Apps");
    pc.add("C:/WORK");
    pc.add("C:/b");
    pc.ctx->browser.sort_key = 'P';
    sort_entries(*pc.ctx);
    EXPECT_EQ(paths(*pc.ctx), (std::vector<std::string>{"C:/Apps", "C:/b", "C:/work", "C:/WORK"}));
}

TEST(Sort, SpinnerTurnsEvery51Comparisons) {
    BrowserPc pc;
    pc.add("C:\\A");
    pc.add("C:\\B");
    pc.ctx->browser.sort_key = 'D';
    std::string seen;
    for (int i = 0; i < 51 * 5; ++i) {
        compare_entries(*pc.ctx, pc.ctx->list[0], pc.ctx->list[1]);
        if (i % 51 == 50) seen += pc.video.char_at(7, 44);
    }
    EXPECT_EQ(seen, "|/-\\|");
    EXPECT_EQ(pc.ctx->browser.sort_tick, 0);
    EXPECT_EQ(pc.ctx->browser.spin_index, 1);
}

TEST(Sort, OneEntryNeedsNoComparison) {
    BrowserPc pc;
    pc.add("C:\\ONLY");
    pc.keys({KEY_F9, 'D', KEY_ESC});
    pc.browse();
    EXPECT_EQ(pc.ctx->browser.sort_tick, 0);
    EXPECT_EQ(pc.ctx->browser.spin_index, 0);
}

// Many entries of one date and time (more than a small-range insertion sort
// covers) keep the order they were found in, between the newer and the older.
TEST(Sort, ManyEqualDatesKeepTheirOrder) {
    BrowserPc pc;
    pc.ctx->list.set_capacity(1000);
    std::vector<std::string> expected = {"C:\\NEWEST"};
    for (int i = 0; i < 100; ++i) {
        const std::string path = "C:\\SAME" + std::to_string(i);
        pc.add(path, dos_date(1994, 10, 4), dos_time(9, 30, 0));
        expected.push_back(path);
        if (i == 50) pc.add("C:\\NEWEST", dos_date(1995, 1, 1), dos_time(0, 0, 0));
        if (i == 20) pc.add("C:\\OLDEST", dos_date(1990, 1, 1), dos_time(0, 0, 0));
    }
    expected.push_back("C:\\OLDEST");
    pc.ctx->browser.sort_key = 'D';
    sort_entries(*pc.ctx);
    EXPECT_EQ(paths(*pc.ctx), expected);
}

}  // namespace
}  // namespace kav::test

namespace kav::test {
namespace {

// Long shared beginnings, prefixes of each other, case differences and equal
// paths: the order is the byte order without letter case, equal paths keep
// their order.
TEST(Sort, PathOrderOfLongSimilarPaths) {
    BrowserPc pc;
    pc.ctx->list.set_capacity(10000);
    const std::vector<std::string> parts = {"a", "B", "ab", "A/b", "node_modules", "x", "z", "Z_", "_", "[", "`"};
    uint32_t seed = 7;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    std::vector<std::string> given;
    for (int i = 0; i < 3000; ++i) {
        std::string p = "C:/home/user/some/long/shared/beginning/of/the/tree";
        const int depth = static_cast<int>(next() % 12);
        for (int d = 0; d < depth; ++d) p += "/" + parts[next() % parts.size()];
        given.push_back(p);
        pc.add(p, static_cast<uint16_t>(i));  // the date tells equal paths apart
    }
    pc.add("C:", 0, 0, 0);
    given.push_back("C:");
    std::vector<std::pair<std::string, uint16_t>> expected;
    for (std::size_t i = 0; i < given.size(); ++i) expected.emplace_back(given[i], pc.ctx->list[i].date);
    auto fold = [](std::string s) {
        for (char& c : s)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        return s;
    };
    std::stable_sort(expected.begin(), expected.end(),
                     [&](const auto& a, const auto& b) { return fold(a.first) < fold(b.first); });
    pc.ctx->browser.sort_key = 'P';
    sort_entries(*pc.ctx);
    ASSERT_EQ(pc.ctx->list.count(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(std::string(pc.ctx->list.path(i)), expected[i].first) << i;
        ASSERT_EQ(pc.ctx->list[i].date, expected[i].second) << i;
    }
}

// Host names are text: a path sorts by its names' letters without case or
// accents (é next to e, not after z), each name's subtree right after it; an
// accented name comes after its plain twin and the twin's subtree; names that
// differ only in case or composition keep their order.
TEST(Sort, HostPathsSortByFoldedText) {
    struct Case {
        const char* name;
        bool host;
        std::vector<std::string> given, order;
    };
    const std::string cafe = "C:/caf\xc3\xa9", cafe_decomposed = "C:/cafe\xcc\x81";
    const std::vector<Case> cases = {
        {"Latin, accents and case", true,
         {"C:/zeta", "C:/\xc3\x89glise", "C:/cafe/y", cafe, "C:/eglise", "C:/CAFE", cafe_decomposed,
          "C:/\xc3\x84rger", "C:/arger", "C:/b", "C:/Caf\xc3\xa9/x"},
         {"C:/arger", "C:/\xc3\x84rger", "C:/b", "C:/CAFE", "C:/cafe/y", cafe, cafe_decomposed, "C:/Caf\xc3\xa9/x",
          "C:/eglise", "C:/\xc3\x89glise", "C:/zeta"}},
        {"Greek and CJK after Latin; case alone keeps the order", true,
         {"C:/\xe6\x97\xa5\xe6\x9c\xac", "C:/\xce\x95\xce\x9b\xce\x9b\xce\x86\xce\x94\xce\x91", "C:/zz",
          "C:/\xce\x95\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1"},
         {"C:/zz", "C:/\xce\x95\xce\x9b\xce\x9b\xce\x86\xce\x94\xce\x91",
          "C:/\xce\x95\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1", "C:/\xe6\x97\xa5\xe6\x9c\xac"}},
        {"é before z; a byte that is not UTF-8 sorts as itself", true,
         {"C:/b\xff", "C:/bz", "C:/b\xc3\xa9"}, {"C:/b\xc3\xa9", "C:/bz", "C:/b\xff"}},
        // The accent is taken off before the letters compare: the letter after
        // the accented one decides.
        {"the letter after an accented one decides", true,
         {"C:/eb", "C:/Eva", "C:/\xc3\xa9" "a", "C:/\xc3\x89mile"},
         {"C:/\xc3\xa9" "a", "C:/eb", "C:/\xc3\x89mile", "C:/Eva"}},
        // ASCII letters compare without case up to z and Z, so every one comes
        // before the characters between Z and a ([\]^_`) and after them {.
        {"letters to z and Z, then the characters between", true,
         {"C:/{x", "C:/_build", "C:/`q", "C:/zeta", "C:/^", "C:/]", "C:/Zoo", "C:/\\y", "C:/[x", "C:/Y", "C:/a"},
         {"C:/a", "C:/Y", "C:/zeta", "C:/Zoo", "C:/[x", "C:/\\y", "C:/]", "C:/^", "C:/_build", "C:/`q", "C:/{x"}},
        {"the PC keeps the byte order", false,
         {"C:\\\x82T\x90", "C:\\ZETA", "C:\\ETE"}, {"C:\\ETE", "C:\\ZETA", "C:\\\x82T\x90"}},
    };
    for (const Case& c : cases) {
        BrowserPc pc;
        if (c.host) pc.platform.profile = host_profile();
        for (const std::string& path : c.given) pc.add(path);
        pc.ctx->browser.sort_key = 'P';
        sort_entries(*pc.ctx);
        EXPECT_EQ(paths(*pc.ctx), c.order) << c.name;
        // The comparison of single entries gives the same order, and ties only
        // where names differ in case or composition alone.
        for (std::size_t i = 0; i + 1 < pc.ctx->list.count(); ++i) {
            const int r = compare_entries(*pc.ctx, pc.ctx->list[i], pc.ctx->list[i + 1]);
            EXPECT_LE(r, 0) << c.name << ": " << pc.ctx->list.path(i);
            EXPECT_GE(compare_entries(*pc.ctx, pc.ctx->list[i + 1], pc.ctx->list[i]), 0) << c.name;
        }
    }
    BrowserPc pc;
    pc.platform.profile = host_profile();
    pc.add(cafe);
    pc.add(cafe_decomposed);
    pc.add("C:/CAF\xc3\x89");
    pc.add("C:/cafe");
    pc.ctx->browser.sort_key = 'P';
    EXPECT_EQ(compare_entries(*pc.ctx, pc.ctx->list[0], pc.ctx->list[1]), 0);
    EXPECT_EQ(compare_entries(*pc.ctx, pc.ctx->list[0], pc.ctx->list[2]), 0);
    EXPECT_GT(compare_entries(*pc.ctx, pc.ctx->list[0], pc.ctx->list[3]), 0);
}

}  // namespace
}  // namespace kav::test
