// Re-creating a swapped-out block at its old address: cut, merge, excess, and
// the refusals that make the swap-in give up.
#include <gtest/gtest.h>

#include "launch/resident.h"
#include "platform/pc/dos_machine.h"

namespace kav::test {
namespace {

// One arena header as the test lays it out: type letter, owner (0 for free) and size in
// paragraphs, not counting the header itself.
struct Mcb {
    char type;
    uint16_t owner;
    uint16_t size;
    bool operator==(const Mcb&) const = default;
};

// Lets gtest print headers in failure messages.
std::ostream& operator<<(std::ostream& o, const Mcb& m) {
    return o << m.type << "/" << std::hex << m.owner << "/" << m.size;
}

struct Case {
    const char* name;
    std::vector<Mcb> layout;  // from the region's start, one after the other
    uint16_t walk_from;       // paragraphs after the start
    uint16_t target;          // paragraphs after the start
    uint16_t need;
    bool ok;
    std::vector<Mcb> after;  // the region afterwards (when ok)
};

TEST(RestoreBlock, RecreatesTheBlockOrRefuses) {
    // Worked row "inside a free block": a free 0x50 at offset 0 with target 0x10 is cut to 0x0F
    // (0x10 minus its header). The new block then takes 0x20, and the rest is 0x50 - 0x0F - 1 -
    // 0x20 - 1 = 0x1F. Merging gives 0x10 + 1 + 0x0F = exactly 0x20. Refusals come when the target
    // is occupied, too small beside a used block, inside a used block, or before the walk's start.
    const Case cases[] = {
        {"free and exact", {{'M', 0, 0x20}, {'M', 8, 0x2F}}, 0, 0, 0x20, true, {{'M', 0, 0x20}, {'M', 8, 0x2F}}},
        {"two free blocks merged", {{'M', 0, 0x10}, {'M', 0, 0x0F}, {'M', 8, 0x2F}}, 0, 0, 0x20, true,
         {{'M', 0, 0x20}, {'M', 8, 0x2F}}},
        {"inside a free block: cut, then the excess cut off", {{'M', 0, 0x50}}, 0, 0x10, 0x20, true,
         {{'M', 0, 0x0F}, {'M', 0, 0x20}, {'M', 0, 0x1F}}},
        {"reached by walking", {{'M', 8, 0x0F}, {'M', 0, 0x40}}, 0, 0x10, 0x20, true,
         {{'M', 8, 0x0F}, {'M', 0, 0x20}, {'M', 0, 0x1F}}},
        {"occupied", {{'M', 0x1234, 0x20}, {'M', 8, 0x2F}}, 0, 0, 0x20, false, {}},
        {"too small with an occupied neighbour", {{'M', 0, 0x10}, {'M', 0x1234, 0x3F}}, 0, 0, 0x20, false, {}},
        {"inside a used block", {{'M', 0x1234, 0x50}}, 0, 0x10, 0x20, false, {}},
        {"walk starts past the target", {{'M', 0, 0x10}, {'M', 0, 0x3F}}, 0x11, 0, 0x10, false, {}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        PcDos dos;
        Platform p;
        p.dos = &dos;
        const uint16_t psp = dos.kav_psp();
        const uint16_t start = dos.chain().back() + 0x100;  // well inside the free memory
        uint16_t at = start;
        // Writes a header at `at` and steps past it and its paragraphs, so each header lands where
        // the previous block ends.
        auto put = [&](const Mcb& m) {
            dos.poke(at, MCB_TYPE, static_cast<uint8_t>(m.type));
            dos.poke_word(at, MCB_OWNER, m.owner);
            dos.poke_word(at, MCB_SIZE, m.size);
            at = static_cast<uint16_t>(at + 1 + m.size);
        };
        for (const Mcb& m : tc.layout) put(m);
        const uint16_t region_end = at;
        // A closing 'Z' block up to MEMORY_TOP keeps the chain well formed beyond the test region.
        put({'Z', 8, static_cast<uint16_t>(PcDos::MEMORY_TOP - region_end - 1)});
        // The resident data: where the walk begins, which header to re-create and how many
        // paragraphs it needs. The environment pointer starts at 0.
        dos.poke_word(psp, RES_FIRST_FURTHER, static_cast<uint16_t>(start + tc.walk_from));
        dos.poke_word(psp, RES_ENVIRONMENT_MCB, static_cast<uint16_t>(start + tc.target));
        dos.poke_word(psp, PSP_ENVIRONMENT, 0);
        dos.poke_word(psp, RES_HEADER + HDR_MCB, static_cast<uint16_t>(start + tc.target));
        dos.poke_word(psp, RES_HEADER + HDR_BLOCK_PARAGRAPHS, tc.need);

        EXPECT_EQ(restore_block(p, psp), tc.ok);
        if (!tc.ok) continue;
        std::vector<Mcb> after;
        for (uint16_t m = start; m < region_end; m = static_cast<uint16_t>(m + 1 + dos.peek_word(m, MCB_SIZE)))
            after.push_back({static_cast<char>(dos.peek(m, MCB_TYPE)), dos.peek_word(m, MCB_OWNER), dos.peek_word(m, MCB_SIZE)});
        EXPECT_EQ(after, tc.after);
        // On success the walk start and the environment both point at the re-created block, the
        // environment one paragraph past its header.
        EXPECT_EQ(dos.peek_word(psp, RES_FIRST_FURTHER), start + tc.target);
        EXPECT_EQ(dos.peek_word(psp, PSP_ENVIRONMENT), start + tc.target + 1);
    }
}

}  // namespace
}  // namespace kav::test
