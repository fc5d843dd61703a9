/*
 * Puts KAV's memory back around a launched program, working only through the data kept in the
 * process header. When a swap method is set, resident_run gives back every block of KAV's except
 * the resident part, runs the program, restores the file handles, then grows the main block and
 * reads the swap image in from expanded memory, extended memory or a file. In the image, each
 * block's data is followed by the next block's 16-byte header while more blocks follow. That
 * header is copied into the header slot, and restore_block re-creates its block before the data is
 * read. Failures end the process with code 255.
 */
#include "launch/resident.h"

#include <cstdlib>
#include <cstring>

#include "platform/dos.h"
#include "platform/platform.h"

namespace kav {

namespace {

// Pieces of a file transfer: the whole rest up to 8FFh paragraphs, else 32 KB.
uint32_t piece(uint32_t paragraphs) { return paragraphs <= 0x8FF ? paragraphs : 0x800; }

// The current block header is the 16 bytes at RES_HEADER, so each header() call sees the one
// copied in last.
struct Resident {
    Platform& p;
    Dos& dos;
    uint16_t psp;

    uint16_t word(uint16_t offset) { return dos.peek_word(psp, offset); }
    void set_word(uint16_t offset, uint16_t v) { dos.poke_word(psp, offset, v); }
    uint16_t header(uint16_t field) { return word(static_cast<uint16_t>(RES_HEADER + field)); }
    // The start offset counts from the MCB's own segment, not from the paragraph after it.
    uint8_t* block_address() {
        return dos.at(header(HDR_MCB), 0) + header(HDR_START_OFFSET);
    }
    uint32_t block_bytes() { return header(HDR_MOVE_PARAGRAPHS) * 16u; }
    FarPtr xms_entry() { return {word(RES_XMS_ENTRY + 2), word(RES_XMS_ENTRY)}; }

    // abort stands behind end_process, so this never returns.
    [[noreturn]] void fail() {
        p.lifetime->end_process(255);
        std::abort();
    }

    // Expanded memory: logical pages into physical page 0, 1024 paragraphs each.
    void swap_in_ems() {
        uint16_t handle = word(RES_MEDIUM_HANDLE);
        uint8_t* frame = dos.at(word(RES_PAGE_FRAME), 0);
        // page and used (the paragraphs already read from that page) carry over from one block to
        // the next, since the image is packed without gaps.
        uint16_t page = 0, used = 0;
        auto fail_ems = [&]() {
            dos.ems_free(handle);
            fail();
        };
        if (dos.ems_map(0, page, handle) != 0) fail_ems();
        auto next_page = [&] {
            ++page;
            used = 0;
            if (dos.ems_map(0, page, handle) != 0) fail_ems();
        };
        for (;;) {
            uint32_t left = header(HDR_MOVE_PARAGRAPHS);
            uint8_t* to = block_address();
            while (left > 0) {
                if (used == 1024) next_page();
                // A copy stops at the page's end: with used at 1000 and 50 paragraphs left, 24 are
                // copied, the next page is mapped and the other 26 follow from its start.
                uint32_t n = left < 1024u - used ? left : 1024u - used;
                std::memcpy(to, frame + used * 16u, n * 16u);
                to += n * 16u;
                used = static_cast<uint16_t>(used + n);
                left -= n;
            }
            if (header(HDR_BLOCKS_FOLLOWING) == 0) break;
            if (used == 1024) next_page();
            // The next header follows this block's data in the image; restore_block takes its
            // target from the slot it is read into.
            std::memcpy(dos.at(psp, RES_HEADER), frame + used * 16u, 16);
            ++used;
            if (!restore_block(p, psp)) fail_ems();
        }
        dos.ems_free(handle);
    }

    // Extended memory: one move per block and one per header.
    void swap_in_xms() {
        uint16_t handle = word(RES_MEDIUM_HANDLE);
        uint32_t offset = 0;
        uint8_t error = 0;
        // The source is the image at the running offset; destination handle 0 with a packed
        // segment:offset addresses conventional memory.
        auto move = [&](uint32_t length, uint16_t segment, uint16_t off) {
            uint8_t* r = dos.at(psp, RES_MOVE_RECORD);
            auto put32 = [](uint8_t* q, uint32_t v) {
                for (int i = 0; i < 4; ++i) q[i] = static_cast<uint8_t>(v >> (8 * i));
            };
            put32(r, length);
            r[4] = static_cast<uint8_t>(handle);
            r[5] = static_cast<uint8_t>(handle >> 8);
            put32(r + 6, offset);
            r[10] = r[11] = 0;
            put32(r + 12, (static_cast<uint32_t>(segment) << 16) | off);
            bool ok = dos.xms_move(xms_entry(), {psp, RES_MOVE_RECORD}, error) == 1;
            // The offset advances even after a failed move; the run ends then anyway.
            offset += length;
            return ok;
        };
        auto fail_xms = [&] {
            dos.xms_free(xms_entry(), handle, error);
            fail();
        };
        for (;;) {
            // A 40h-paragraph block moves 1024 bytes from image offset 0, its following header 16
            // bytes from 1024, and the next block from 1040.
            if (!move(block_bytes(), header(HDR_MCB), header(HDR_START_OFFSET))) fail_xms();
            if (header(HDR_BLOCKS_FOLLOWING) == 0) break;
            if (!move(16, psp, RES_HEADER)) fail_xms();
            if (!restore_block(p, psp)) fail_xms();
        }
        dos.xms_free(xms_entry(), handle, error);
    }

    void swap_in_file() {
        Disk& disk = *p.disk;
        const char* name = reinterpret_cast<const char*>(dos.at(psp, RES_SWAP_FILE));
        int file = -1;
        // Mode 0 opens for reading; on failure the file is still deleted.
        if (disk.open(name, 0, file) != DOS_OK) {
            disk.delete_file(name);
            fail();
        }
        auto fail_file = [&] {
            disk.close(file);
            disk.delete_file(name);
            fail();
        };
        for (;;) {
            uint32_t left = header(HDR_MOVE_PARAGRAPHS);
            uint8_t* to = block_address();
            while (left > 0) {
                // piece reads a rest of up to 8FFh paragraphs at once, else 800h (32 KB): 900h
                // paragraphs go as 800h and then 100h.
                uint32_t n = piece(left);
                std::size_t done = 0;
                // A short read fails just like an error code.
                if (disk.read(file, to, n * 16u, done) != DOS_OK || done != n * 16u) fail_file();
                to += n * 16u;
                left -= n;
            }
            if (header(HDR_BLOCKS_FOLLOWING) == 0) break;
            std::size_t done = 0;
            if (disk.read(file, dos.at(psp, RES_HEADER), 16, done) != DOS_OK || done != 16) fail_file();
            if (!restore_block(p, psp)) fail_file();
        }
        disk.close(file);
        disk.delete_file(name);
    }
};

}  // namespace

bool restore_block(Platform& platform, uint16_t psp) {
    Dos& dos = *platform.dos;
    uint16_t target = dos.peek_word(psp, RES_HEADER + HDR_MCB);
    uint16_t need = dos.peek_word(psp, RES_HEADER + HDR_BLOCK_PARAGRAPHS);
    auto type = [&](uint16_t m) { return static_cast<char>(dos.peek(m, MCB_TYPE)); };
    auto owner = [&](uint16_t m) { return dos.peek_word(m, MCB_OWNER); };
    auto size = [&](uint16_t m) { return dos.peek_word(m, MCB_SIZE); };
    auto write = [&](uint16_t m, char t, uint16_t o, uint16_t s) {
        dos.poke(m, MCB_TYPE, static_cast<uint8_t>(t));
        dos.poke_word(m, MCB_OWNER, o);
        dos.poke_word(m, MCB_SIZE, s);
    };

    // Walk towards the target from the block restored last.
    uint32_t m = dos.peek_word(psp, RES_FIRST_FURTHER);
    // The walk only moves forward, so blocks must come in rising address order; a target below the
    // walk's start fails.
    while (m != target) {
        if (m > target) return false;
        // end is the next MCB's segment: this MCB's paragraph plus its size.
        uint32_t end = m + 1 + size(static_cast<uint16_t>(m));
        if (target < end) {
            // The target lies inside this block: it must be free, and is cut there.
            if (owner(static_cast<uint16_t>(m)) != 0) return false;
            // A free block at 2000h of 100h paragraphs ends at 2101h; a target at 2050h gets 0B0h
            // paragraphs and the old block 4Fh, the tail taking the old type so a last block stays
            // last.
            write(target, type(static_cast<uint16_t>(m)), 0, static_cast<uint16_t>(end - target - 1));
            write(static_cast<uint16_t>(m), 'M', 0, static_cast<uint16_t>(target - m - 1));
            break;
        }
        // A last block, or a chain running past FFFFh, leads no further.
        if (type(static_cast<uint16_t>(m)) != 'M' || end > 0xFFFF) return false;
        m = end;
    }

    if (owner(target) != 0) return false;
    // Each following free block is swallowed, MCB paragraph included, and lends its type; growth
    // fails at a last block.
    while (size(target) < need) {
        if (type(target) != 'M') return false;
        uint16_t next = static_cast<uint16_t>(target + 1 + size(target));
        if (owner(next) != 0) return false;
        write(target, type(next), 0, static_cast<uint16_t>(size(target) + 1 + size(next)));
    }
    if (size(target) > need) {
        // The excess becomes a free block starting right after need paragraphs.
        uint16_t excess = static_cast<uint16_t>(target + 1 + need);
        write(excess, type(target), 0, static_cast<uint16_t>(size(target) - need - 1));
        write(target, 'M', 0, need);
    }

    // The next call starts its walk here.
    dos.poke_word(psp, RES_FIRST_FURTHER, target);
    if (target == dos.peek_word(psp, RES_ENVIRONMENT_MCB))
        dos.poke_word(psp, PSP_ENVIRONMENT, static_cast<uint16_t>(target + 1));
    return true;
}

void resident_run(Platform& platform, uint16_t psp, const std::vector<uint8_t>& environment,
                  uint16_t resident_paragraphs) {
    Dos& dos = *platform.dos;
    Resident r{platform, dos, psp};
    // Read signed: 0 swaps nothing, -1 (FFh) ends the process after the program, 1 and 2 are EMS
    // and XMS, and any other value is the file.
    const int8_t method = static_cast<int8_t>(dos.peek(psp, RES_METHOD));
    const uint16_t main_mcb = r.word(RES_MAIN_MCB);

    if (method != 0) {
        // The child's environment goes just past the resident part before the main block is cut to
        // resident_paragraphs.
        std::memcpy(dos.at(static_cast<uint16_t>(psp + RES_PARAGRAPHS), 0), environment.data(), environment.size());
        uint16_t largest = 0;
        dos.resize_block(psp, resident_paragraphs, largest);
        // Give every other block of KAV's back.
        uint16_t env_mcb = r.word(RES_ENVIRONMENT_MCB);
        // The walk stops at the first MCB not typed 'M', so a last block is never freed; the PSP's
        // environment pointer is cleared when KAV's environment block goes.
        for (uint32_t m = r.word(RES_FIRST_FURTHER); m != 0 && m < 0xFFFF;) {
            char t = static_cast<char>(dos.peek(static_cast<uint16_t>(m), MCB_TYPE));
            if (t != 'M') break;
            if (m != main_mcb && dos.peek_word(static_cast<uint16_t>(m), MCB_OWNER) == psp) {
                dos.free_block(static_cast<uint16_t>(m + 1));
                if (m == env_mcb) dos.poke_word(psp, PSP_ENVIRONMENT, 0);
            }
            m = m + 1 + dos.peek_word(static_cast<uint16_t>(m), MCB_SIZE);
        }
    }

    const char* program = reinterpret_cast<const char*>(dos.at(psp, RES_PROGRAM));
    int rc = dos.exec(program, {psp, RES_PARAMETERS});
    r.set_word(RES_RESULT_AX, static_cast<uint16_t>(rc));
    // Result AX and a flag (1 on error) stay in the resident data for reading after the swap-in.
    r.set_word(RES_RESULT_FLAGS, rc != DOS_OK ? 1 : 0);

    // Handles back: 5 to 10, then the standard handles that were redirected.
    std::memcpy(dos.at(psp, PSP_HANDLES + 5), dos.at(psp, RES_HANDLES_5_10), 6);
    for (int h = 0; h < 3; ++h) {
        uint16_t copy = r.word(static_cast<uint16_t>(RES_STANDARD_COPIES + 2 * h));
        // A saved copy is forced back onto its standard handle and then closed.
        if (copy == 0xFFFF) continue;
        platform.disk->force_duplicate(copy, h);
        platform.disk->close(copy);
    }

    if (method == 0) return;
    if (method == -1) {
        // The chain ends here, with the program's code or the loader's error.
        int code = rc != DOS_OK ? rc : (dos.return_code() & 0xFF);
        platform.lifetime->end_process(code);
    }

    uint16_t largest = 0;
    // The main block regains the paragraph count in the current header before any data is read
    // into it.
    if (dos.resize_block(psp, r.header(HDR_BLOCK_PARAGRAPHS), largest) != DOS_OK) r.fail();
    switch (method) {
        case 1: r.swap_in_ems(); break;
        case 2: r.swap_in_xms(); break;
        default: r.swap_in_file(); break;
    }
}

}  // namespace kav
