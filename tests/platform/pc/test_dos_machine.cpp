// The simulated PC's DOS memory, vectors, EMS, XMS and program loading behave
// as the real services do, refusals included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/pc/dos_machine.h"
#include "platform/pc/pc_disk.h"

namespace kav {
namespace {

// The MCB sits in the paragraph just below the block it describes, so a block at segment seg has
// its size word at seg - 1.
uint16_t mcb_size(PcDos& d, uint16_t seg) { return d.peek_word(seg - 1, MCB_SIZE); }

TEST(DosMemory, AllocateFreeAndResizeWithTheirRefusals) {
    PcDos dos;
    uint16_t a = 0, b = 0, largest = 0;
    ASSERT_EQ(dos.allocate(0x100, a, largest), 0);
    ASSERT_EQ(dos.allocate(0x100, b, largest), 0);
    // For example, if a comes out at 0x1000, its 0x100 paragraphs end at 0x10FF, b's MCB takes
    // 0x1100, and b starts at 0x1101.
    EXPECT_EQ(b, a + 0x101);  // first fit, one MCB paragraph apart
    EXPECT_EQ(dos.peek_word(a - 1, MCB_OWNER), dos.kav_psp());

    // Too much: DOS says how much there is.
    uint16_t c = 0;
    EXPECT_EQ(dos.allocate(0xFFFF, c, largest), DOS_INSUFFICIENT_MEMORY);
    // The free rest begins at b + 0x100, and its own MCB takes one paragraph, so the paragraphs
    // that can be handed out are MEMORY_TOP minus that start, minus one.
    EXPECT_EQ(largest, PcDos::MEMORY_TOP - (b + 0x100) - 1);

    // A freed block is found again by the next fitting request.
    EXPECT_EQ(dos.free_block(a), 0);
    // The 0x80 request fits into the freed 0x100 block at a, so it is split, leaving a free rest
    // of 0x100 - 0x80 - 1 = 0x7F paragraphs just before b.
    ASSERT_EQ(dos.allocate(0x80, c, largest), 0);
    EXPECT_EQ(c, a);
    // Not a block.
    EXPECT_EQ(dos.free_block(a + 5), DOS_INVALID_BLOCK);
    EXPECT_EQ(dos.resize_block(a + 5, 1, largest), DOS_INVALID_BLOCK);

    // Growing into the free rest behind a block, and refusing beyond it: the
    // block is left as large as it could be made.
    const uint16_t room = mcb_size(dos, c) + 1 + 0x7F;  // c, the cut-off rest before b
    EXPECT_EQ(dos.resize_block(c, room + 1, largest), DOS_INSUFFICIENT_MEMORY);
    EXPECT_EQ(largest, room);
    EXPECT_EQ(mcb_size(dos, c), room);
    // Shrinking must succeed, and the test checks the new size directly.
    EXPECT_EQ(dos.resize_block(c, 0x10, largest), 0);
    EXPECT_EQ(mcb_size(dos, c), 0x10);
    EXPECT_TRUE(dos.chain_valid());

    // A destroyed chain is reported as such.
    dos.poke(b - 1, MCB_TYPE, 'X');
    EXPECT_EQ(dos.allocate(1, c, largest), DOS_MCB_DESTROYED);
    EXPECT_FALSE(dos.chain_valid());
}

TEST(DosMemory, BlockAtAPlaceAndTheListOfLists) {
    PcDos dos;
    FarPtr lol = dos.list_of_lists();
    // The word two bytes before the list of lists holds the segment of the first MCB.
    EXPECT_EQ(dos.peek_word(lol.segment, lol.offset - 2), PcDos::FIRST_MCB);
    EXPECT_EQ(dos.peek(PcDos::FIRST_MCB, MCB_TYPE), 'M');
    const uint16_t last = dos.chain().back();
    EXPECT_EQ(dos.peek(last, MCB_TYPE), 'Z');
    // The target lies 0x40 paragraphs into the last block. allocate_at takes the block segment,
    // target + 1, so the new MCB lands at target.
    const uint16_t target = last + 0x40;
    EXPECT_EQ(dos.allocate_at(target + 1, 0x20, 0x1234), 0);
    EXPECT_EQ(dos.peek_word(target, MCB_OWNER), 0x1234);
    EXPECT_EQ(dos.peek_word(target, MCB_SIZE), 0x20);
    // Asking again for the same place is refused, because it is now taken.
    EXPECT_EQ(dos.allocate_at(target + 1, 0x20, 0x1234), DOS_INSUFFICIENT_MEMORY);
    EXPECT_TRUE(dos.chain_valid());
    // After the split, the last block in the chain must still be typed 'Z'.
    EXPECT_EQ(dos.peek(dos.chain().back(), MCB_TYPE), 'Z');
}

TEST(DosVectors, GetAndSetGoThroughTheTable) {
    PcDos dos;
    dos.set_vector(0x24, {0x1234, 0x5678});
    EXPECT_EQ(dos.get_vector(0x24), (FarPtr{0x1234, 0x5678}));
    // The table lives at segment 0 with four bytes per vector. The offset word comes first and the
    // segment word follows it.
    EXPECT_EQ(dos.peek_word(0, 0x24 * 4), 0x5678);
    EXPECT_EQ(dos.peek_word(0, 0x24 * 4 + 2), 0x1234);
}

TEST(Ems, DriverAnswersAndRefusesAsTheRealOne) {
    PcDos dos;
    FarPtr v = dos.get_vector(0x67);
    // Programs detect the driver by the name at offset 10 of the vector 0x67 segment. The name is
    // absent until install_ems.
    EXPECT_NE(std::memcmp(dos.at(v.segment, 10), "EMMXXXX0", 8), 0);
    dos.install_ems(4);
    v = dos.get_vector(0x67);
    EXPECT_EQ(std::memcmp(dos.at(v.segment, 10), "EMMXXXX0", 8), 0);
    uint16_t frame = 0, h = 0, h2 = 0;
    uint8_t version = 0;
    EXPECT_EQ(dos.ems_status(), 0);
    EXPECT_EQ(dos.ems_version(version), 0);
    EXPECT_EQ(version, 0x40);
    EXPECT_EQ(dos.ems_page_frame(frame), 0);

    struct Case {
        uint16_t pages;
        uint8_t ah;
    };
    // Four pages are installed. Asking for 5 exceeds the total, and asking for 0 is refused with a
    // different code.
    for (Case tc : {Case{5, 0x87}, Case{0, 0x89}}) EXPECT_EQ(dos.ems_allocate(tc.pages, h), tc.ah);
    ASSERT_EQ(dos.ems_allocate(3, h), 0);
    // Three of the four pages are already held, so a request for two exceeds what is free.
    EXPECT_EQ(dos.ems_allocate(2, h2), 0x88);

    // Pages keep their contents across mappings; 65535 unmaps.
    ASSERT_EQ(dos.ems_map(0, 0, h), 0);
    // A page is 0x4000 bytes (16 KiB), so this fills the whole of physical page 0.
    std::memset(dos.at(frame, 0), 0x11, 0x4000);
    ASSERT_EQ(dos.ems_map(0, 1, h), 0);
    // Logical page 1 has never been written, so it reads as zero.
    EXPECT_EQ(dos.peek(frame, 0), 0);
    std::memset(dos.at(frame, 0), 0x22, 0x4000);
    ASSERT_EQ(dos.ems_map(0, 0xFFFF, h), 0);
    std::memset(dos.at(frame, 0), 0x99, 16);  // writes to an unmapped frame are lost
    ASSERT_EQ(dos.ems_map(0, 0, h), 0);
    // The last byte of logical page 0 still holds 0x11, which shows the 0x99 writes to the
    // unmapped frame did not reach it.
    EXPECT_EQ(dos.peek(frame, 0x3FFF), 0x11);
    ASSERT_EQ(dos.ems_map(0, 1, h), 0);
    EXPECT_EQ(dos.peek(frame, 0), 0x22);

    // The handle owns logical pages 0 to 2, so page 3 is out of range. Physical page 4 lies
    // outside the frame, and handle 9 was never given out.
    EXPECT_EQ(dos.ems_map(0, 3, h), 0x8A);
    EXPECT_EQ(dos.ems_map(4, 0, h), 0x8B);
    EXPECT_EQ(dos.ems_map(0, 0, 9), 0x83);
    // The next map is made to fail once. The map after it succeeds again.
    dos.fail_ems_map_at(1);
    EXPECT_NE(dos.ems_map(0, 0, h), 0);
    EXPECT_EQ(dos.ems_map(0, 0, h), 0);
    EXPECT_EQ(dos.ems_free(h), 0);
    EXPECT_EQ(dos.ems_free(h), 0x83);
    EXPECT_EQ(dos.ems_handles_open(), 0);
}

TEST(Xms, MovesBetweenConventionalAndExtendedMemory) {
    PcDos dos;
    EXPECT_EQ(dos.xms_installed(), 0);
    dos.install_xms(64);
    EXPECT_EQ(dos.xms_installed(), 0x80);
    FarPtr entry = dos.xms_entry();
    uint16_t h = 0, h2 = 0;
    uint8_t error = 0;
    // A 65-unit request exceeds the 64 installed. XMS calls return 1 on success and 0 on failure,
    // with the reason in error.
    EXPECT_EQ(dos.xms_allocate(entry, 65, h, error), 0);
    EXPECT_EQ(error, 0xA0);
    ASSERT_EQ(dos.xms_allocate(entry, 2, h, error), 1);

    const uint16_t rec = 0x8000, src = 0x8100, dst = 0x8200;
    std::memcpy(dos.at(src, 0), "swap image bytes", 16);
    // Builds the 16-byte move record as little-endian fields: length (4), source handle (2),
    // source offset (4), destination handle (2), destination offset (4). A handle of 0 means the
    // offset is a segment:offset pair with the segment in the high word.
    auto record = [&](uint32_t length, uint16_t sh, uint32_t so, uint16_t dh, uint32_t doff) {
        uint8_t* r = dos.at(rec, 0);
        auto put32 = [](uint8_t* q, uint32_t v) {
            for (int i = 0; i < 4; ++i) q[i] = static_cast<uint8_t>(v >> (8 * i));
        };
        put32(r, length);
        r[4] = static_cast<uint8_t>(sh);
        r[5] = static_cast<uint8_t>(sh >> 8);
        put32(r + 6, so);
        r[10] = static_cast<uint8_t>(dh);
        r[11] = static_cast<uint8_t>(dh >> 8);
        put32(r + 12, doff);
        return dos.xms_move(entry, {rec, 0}, error);
    };
    // Copies from src:0 in conventional memory to offset 100 in h. The next call copies it back
    // out to dst:0.
    EXPECT_EQ(record(16, 0, static_cast<uint32_t>(src) << 16, h, 100), 1);
    EXPECT_EQ(record(16, h, 100, 0, static_cast<uint32_t>(dst) << 16), 1);
    EXPECT_EQ(std::memcmp(dos.at(dst, 0), "swap image bytes", 16), 0);

    struct Refusal {
        uint32_t length;
        uint16_t sh;
        uint32_t so;
        uint16_t dh;
        uint32_t doff;
        uint8_t error;
    };
    // The cases are, in order: an odd length, an unknown source handle, an unknown destination
    // handle, and source and destination ranges that run past the end of h's block.
    const Refusal refusals[] = {
        {15, 0, 0, h, 0, 0xA7},
        {16, 77, 0, h, 0, 0xA3},
        {16, 0, 0, 77, 0, 0xA5},
        {16, h, 2048, 0, 0, 0xA4},
        {16, 0, 0, h, 2040, 0xA6},
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(record(r.length, r.sh, r.so, r.dh, r.doff), 0);
        EXPECT_EQ(error, r.error);
    }
    // Only the first move after this call fails.
    dos.fail_xms_move_at(1);
    EXPECT_EQ(record(16, 0, static_cast<uint32_t>(src) << 16, h, 0), 0);
    EXPECT_EQ(record(16, 0, static_cast<uint32_t>(src) << 16, h, 0), 1);
    EXPECT_EQ(dos.xms_free(entry, h, error), 1);
    // Freeing again fails because h is no longer a handle.
    EXPECT_EQ(dos.xms_free(entry, h, error), 0);
    EXPECT_EQ(error, 0xA2);
    // Once h is freed, the whole 64 units can be allocated again.
    EXPECT_EQ(dos.xms_allocate(entry, 64, h2, error), 1);
}

// A parameter block with an environment, a tail and two FCBs, in a block of
// the parent's own, as a program builds it.
FarPtr parameter_block(PcDos& dos, const std::string& tail) {
    // The 0x40 paragraphs give 0x400 bytes. The environment goes at 0x100 (segment seg + 0x10),
    // the tail at 0x200, and the FCBs at 0x300 and 0x310.
    uint16_t seg = 0, largest = 0;
    EXPECT_EQ(dos.allocate(0x40, seg, largest), 0);
    std::memcpy(dos.at(seg, 0x100), "A=1\0B=2\0\0", 9);
    dos.poke(seg, 0x200, static_cast<uint8_t>(tail.size()));
    std::memcpy(dos.at(seg, 0x201), tail.data(), tail.size());
    // The count byte excludes the closing carriage return.
    dos.poke(seg, static_cast<uint16_t>(0x201 + tail.size()), '\r');
    // The block's words are, in order: environment segment, then offset and segment for the tail,
    // the first FCB and the second FCB.
    dos.poke_word(seg, 0, seg + 0x10);
    dos.poke_word(seg, 2, 0x200);
    dos.poke_word(seg, 4, seg);
    dos.poke_word(seg, 6, 0x300);
    dos.poke_word(seg, 8, seg);
    dos.poke_word(seg, 10, 0x310);
    dos.poke_word(seg, 12, seg);
    return {seg, 0};
}

TEST(DosExec, ChildSeesWhatItWasGivenAndEndsAsItSays) {
    struct Case {
        const char* name;
        PcDos::ChildEnd end;
        bool memory_kept;
    };
    // The expected return code is type << 8 | code. For example, "normal" gives 0x0003 and
    // "resident" gives 0x0300. Only the resident end keeps the child's memory.
    const Case cases[] = {
        {"normal", {0, 3, 0}, false},
        {"Ctrl-C", {1, 0, 0}, false},
        {"critical error", {2, 0, 0}, false},
        {"resident", {3, 0, 0x40}, true},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        PcDos dos;
        uint16_t child_psp = 0;
        dos.register_program("C:\\P.EXE", [&](PcDos::Child& c) {
            child_psp = c.psp;
            EXPECT_EQ(dos.current_psp(), c.psp);
            EXPECT_EQ(dos.peek_word(c.psp, PSP_PARENT), dos.kav_psp());
            uint16_t extra = 0, largest = 0;
            // The child tries to claim memory in its own name and ignores the result. The
            // ownership check after exec shows whether anything owned by the child survives.
            dos.allocate(0xFFFF, extra, largest);
            return tc.end;
        });
        FarPtr block = parameter_block(dos, "hello there");
        const FarPtr vec24 = dos.get_vector(0x24);
        // The program was registered in upper case, and exec finds it through a lower-case path.
        ASSERT_EQ(dos.exec("c:\\p.exe", block), 0);
        const PcDos::Child& c = dos.last_child();
        EXPECT_EQ(c.tail, "hello there");
        EXPECT_EQ(c.environment, (std::vector<std::string>{"A=1", "B=2"}));
        EXPECT_EQ(dos.current_psp(), dos.kav_psp());
        EXPECT_EQ(dos.get_vector(0x24), vec24);
        // This is the first read of the code. The next read returns 0.
        EXPECT_EQ(dos.return_code(), (tc.end.type << 8) | tc.end.code);
        EXPECT_EQ(dos.return_code(), 0);  // handed out once
        bool owns = false;
        for (uint16_t m : dos.chain()) owns |= dos.peek_word(m, MCB_OWNER) == child_psp;
        EXPECT_EQ(owns, tc.memory_kept);
        EXPECT_TRUE(dos.chain_valid());
    }
}

TEST(DosExec, LoadFailures) {
    PcDisk disk;
    disk.set_drive('C', PcDriveKind::Fixed);
    // The file holds only the two signature bytes, which is not enough to load.
    disk.add_file("C:\\DAMAGED.EXE", {'M', 'Z'}, 0, 0, 0);
    PcDos dos(&disk);
    // Registered with 0xA000, which exec cannot satisfy, so the load is refused.
    dos.register_program("C:\\BIG.EXE", [](PcDos::Child&) { return PcDos::ChildEnd{}; }, 0xA000);
    FarPtr block = parameter_block(dos, "");
    // The chain is captured before any exec. Afterwards, every owned block must already appear in
    // it.
    const auto chain = dos.chain();
    struct Case {
        const char* path;
        int error;
    };
    for (Case tc : {Case{"C:\\DAMAGED.EXE", DOS_BAD_FORMAT}, Case{"C:\\NONE.EXE", DOS_FILE_NOT_FOUND},
                    Case{"C:\\BIG.EXE", DOS_INSUFFICIENT_MEMORY}}) {
        SCOPED_TRACE(tc.path);
        EXPECT_EQ(dos.exec(tc.path, block), tc.error);
        EXPECT_EQ(dos.runs(), 0);
        // Nothing stays allocated.
        for (uint16_t m : dos.chain())
            if (dos.peek_word(m, MCB_OWNER) != 0) {
                EXPECT_NE(std::find(chain.begin(), chain.end(), m), chain.end());
            }
    }
}

TEST(DosParse, FileNamesIntoFcbs) {
    struct Case {
        const char* text;
        uint8_t al;
        std::size_t consumed;
        uint8_t drive;
        const char* name;
    };
    // al is 1 only when the name holds a wildcard. A leading blank or comma is skipped, and *
    // fills the rest of its field with '?'. c: gives drive 3, and 0 means the default drive. Long
    // parts are cut to 8 and 3 characters, yet all 15 characters are consumed. A leading backslash
    // stops the parse at once and leaves the name blank.
    const Case cases[] = {
        {"  WORK.TXT rest", 0, 10, 0, "WORK    TXT"},
        {"c:*.* /+", 1, 5, 3, "???????????"},
        {",X?.C", 1, 5, 0, "X?      C  "},
        {"LONGNAMEXX.TEXT", 0, 15, 0, "LONGNAMETEX"},
        {"\\DIR", 0, 0, 0, "           "},
    };
    PcDos dos;
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.text);
        uint8_t fcb[16] = {};
        std::size_t consumed = 0;
        EXPECT_EQ(dos.parse_filename(tc.text, consumed, fcb), tc.al);
        EXPECT_EQ(consumed, tc.consumed);
        EXPECT_EQ(fcb[0], tc.drive);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(fcb + 1), 11), tc.name);
    }
}

}  // namespace
}  // namespace kav
