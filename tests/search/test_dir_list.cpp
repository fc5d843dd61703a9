// DirList: what an entry keeps (its path and its directory's identity) reads
// back as appended however long the list grows, and the paths already kept
// never move while it grows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "search/dir_list.h"

namespace kav {
namespace {

std::string path_of(std::size_t i) {
    return "C:/home/user/project" + std::to_string(i % 97) + "/src/module" + std::to_string(i % 1000) + "/dir" +
           std::to_string(i);
}

// Every third entry without an identity (the PC's kind), one empty path, and
// among the rest a few paths of 3 MiB, as a chain of nested directories far
// past PATH_MAX gives.
struct Appended {
    std::string path;
    DirIdentity identity;
};

std::vector<Appended> appended(std::size_t count) {
    std::vector<Appended> out;
    for (std::size_t i = 0; i < count; ++i) {
        Appended a;
        a.path = i == 7 ? std::string() : path_of(i);
        if (i % 50000 == 3) a.path = "C:" + std::string(3 << 20, 'd');
        if (i % 3 != 0) a.identity = DirIdentity{2049, 1000000 + i};
        out.push_back(a);
    }
    return out;
}

TEST(DirList, EveryPathAndIdentityReadsBackAsAppended) {
    const std::vector<Appended> want = appended(200000);
    DirList list(want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        ASSERT_TRUE(list.append(0, static_cast<uint16_t>(i), 0, 0x10, want[i].path, want[i].identity)) << i;
    ASSERT_EQ(list.count(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        const DirEntry& e = list[i];
        ASSERT_EQ(list.path_view(e), want[i].path) << i;
        ASSERT_EQ(std::string(list.path(i)), want[i].path) << i;  // NUL-terminated
        EXPECT_EQ(e.date, static_cast<uint16_t>(i));
        EXPECT_EQ((e.flags & ENTRY_IDENTIFIED) != 0, want[i].identity.known()) << i;
        const DirIdentity id = list.identity(e);
        ASSERT_EQ(id.known(), want[i].identity.known()) << i;
        if (id.known()) {
            EXPECT_EQ(id.device, want[i].identity.device) << i;
            EXPECT_EQ(id.inode, want[i].identity.inode) << i;
        }
    }
    // The browser names an entry across a sort by its path's offset.
    std::vector<uint32_t> offsets;
    for (const DirEntry& e : list.entries()) offsets.push_back(e.path_offset);
    std::sort(offsets.begin(), offsets.end());
    EXPECT_EQ(std::adjacent_find(offsets.begin(), offsets.end()), offsets.end());
}

TEST(DirList, KeptPathsNeverMoveWhileTheListGrows) {
    const std::vector<Appended> want = appended(200000);
    DirList list(want.size());
    std::vector<const char*> where;
    for (std::size_t i = 0; i < want.size(); ++i) {
        ASSERT_TRUE(list.append(0, 0, 0, 0x10, want[i].path, want[i].identity));
        where.push_back(list.path(i));
    }
    for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(list.path(i), where[i]) << "entry " << i << " moved";
}

TEST(DirList, AClearedListStartsAfresh) {
    DirList list(10);
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < 10; ++i) ASSERT_TRUE(list.append(0, 0, 0, 0x10, path_of(i)));
        EXPECT_FALSE(list.append(0, 0, 0, 0x10, "C:/one/too/many"));  // full
        EXPECT_EQ(list.path_view(list[9]), path_of(9));
        list.clear();
        EXPECT_EQ(list.count(), 0u);
    }
}

}  // namespace
}  // namespace kav
