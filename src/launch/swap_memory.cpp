/*
 * Reserves a swap medium sized to KAV's memory, writes KAV's main block and every further block it
 * owns to it as one image, then builds the resident part in the PSP area and hands over to it to
 * run the child. prepare_swap runs first and leaves its measurements and the medium in
 * ctx.launch.swap; run_swapped reads them, writes and seals the image, lays out the resident part,
 * hides KAV's handles, redirects the standard ones and writes the load-and-execute request. A
 * failure before the hand-over releases the medium and puts back what was changed in the PSP area
 * and the handle table.
 */
#include "launch/swap_memory.h"

#include <cstring>

#include "launch/launch_context.h"
#include "launch/resident.h"
#include "launch/swap_spawn.h"
#include "platform/dos.h"
#include "screen/scope_exit.h"

namespace kav {

namespace {

// Byte offset from the main MCB's segment where the main block's image begins: the MCB paragraph
// plus the RES_PARAGRAPHS paragraphs the resident part keeps in memory.
constexpr uint16_t kMainStart = (1 + RES_PARAGRAPHS) * 16;  // 590h from the MCB

// The 16-byte header written into the image after a block: five little-endian words (MCB, block
// size, start offset, paragraphs moved, blocks still following), then six zero bytes.
struct Header {
    uint16_t mcb = 0, block_paragraphs = 0, start_offset = 0, move_paragraphs = 0, blocks_following = 0;
    void store(uint8_t* p) const {
        std::memset(p, 0, 16);
        const uint16_t w[5] = {mcb, block_paragraphs, start_offset, move_paragraphs, blocks_following};
        for (int i = 0; i < 5; ++i) {
            p[2 * i] = static_cast<uint8_t>(w[i]);
            p[2 * i + 1] = static_cast<uint8_t>(w[i] >> 8);
        }
    }
};

// Paragraphs for one swap-file write: everything left up to 8FFh, else 800h, so one write's byte
// count stays below 10000h. Example: 900h paragraphs go as 800h, then 100h.
uint32_t piece(uint32_t paragraphs) { return paragraphs <= 0x8FF ? paragraphs : 0x800; }

// Gives the reserved medium back and marks none reserved. A swap file is closed if it is open and
// then deleted by the name kept in the session. Every failure path that holds a medium calls this.
void release_medium(LaunchContext& ctx) {
    SwapSession& s = ctx.launch.swap;
    Dos& dos = *ctx.platform.dos;
    uint8_t error = 0;
    switch (s.medium) {
        case MEDIUM_EMS: dos.ems_free(s.ems_handle); break;
        case MEDIUM_XMS: dos.xms_free({s.xms_entry_segment, s.xms_entry_offset}, s.xms_handle, error); break;
        case MEDIUM_FILE:
            if (s.file >= 0) ctx.platform.disk->close(s.file);
            s.file = -1;
            ctx.platform.disk->delete_file(s.swap_file.c_str());
            break;
        default: break;
    }
    s.medium = MEDIUM_NONE;
}

// Copies a block (and the header after it) to the medium. SWAP_DONE or
// SWAP_WRITE_FAILED; on a failure the medium is already released.
uint16_t swap_out_ems(LaunchContext& ctx, const Header& h, const uint8_t* next) {
    SwapSession& s = ctx.launch.swap;
    Dos& dos = *ctx.platform.dos;
    uint8_t* frame = dos.at(s.page_frame, 0);
    // Maps an EMS page into physical page 0. The first call maps ems_page as it stands and later
    // calls advance it, so the position carries over from block to block and the image stays
    // contiguous.
    auto map_next = [&]() {
        if (s.ems_mapped) ++s.ems_page;
        s.ems_mapped = true;
        s.ems_paragraph = 0;
        return dos.ems_map(0, s.ems_page, s.ems_handle) == 0;
    };
    if (!s.ems_mapped && !map_next()) {
        release_medium(ctx);
        return SWAP_WRITE_FAILED;
    }
    const uint8_t* from = dos.at(h.mcb, h.start_offset);
    // A page holds 1024 paragraphs, and each pass copies what fits in the rest of the mapped page.
    // Example: 1500 paragraphs from a fresh page put 1024 into page 0; page 1 is then mapped and
    // takes 476, so the header lands at paragraph 476.
    uint32_t left = h.move_paragraphs;
    while (left > 0) {
        if (s.ems_paragraph == 1024 && !map_next()) {
            release_medium(ctx);
            return SWAP_WRITE_FAILED;
        }
        uint32_t n = left < 1024u - s.ems_paragraph ? left : 1024u - s.ems_paragraph;
        std::memcpy(frame + s.ems_paragraph * 16u, from, n * 16u);
        from += n * 16u;
        s.ems_paragraph = static_cast<uint16_t>(s.ems_paragraph + n);
        left -= n;
    }
    // The next block's header follows the data directly; a new page is mapped first when the
    // current one is exactly full.
    if (next) {
        if (s.ems_paragraph == 1024 && !map_next()) {
            release_medium(ctx);
            return SWAP_WRITE_FAILED;
        }
        std::memcpy(frame + s.ems_paragraph * 16u, next, 16);
        ++s.ems_paragraph;
    }
    return SWAP_DONE;
}

uint16_t swap_out_xms(LaunchContext& ctx, const Header& h, const uint8_t* next) {
    SwapSession& s = ctx.launch.swap;
    Dos& dos = *ctx.platform.dos;
    // The move record lives in KAV's own memory, as the driver reads it there.
    uint16_t psp = dos.current_psp();
    uint8_t* r = dos.at(psp, RES_MOVE_RECORD);
    // The 16 bytes at RES_MOVE_RECORD are saved here and restored before returning, so the move
    // record only borrows them.
    uint8_t saved[16];
    std::memcpy(saved, r, 16);
    // Fills the extended-memory move structure: length, source handle 0 with a segment:offset
    // address in conventional memory, destination handle, and the running offset into the XMS
    // block. xms_offset advances by the length whether or not the move succeeded.
    auto move = [&](uint32_t length, uint16_t segment, uint16_t offset) {
        auto put32 = [](uint8_t* q, uint32_t v) {
            for (int i = 0; i < 4; ++i) q[i] = static_cast<uint8_t>(v >> (8 * i));
        };
        put32(r, length);
        r[4] = r[5] = 0;
        put32(r + 6, (static_cast<uint32_t>(segment) << 16) | offset);
        r[10] = static_cast<uint8_t>(s.xms_handle);
        r[11] = static_cast<uint8_t>(s.xms_handle >> 8);
        put32(r + 12, s.xms_offset);
        uint8_t error = 0;
        bool ok = dos.xms_move({s.xms_entry_segment, s.xms_entry_offset}, {psp, RES_MOVE_RECORD}, error) == 1;
        s.xms_offset += length;
        return ok;
    };
    // Block lengths are whole paragraphs, so every move length is a multiple of 16.
    bool ok = move(h.move_paragraphs * 16u, h.mcb, h.start_offset);
    if (ok && next) {
        // The header goes through conventional memory too: stage it in the record's
        // neighbour, the block header slot of the resident area.
        uint8_t* slot = dos.at(psp, RES_HEADER);
        // The slot's own bytes are kept and put back after the move.
        uint8_t keep[16];
        std::memcpy(keep, slot, 16);
        std::memcpy(slot, next, 16);
        ok = move(16, psp, RES_HEADER);
        std::memcpy(slot, keep, 16);
    }
    std::memcpy(r, saved, 16);
    if (!ok) {
        release_medium(ctx);
        return SWAP_WRITE_FAILED;
    }
    return SWAP_DONE;
}

// Writes the block in pieces sized by piece, then the next block's header. A short write counts as
// a failure, the same as an error return.
uint16_t swap_out_file(LaunchContext& ctx, const Header& h, const uint8_t* next) {
    SwapSession& s = ctx.launch.swap;
    Disk& disk = *ctx.platform.disk;
    const uint8_t* from = ctx.platform.dos->at(h.mcb, h.start_offset);
    uint32_t left = h.move_paragraphs;
    bool ok = true;
    while (ok && left > 0) {
        uint32_t n = piece(left);
        std::size_t done = 0;
        ok = disk.write(s.file, from, n * 16u, done) == DOS_OK && done == n * 16u;
        from += n * 16u;
        left -= n;
    }
    if (ok && next) {
        std::size_t done = 0;
        ok = disk.write(s.file, next, 16, done) == DOS_OK && done == 16;
    }
    if (!ok) {
        release_medium(ctx);
        return SWAP_WRITE_FAILED;
    }
    return SWAP_DONE;
}

void put_word(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

int prepare_swap(LaunchContext& ctx, int method, const std::string& swap_directory) {
    SwapSession& s = ctx.launch.swap;
    Dos& dos = *ctx.platform.dos;
    // Every call starts from a fresh session, so nothing from an earlier launch remains. KAV's MCB
    // is the paragraph below its PSP, and the environment's MCB is the paragraph below the segment
    // stored in the PSP.
    s = SwapSession{};
    uint16_t psp = dos.current_psp();
    s.main_mcb = static_cast<uint16_t>(psp - 1);
    s.environment_mcb = static_cast<uint16_t>(dos.peek_word(psp, PSP_ENVIRONMENT) - 1);
    FarPtr lol = dos.list_of_lists();
    // The first MCB's segment is the word just before the list of lists. If it does not hold an
    // 'M' block, the walk starts at KAV's own MCB.
    uint16_t first = dos.peek_word(lol.segment, static_cast<uint16_t>(lol.offset - 2));
    s.system_first_mcb = dos.peek(first, MCB_TYPE) == 'M' ? first : s.main_mcb;
    // A negative method stops after the three MCB addresses: no further block is counted and no
    // medium is reserved. note_blocks_without_image relies on this.
    if (method < 0) return -1;

    const uint16_t main_size = dos.peek_word(s.main_mcb, MCB_SIZE);
    // total is the image size in paragraphs: the main block less the resident paragraphs, plus,
    // for each further block of KAV's, its size, its MCB paragraph and its 16-byte header.
    // Example: a 1000h-paragraph main block and one further block of 100h give 1000h - 58h + 102h
    // = 10AAh.
    s.total = main_size - RES_PARAGRAPHS;
    for (uint32_t m = s.system_first_mcb; m < 0xFFFF;) {
        if (m != s.main_mcb && dos.peek_word(static_cast<uint16_t>(m), MCB_OWNER) == psp) {
            s.total += dos.peek_word(static_cast<uint16_t>(m), MCB_SIZE) + 2u;
            if (!s.first_further) s.first_further = static_cast<uint16_t>(m);
            ++s.further_blocks;
        }
        // A block whose type is not 'M' is still counted, then ends the walk. m < FFFFh stops a
        // chain that runs past the top of the address space.
        if (dos.peek(static_cast<uint16_t>(m), MCB_TYPE) != 'M') break;
        m = m + 1 + dos.peek_word(static_cast<uint16_t>(m), MCB_SIZE);
    }

    auto try_ems = [&]() {
        if (!(method & 0x01)) return false;
        FarPtr v = dos.get_vector(0x67);
        // The EMS driver is recognised by its device name at offset 10 of interrupt 67h's handler
        // segment, and version 3.0 or later is required. Allocation is in pages of 400h
        // paragraphs, rounded up: 10AAh paragraphs need 5 pages.
        if (std::memcmp(dos.at(v.segment, 10), "EMMXXXX0", 8) != 0) return false;
        uint8_t version = 0;
        if (dos.ems_status() != 0 || dos.ems_version(version) != 0 || version < 0x30) return false;
        if (dos.ems_page_frame(s.page_frame) != 0) return false;
        if (dos.ems_allocate(static_cast<uint16_t>((s.total + 0x3FF) / 0x400), s.ems_handle) != 0) return false;
        s.medium = MEDIUM_EMS;
        return true;
    };
    auto try_xms = [&]() {
        if (!(method & 0x02)) return false;
        // 80h is the XMS installation-check answer. The size is in KB of 40h paragraphs each,
        // rounded up: 10AAh paragraphs need 43h KB.
        if (dos.xms_installed() != 0x80) return false;
        FarPtr entry = dos.xms_entry();
        s.xms_entry_segment = entry.segment;
        s.xms_entry_offset = entry.offset;
        uint8_t error = 0;
        if (dos.xms_allocate(entry, static_cast<uint16_t>((s.total + 0x3F) / 0x40), s.xms_handle, error) != 1)
            return false;
        s.medium = MEDIUM_XMS;
        return true;
    };
    auto try_file = [&]() {
        // Needs both bit 04h and bit 80h; swap_spawn sets 80h only when it found a swap directory.
        // The unique name made there is kept so that release_medium can delete the file.
        if (!(method & 0x04) || !(method & 0x80)) return false;
        Disk& disk = *ctx.platform.disk;
        std::string name = swap_directory;
        if (disk.create_unique(name, 0, s.file) != DOS_OK) return false;
        s.swap_file = name;
        s.medium = MEDIUM_FILE;
        // Take the whole length first, so that a full disk shows now.
        int64_t at = 0;
        std::size_t done = 0;
        const uint8_t zero = 0;
        // Offset of the image's last byte. The seek must land exactly there before the single zero
        // byte is written, and the seek back to 0 puts the image at the start of the file.
        const int64_t last = static_cast<int64_t>(s.total) * 16 - 1;
        bool ok = disk.seek(s.file, last, 0, at) == DOS_OK && at == last &&
                  disk.write(s.file, &zero, 1, done) == DOS_OK && done == 1 &&
                  disk.seek(s.file, 0, 0, at) == DOS_OK;
        if (!ok) {
            release_medium(ctx);
            return false;
        }
        return true;
    };

    // Bit 10h puts XMS ahead of EMS, and the file always comes last. A try whose bit is clear
    // returns false without reserving anything, so with no medium bit set the result is -1.
    bool got = (method & 0x10) ? (try_xms() || try_ems() || try_file()) : (try_ems() || try_xms() || try_file());
    return got ? s.medium : -1;
}

int redirect_handle(LaunchContext& ctx, int handle, const std::string& name, int& saved) {
    saved = -1;
    // An empty name or a bare ">" means no redirection: the result is 0, saved stays -1 and the
    // handle is left as it is.
    if (name.empty() || name == ">") return 0;
    Disk& disk = *ctx.platform.disk;
    int file = -1;
    int rc;
    // Standard input opens read-only. An appending name opens read/write and seeks to its end, or
    // is created when it cannot be opened. Any other output name is created, replacing an existing
    // file.
    if (handle == 0) {
        rc = disk.open(name.c_str(), 0, file);
    } else if (name[0] == '>') {
        std::string path = name.substr(1);
        rc = disk.open(path.c_str(), 2, file);
        if (rc == DOS_OK) {
            int64_t end = 0;
            rc = disk.seek(file, 0, 2, end);
        } else {
            rc = disk.create(path.c_str(), 0, file);
        }
    } else {
        rc = disk.create(name.c_str(), 0, file);
    }
    // The handle's current target is duplicated into saved before the handle is pointed at the
    // file. If either step fails, the copy is closed, so saved is -1 after any error. The file's
    // own handle is closed on every path.
    if (rc == DOS_OK) rc = disk.duplicate(handle, saved);
    if (rc == DOS_OK) rc = disk.force_duplicate(file, handle);
    if (rc != DOS_OK && saved >= 0) {
        disk.close(saved);
        saved = -1;
    }
    if (file >= 0) disk.close(file);
    return rc;
}

namespace {

// The header of KAV's main block as the image and the resident part hold it.
Header main_block_header(const SwapSession& s, Dos& dos) {
    // Starts 590h bytes after the MCB and moves size - RES_PARAGRAPHS paragraphs, the part beyond
    // the resident area; blocks_following is the count prepare_swap made.
    return Header{s.main_mcb, dos.peek_word(s.main_mcb, MCB_SIZE), kMainStart,
                  static_cast<uint16_t>(dos.peek_word(s.main_mcb, MCB_SIZE) - RES_PARAGRAPHS),
                  static_cast<uint16_t>(s.further_blocks)};
}

// Without an image the resident part still walks KAV's blocks: they are noted
// as prepare_swap notes them, keeping the medium.
void note_blocks_without_image(LaunchContext& ctx) {
    SwapSession& s = ctx.launch.swap;
    int medium = s.medium;
    // prepare_swap replaces the whole session, so the medium is saved around the call.
    prepare_swap(ctx, -1, {});
    s.medium = medium;
}

// The next further block KAV owns from `walk` on, its header (for `cur`'s
// successor) stored in `next_bytes`; false when it is gone.
bool find_next_block(LaunchContext& ctx, const Header& cur, uint32_t& walk, Header& next, uint8_t next_bytes[16]) {
    SwapSession& s = ctx.launch.swap;
    Dos& dos = *ctx.platform.dos;
    const uint16_t psp = dos.current_psp();
    bool found = false;
    // walk is 0 when prepare_swap found no further block. A match must be owned by KAV's PSP, must
    // not be the main block and must be of type 'M' or 'Z'; a non-'M' block that does not match
    // ends the search.
    while (walk != 0 && walk < 0xFFFF) {
        uint16_t m = static_cast<uint16_t>(walk);
        char t = static_cast<char>(dos.peek(m, MCB_TYPE));
        if (m != s.main_mcb && dos.peek_word(m, MCB_OWNER) == psp && (t == 'M' || t == 'Z')) {
            found = true;
            break;
        }
        if (t != 'M') break;
        walk = walk + 1 + dos.peek_word(m, MCB_SIZE);
    }
    if (!found) return false;
    uint16_t m = static_cast<uint16_t>(walk);
    // A further block moves from offset 0, so its MCB paragraph goes with it (size + 1
    // paragraphs), and one fewer block follows it than follows cur. walk is then moved past it, so
    // the next call resumes after this block.
    next = Header{m, dos.peek_word(m, MCB_SIZE), 0, static_cast<uint16_t>(dos.peek_word(m, MCB_SIZE) + 1),
                  static_cast<uint16_t>(cur.blocks_following - 1)};
    next.store(next_bytes);
    walk = walk + 1 + dos.peek_word(m, MCB_SIZE);
    return true;
}

// The image: the main block, then every further block KAV owns, each with the
// header of the one after it. SWAP_DONE, or the failure (the medium released).
uint16_t write_image(LaunchContext& ctx, int method) {
    SwapSession& s = ctx.launch.swap;
    Dos& dos = *ctx.platform.dos;
    Header cur = main_block_header(s, dos);
    uint32_t walk = s.first_further;
    // Each pass finds the next block before writing the current one, because the current block's
    // data is followed by the next block's header. Example with further blocks A and B: the main
    // block and A's header, then A and B's header, then B alone. A block that prepare_swap counted
    // but the walk no longer finds gives SWAP_BLOCK_LOST.
    for (;;) {
        Header next;
        uint8_t next_bytes[16];
        if (cur.blocks_following > 0 && !find_next_block(ctx, cur, walk, next, next_bytes)) {
            release_medium(ctx);
            return SWAP_BLOCK_LOST;
        }
        const uint8_t* following = cur.blocks_following > 0 ? next_bytes : nullptr;
        uint16_t rc = method == MEDIUM_EMS ? swap_out_ems(ctx, cur, following)
                    : method == MEDIUM_XMS ? swap_out_xms(ctx, cur, following)
                                           : swap_out_file(ctx, cur, following);
        // On a failure the write functions have already released the medium.
        if (rc != SWAP_DONE) return rc;
        if (cur.blocks_following == 0) break;
        cur = next;
    }
    return SWAP_DONE;
}

// The swap file is closed once the image is written; the EMS frame is unmapped
// so that the child cannot scribble on the image.
uint16_t seal_image(LaunchContext& ctx, int method) {
    SwapSession& s = ctx.launch.swap;
    // 4 is the swap file and 1 expanded memory. A failed close counts as a write failure.
    if (method == 4) {
        int rc = ctx.platform.disk->close(s.file);
        s.file = -1;
        if (rc != DOS_OK) {
            release_medium(ctx);
            return SWAP_WRITE_FAILED;
        }
    } else if (method == 1) {
        ctx.platform.dos->ems_map(0, 0xFFFF, s.ems_handle);
    }
    return SWAP_DONE;
}

// The resident part, laid out in the PSP area.
void lay_out_resident(LaunchContext& ctx, uint8_t* res, int method) {
    const SwapSession& s = ctx.launch.swap;
    Dos& dos = *ctx.platform.dos;
    std::memset(res + RES_SAVED_STACK, 0, RES_SAVED_BYTES);
    // The code range and the swap-in range are filled with 90h bytes before the single bytes are
    // set.
    std::memset(res + RES_CODE, 0x90, RES_SWAP_IN - RES_CODE);
    res[RES_CODE] = 0xCF;  // the bare interrupt return for divide errors
    std::memset(res + RES_SWAP_IN, 0x90, RES_END - RES_SWAP_IN);
    // With no image (method 0 or -1), the first byte of the swap-in range is replaced.
    if (method <= 0) res[RES_SWAP_IN] = 0xC3;
    put_word(res + RES_XMS_ENTRY, s.xms_entry_offset);
    put_word(res + RES_XMS_ENTRY + 2, s.xms_entry_segment);
    // For a chain (-1) the resident part gets the system's first MCB; otherwise it gets the first
    // further block, which is 0 when KAV owns none.
    put_word(res + RES_FIRST_FURTHER, method == -1 ? s.system_first_mcb : s.first_further);
    put_word(res + RES_MAIN_MCB, s.main_mcb);
    put_word(res + RES_ENVIRONMENT_MCB, s.environment_mcb);
    put_word(res + RES_PAGE_FRAME, s.page_frame);
    put_word(res + RES_MEDIUM_HANDLE, method == 1 ? s.ems_handle : method == 2 ? s.xms_handle : 0);
    put_word(res + RES_BLOCK_COUNT, static_cast<uint16_t>(s.further_blocks));
    // -1 is stored as FFh.
    res[RES_METHOD] = static_cast<uint8_t>(static_cast<int8_t>(method));
    // At most 80 bytes of the swap-file name are copied; no terminator is written here.
    std::memcpy(res + RES_SWAP_FILE, s.swap_file.c_str(), std::min<std::size_t>(s.swap_file.size(), 80));
    main_block_header(s, dos).store(res + RES_HEADER);
    put_word(res + RES_RESTORE_ADDRESS, RES_CODE + 1);
}

// Hides KAV's own files: the child inherits handles 0 to 4 only.
void hide_own_handles(uint8_t* res) {
    // The PSP's 20-entry handle table, its count and its pointer are kept in the resident part.
    // The count is then set to 20 and entries 5 to 19 are filled with FFh.
    std::memcpy(res + RES_HANDLE_TABLE, res + PSP_HANDLES, 20);
    std::memcpy(res + RES_HANDLE_COUNT, res + PSP_HANDLE_COUNT, 2);
    std::memcpy(res + RES_HANDLE_POINTER, res + PSP_HANDLE_POINTER, 4);
    put_word(res + PSP_HANDLE_COUNT, 20);
    std::memset(res + PSP_HANDLES + 5, 0xFF, 15);
}

void put_back_handles(uint8_t* res) {
    std::memcpy(res + PSP_HANDLES, res + RES_HANDLE_TABLE, 20);
    std::memcpy(res + PSP_HANDLE_COUNT, res + RES_HANDLE_COUNT, 2);
    std::memcpy(res + PSP_HANDLE_POINTER, res + RES_HANDLE_POINTER, 4);
}

// The standard handles redirected to `names`, each saved copy noted in the
// resident part; `redirected` counts the handles done. DOS_OK or the error.
int redirect_standard_handles(LaunchContext& ctx, uint8_t* res, const std::string names[3], int& redirected) {
    // FFFFh in each of the three words means no saved copy. redirected counts every handle
    // handled, including one left as it was, whose word stays FFFFh and is skipped by the undo.
    std::memset(res + RES_STANDARD_COPIES, 0xFF, 6);
    for (int h = 0; h < 3; ++h) {
        int saved = -1;
        int rc = redirect_handle(ctx, h, names[h], saved);
        if (rc != DOS_OK) return rc;
        if (saved >= 0) put_word(res + RES_STANDARD_COPIES + 2 * h, static_cast<uint16_t>(saved));
        redirected = h + 1;
    }
    return DOS_OK;
}

// The load-and-execute request: FCBs, command tail, program and parameter block.
void write_exec_request(Dos& dos, uint8_t* res, uint16_t psp, const std::string& program, const std::string& tail) {
    // The second FCB is parsed from where the first parse stopped.
    std::size_t consumed = 0;
    dos.parse_filename(tail.c_str(), consumed, res + RES_FCB1);
    std::size_t more = 0;
    dos.parse_filename(tail.c_str() + consumed, more, res + RES_FCB2);
    // KAV's own tail becomes empty: a zero length and a carriage return.
    res[RES_OWN_TAIL] = 0;
    res[RES_OWN_TAIL + 1] = '\r';
    // The child's tail is a length byte, the text and a carriage return; swap_spawn keeps the text
    // to 126 characters.
    res[RES_TAIL] = static_cast<uint8_t>(tail.size());
    std::memcpy(res + RES_TAIL + 1, tail.data(), tail.size());
    res[RES_TAIL + 1 + tail.size()] = '\r';
    std::memcpy(res + RES_PROGRAM, program.c_str(), std::min<std::size_t>(program.size(), 79));
    // From offset 2 the parameter block holds three offset:segment pairs: the tail, FCB 1 and FCB
    // 2. Word 0, the environment segment, is written by place_environment.
    put_word(res + RES_PARAMETERS + 2, RES_TAIL);
    put_word(res + RES_PARAMETERS + 4, psp);
    put_word(res + RES_PARAMETERS + 6, RES_FCB1);
    put_word(res + RES_PARAMETERS + 8, psp);
    put_word(res + RES_PARAMETERS + 10, RES_FCB2);
    put_word(res + RES_PARAMETERS + 12, psp);
}

// The child's environment: in a block of its own without an image (`env_block`
// set), else behind the resident part (`resident_paragraphs` set). False when
// no block can be had.
bool place_environment(Dos& dos, uint8_t* res, uint16_t psp, int method, const std::vector<uint8_t>& environment,
                       uint16_t& env_block, uint16_t& resident_paragraphs) {
    resident_paragraphs = 0;
    env_block = 0;
    // With method 0 the environment gets its own block of size/16 paragraphs. Otherwise it lies
    // just after the resident paragraphs, which grow by the same count. Example: 64 bytes behind
    // 58h paragraphs make 5Ch.
    if (method == 0) {
        uint16_t largest = 0;
        if (dos.allocate(static_cast<uint16_t>(environment.size() / 16), env_block, largest) != DOS_OK)
            return false;
        std::memcpy(dos.at(env_block, 0), environment.data(), environment.size());
        put_word(res + RES_PARAMETERS, env_block);
    } else {
        put_word(res + RES_PARAMETERS, static_cast<uint16_t>(psp + RES_PARAGRAPHS));
        resident_paragraphs = static_cast<uint16_t>(RES_PARAGRAPHS + environment.size() / 16);
    }
    return true;
}

// Over to the resident part, with the divide-error vector pointing into it;
// back in KAV the vector is put back.
void run_resident_part(LaunchContext& ctx, uint8_t* res, uint16_t psp, const std::vector<uint8_t>& environment,
                       uint16_t resident_paragraphs) {
    Dos& dos = *ctx.platform.dos;
    // The resident part's stack starts at RES_XMS_ENTRY. The old divide-error vector is stored in
    // the resident area and, after the return, is read back from there with peek_word.
    put_word(res + RES_STACK_POINTER, RES_XMS_ENTRY);
    FarPtr old0 = dos.get_vector(0);
    put_word(res + RES_OLD_INT0, old0.offset);
    put_word(res + RES_OLD_INT0 + 2, old0.segment);
    dos.set_vector(0, {psp, RES_CODE});
    resident_run(ctx.platform, psp, environment, resident_paragraphs);
    dos.set_vector(0, {dos.peek_word(psp, RES_OLD_INT0 + 2), dos.peek_word(psp, RES_OLD_INT0)});
}

}  // namespace

uint16_t run_swapped(LaunchContext& ctx, int method, const std::string& program, const std::string& tail,
                     const std::vector<uint8_t>& environment, const std::string names[3]) {
    SwapSession& s = ctx.launch.swap;
    Dos& dos = *ctx.platform.dos;
    Disk& disk = *ctx.platform.disk;
    const uint16_t psp = dos.current_psp();
    // Without an image only the MCB addresses are noted; no further block is counted.
    if (method <= 0) note_blocks_without_image(ctx);

    // The bytes the resident part will cover, put back when KAV is back.
    std::vector<uint8_t> saved_header(dos.at(psp, RES_SAVED_STACK), dos.at(psp, RES_END));

    if (method > 0) {
        if (uint16_t rc = write_image(ctx, method); rc != SWAP_DONE) return rc;
        if (uint16_t rc = seal_image(ctx, method); rc != SWAP_DONE) return rc;
    }

    uint8_t* res = dos.at(psp, 0);
    lay_out_resident(ctx, res, method);
    hide_own_handles(res);

    // Until the child is started, a failure puts back everything changed for
    // it: the entries set aside, the standard handles already redirected, the
    // handle table, the covered bytes and, with an image, the medium.
    int redirected = 0;
    bool entries_aside = false;
    // The undo keeps a fixed order. Entries 5 to 10 go back first, because the saved copies of the
    // standard handles live there and force_duplicate needs them in the table. Each copy then
    // restores its handle and is closed. Only after that are KAV's original table, the covered
    // bytes and, with an image, the medium put back.
    ScopeExit undo([&] {
        if (entries_aside) std::memcpy(res + PSP_HANDLES + 5, res + RES_HANDLES_5_10, 6);
        for (int k = 0; k < redirected; ++k) {
            uint16_t copy = dos.peek_word(psp, static_cast<uint16_t>(RES_STANDARD_COPIES + 2 * k));
            if (copy == 0xFFFF) continue;
            disk.force_duplicate(copy, k);
            disk.close(copy);
        }
        put_back_handles(res);
        std::memcpy(res + RES_SAVED_STACK, saved_header.data(), saved_header.size());
        if (method > 0) release_medium(ctx);
    });

    // The result carries the DOS error in its low byte, and the undo restores the handles
    // redirected so far.
    if (int rc = redirect_standard_handles(ctx, res, names, redirected); rc != DOS_OK)
        return static_cast<uint16_t>(SWAP_BAD_REDIRECTION | (rc & 0xFF));

    // The saved copies of the standard handles (entries 5 to 10) go aside.
    std::memcpy(res + RES_HANDLES_5_10, res + PSP_HANDLES + 5, 6);
    std::memset(res + PSP_HANDLES + 5, 0xFF, 6);
    entries_aside = true;

    write_exec_request(dos, res, psp, program, tail);
    uint16_t resident_paragraphs = 0;
    uint16_t env_block = 0;
    if (!place_environment(dos, res, psp, method, environment, env_block, resident_paragraphs))
        return SWAP_NO_ENVIRONMENT;

    // From here the resident part puts the standard handles back itself.
    undo.release();
    run_resident_part(ctx, res, psp, environment, resident_paragraphs);

    // Back in KAV: its handles and the covered bytes.
    put_back_handles(res);
    // The carry flag and AX left by load-and-execute are read from the resident area before the
    // covered bytes are copied back over it.
    const bool failed = dos.peek_word(psp, RES_RESULT_FLAGS) & 1;
    const uint16_t start_error = dos.peek_word(psp, RES_RESULT_AX);
    std::memcpy(res + RES_SAVED_STACK, saved_header.data(), saved_header.size());
    // env_block is nonzero only with method 0.
    if (env_block) dos.free_block(env_block);
    s.medium = MEDIUM_NONE;
    if (failed) return static_cast<uint16_t>(SWAP_START_FAILED | (start_error & 0xFF));
    // The child's return code.
    return dos.return_code();
}

}  // namespace kav
