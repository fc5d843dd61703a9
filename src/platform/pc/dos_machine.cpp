/*
 * Emulates a small DOS machine in a byte array of 1 MiB plus 64 KiB: a memory control block chain,
 * interrupt vectors, program loading through registered host callbacks, FCB file name parsing, and
 * simulated expanded and extended memory. The constructor lays out the chain, the start-up
 * environment and KAV's process header. allocate, resize_block, free_block and allocate_at all
 * walk or rewrite that same chain, and exec uses them to give a child an environment and the
 * largest free block, calls the registered program, then undoes the child's footprint.
 * current_psp_ decides who owns new blocks and which handle table the file hooks see, so it is
 * switched to the child and back around each run. EMS pages live in host vectors and are copied
 * into and out of the page frame on mapping; XMS blocks are host vectors found by handle.
 */
#include "platform/pc/dos_machine.h"

#include <algorithm>
#include <cctype>

namespace kav {

namespace {

// Gives an uppercase copy, so registration and exec lookup match whatever the case: "c:\kav\x.exe"
// and "C:\KAV\X.EXE" find the same entry. The cast to unsigned char keeps bytes above 7Fh out of
// toupper's undefined negative range.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Characters that end a file name in a command tail (2901h).
bool name_terminator(char c) {
    // Any byte below 20h ends a name, which already covers the NUL and the tab. The caller stops
    // on the terminator without consuming it.
    return c == 0 || c == '.' || c == '"' || c == '/' || c == '\\' || c == '[' || c == ']' || c == ':' ||
           c == '|' || c == '<' || c == '>' || c == '+' || c == '=' || c == ';' || c == ',' || c == ' ' ||
           c == '\t' || static_cast<unsigned char>(c) < 0x20;
}

}  // namespace

// Each block's header takes one paragraph in front of it, so the next header is at this one plus 1
// plus its size. With FIRST_MCB at segment S, the system block of 0xFF paragraphs puts the
// environment's header at S + 0x100.
PcDos::PcDos(Disk* disk, const DosLayout& layout) : mem_(0x110000, 0), disk_(disk) {
    // The list of lists, with the first MCB's segment in the word before it.
    set_word(DOS_SEGMENT * 16u + LIST_OF_LISTS - 2, FIRST_MCB);

    // The system's own block holds the device drivers.
    const uint16_t system_size = 0xFF;
    write_mcb(FIRST_MCB, 'M', SYSTEM_OWNER, system_size);
    uint16_t env_mcb = FIRST_MCB + 1 + system_size;
    uint16_t main_mcb = env_mcb + 1 + layout.environment_paragraphs;
    // KAV's PSP is the first paragraph of its main block. Making it current means anything
    // allocated before a child runs belongs to KAV.
    kav_psp_ = main_mcb + 1;
    current_psp_ = kav_psp_;
    write_mcb(env_mcb, 'M', kav_psp_, layout.environment_paragraphs);
    write_mcb(main_mcb, 'M', kav_psp_, layout.main_paragraphs);
    uint16_t free_mcb = main_mcb + 1 + layout.main_paragraphs;
    // The free 'Z' block reaches MEMORY_TOP and ends the chain; its size leaves out its own header
    // paragraph.
    write_mcb(free_mcb, 'Z', 0, static_cast<uint16_t>(MEMORY_TOP - free_mcb - 1));

    // The start-up environment: the texts, an empty one, the count word and the
    // program's path.
    uint32_t e = (env_mcb + 1) * 16u;
    for (const std::string& t : layout.environment) {
        // Each text is copied with its NUL, so the texts lie back to back, separated by single
        // NULs.
        std::memcpy(&mem_[e], t.c_str(), t.size() + 1);
        e += static_cast<uint32_t>(t.size() + 1);
    }
    // A second NUL in a row marks the list's end. exec's copy loop and the child's environment
    // reader both stop on it.
    mem_[e++] = 0;
    set_word(e, 1);
    e += 2;
    std::memcpy(&mem_[e], layout.program_path.c_str(), layout.program_path.size() + 1);

    // KAV's process header and, after it, its code and data: a pattern that a
    // test can tell apart from anything a child writes.
    uint32_t p = kav_psp_ * 16u;
    mem_[p] = 0xCD;
    mem_[p + 1] = 0x20;
    // The word at offset 2 is the segment just past KAV's block, main_paragraphs after its PSP.
    set_word(p + 2, static_cast<uint16_t>(kav_psp_ + layout.main_paragraphs));
    set_word(p + PSP_PARENT, kav_psp_);
    // A 20-entry handle table; 0xFF marks an unused slot, which is how exec and the close loop
    // read it.
    const uint8_t handles[20] = {1, 1, 1, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    std::memcpy(&mem_[p + PSP_HANDLES], handles, 20);
    set_word(p + PSP_ENVIRONMENT, env_mcb + 1);
    set_word(p + PSP_HANDLE_COUNT, 20);
    // The handle pointer is a far pointer, offset word first, to the PSP's own table.
    // point_handles and exec follow it, so a program that moves its table is still honoured.
    set_word(p + PSP_HANDLE_POINTER, PSP_HANDLES);
    set_word(p + PSP_HANDLE_POINTER + 2, kav_psp_);
    mem_[p + PSP_TAIL] = 0;
    mem_[p + PSP_TAIL + 1] = '\r';
    // The first byte past KAV's block: (psp + main_paragraphs - 1) * 16 + 16, that is (psp +
    // main_paragraphs) * 16.
    uint32_t end = (kav_psp_ + layout.main_paragraphs - 1) * 16u + 16;
    // Bytes from offset 100h come from a linear congruential generator with a fixed seed, taking
    // bits 16-23 of each state. The pattern can be recomputed, so a test can check that KAV's
    // memory is unchanged.
    uint32_t seed = 0x1234567;
    for (uint32_t a = p + 0x100; a < end; ++a) {
        seed = seed * 1103515245u + 12345u;
        mem_[a] = static_cast<uint8_t>(seed >> 16);
    }

    // KAV's divide-error and critical-error handlers live in its code.
    set_vector(0x00, {kav_psp_, 0x0400});
    set_vector(0x24, {kav_psp_, 0x0410});
    set_vector(0x22, {kav_psp_, 0x0420});
    set_vector(0x23, {kav_psp_, 0x0430});
}

void PcDos::set_file_hooks(DosFileHooks hooks) {
    hooks_ = std::move(hooks);
    // Pointing the hooks at the current PSP's table right away lets them see a handle table before
    // any exec.
    point_handles(current_psp_);
}

void PcDos::point_handles(uint16_t psp) {
    if (!hooks_.set_handle_table) return;
    // FarPtr takes the segment first: the word at +2 is the segment and the word at +0 the offset.
    FarPtr table{peek_word(psp, PSP_HANDLE_POINTER + 2), peek_word(psp, PSP_HANDLE_POINTER)};
    hooks_.set_handle_table(at(table), peek_word(psp, PSP_HANDLE_COUNT));
}

void PcDos::register_program(const std::string& path, Program program, uint16_t min_paragraphs) {
    // Registering a path again replaces the earlier entry. exec refuses with insufficient memory
    // when the largest free block is below min_paragraphs.
    programs_[upper(path)] = Registered{std::move(program), min_paragraphs};
}

// ---------------------------------------------------------------------------
// memory control blocks

void PcDos::write_mcb(uint16_t mcb, char type, uint16_t owner, uint16_t size) {
    poke(mcb, MCB_TYPE, static_cast<uint8_t>(type));
    poke_word(mcb, MCB_OWNER, owner);
    poke_word(mcb, MCB_SIZE, size);
}

// Follows sizes from FIRST_MCB. The 'Z' block is included; the walk stops before any header whose
// type is neither 'M' nor 'Z'. Segment sums wrap at 16 bits, and the guard caps the walk at 65536
// steps if the sizes loop.
std::vector<uint16_t> PcDos::chain() {
    std::vector<uint16_t> out;
    uint16_t mcb = FIRST_MCB;
    for (int guard = 0; guard < 0x10000; ++guard) {
        char t = mcb_type(mcb);
        if (t != 'M' && t != 'Z') break;
        out.push_back(mcb);
        if (t == 'Z') break;
        mcb = static_cast<uint16_t>(mcb + 1 + mcb_size(mcb));
    }
    return out;
}

bool PcDos::chain_valid() {
    uint16_t mcb = FIRST_MCB;
    // This walk only reports whether it reaches a 'Z'. A bad header or the guard running out means
    // invalid, which allocate and resize_block return as DOS_MCB_DESTROYED.
    for (int guard = 0; guard < 0x10000; ++guard) {
        char t = mcb_type(mcb);
        if (t == 'Z') return true;
        if (t != 'M') return false;
        mcb = static_cast<uint16_t>(mcb + 1 + mcb_size(mcb));
    }
    return false;
}

bool PcDos::in_chain(uint16_t mcb) {
    for (uint16_t m : chain())
        if (m == mcb) return true;
    return false;
}

void PcDos::merge_free_after(uint16_t mcb) {
    // Absorbs each following free block: the size grows by the next block's size plus its header,
    // and this block takes the next one's type, so swallowing the 'Z' makes this the last. Free 10
    // then free 5 gives 16. This block's owner is kept, which lets resize_block grow an owned
    // block.
    while (mcb_type(mcb) == 'M') {
        uint16_t next = static_cast<uint16_t>(mcb + 1 + mcb_size(mcb));
        if (mcb_owner(next) != 0) break;
        write_mcb(mcb, mcb_type(next), mcb_owner(mcb), static_cast<uint16_t>(mcb_size(mcb) + 1 + mcb_size(next)));
    }
}

int PcDos::allocate(uint16_t paragraphs, uint16_t& segment, uint16_t& largest) {
    if (!chain_valid()) return DOS_MCB_DESTROYED;
    // On failure, largest is the biggest free block seen after merging; on success it equals the
    // request.
    largest = 0;
    // First fit, as DOS does by default; adjacent free blocks are joined on the way.
    for (uint16_t mcb = FIRST_MCB;;) {
        if (mcb_owner(mcb) == 0) {
            merge_free_after(mcb);
            uint16_t size = mcb_size(mcb);
            if (size >= paragraphs) {
                // A larger free block is split. The remainder keeps the old type, so 'Z' moves to
                // it: a free 100 asked for 30 leaves a free 69 with its header at mcb + 31. An
                // exact fit is taken whole, type included.
                if (size > paragraphs) {
                    uint16_t rest = static_cast<uint16_t>(mcb + 1 + paragraphs);
                    write_mcb(rest, mcb_type(mcb), 0, static_cast<uint16_t>(size - paragraphs - 1));
                    poke(mcb, MCB_TYPE, 'M');
                }
                // New blocks belong to the running program, which lets exec's cleanup find and
                // release them.
                poke_word(mcb, MCB_OWNER, current_psp_);
                poke_word(mcb, MCB_SIZE, paragraphs);
                segment = static_cast<uint16_t>(mcb + 1);
                largest = paragraphs;
                return DOS_OK;
            }
            largest = std::max(largest, size);
        }
        if (mcb_type(mcb) == 'Z') break;
        mcb = static_cast<uint16_t>(mcb + 1 + mcb_size(mcb));
    }
    return DOS_INSUFFICIENT_MEMORY;
}

int PcDos::free_block(uint16_t segment) {
    uint16_t mcb = static_cast<uint16_t>(segment - 1);
    char t = mcb_type(mcb);
    if (t != 'M' && t != 'Z') return DOS_INVALID_BLOCK;
    // Freeing only clears the owner. Joining with free neighbours waits for the next allocate or
    // resize.
    poke_word(mcb, MCB_OWNER, 0);
    return DOS_OK;
}

int PcDos::resize_block(uint16_t segment, uint16_t paragraphs, uint16_t& largest) {
    uint16_t mcb = static_cast<uint16_t>(segment - 1);
    char t = mcb_type(mcb);
    if (t != 'M' && t != 'Z') return DOS_INVALID_BLOCK;
    if (!chain_valid()) return DOS_MCB_DESTROYED;
    uint16_t size = mcb_size(mcb);
    // Growing first swallows the free blocks that follow. If it is still too small, the merged
    // size stays and is reported in largest.
    if (paragraphs > size) {
        merge_free_after(mcb);
        size = mcb_size(mcb);
        if (paragraphs > size) {
            // DOS leaves the block as large as it could make it.
            largest = size;
            return DOS_INSUFFICIENT_MEMORY;
        }
    }
    // Shrinking splits off the rest as a free block and joins it to free blocks after it. A block
    // of 50 cut to 20 leaves a free 29 at mcb + 21.
    if (paragraphs < size) {
        uint16_t rest = static_cast<uint16_t>(mcb + 1 + paragraphs);
        write_mcb(rest, mcb_type(mcb), 0, static_cast<uint16_t>(size - paragraphs - 1));
        poke(mcb, MCB_TYPE, 'M');
        poke_word(mcb, MCB_SIZE, paragraphs);
        merge_free_after(rest);
    }
    largest = paragraphs;
    return DOS_OK;
}

int PcDos::allocate_at(uint16_t segment, uint16_t paragraphs, uint16_t owner) {
    // Places a block with its header at segment - 1 inside one free block, in up to three pieces:
    // free front, new block, free back. The last piece takes the original type. Free 1000h of size
    // 100h, target 1050h, 20h paragraphs: front size 4Fh, back at 1071h with size 8Fh. A target in
    // no chain block gives DOS_INVALID_BLOCK.
    uint16_t target = static_cast<uint16_t>(segment - 1);
    for (uint16_t mcb : chain()) {
        uint16_t end = static_cast<uint16_t>(mcb + 1 + mcb_size(mcb));
        if (target < mcb || target >= end) continue;
        if (mcb_owner(mcb) != 0) return DOS_INSUFFICIENT_MEMORY;
        merge_free_after(mcb);
        end = static_cast<uint16_t>(mcb + 1 + mcb_size(mcb));
        // The sum is computed in int, so it does not wrap at 16 bits.
        if (target + 1 + paragraphs > end) return DOS_INSUFFICIENT_MEMORY;
        char type = mcb_type(mcb);
        if (target > mcb) {
            // Cut the free block at the target.
            write_mcb(mcb, 'M', 0, static_cast<uint16_t>(target - mcb - 1));
        }
        uint16_t after = static_cast<uint16_t>(target + 1 + paragraphs);
        if (after < end) {
            write_mcb(target, 'M', owner, paragraphs);
            write_mcb(after, type, 0, static_cast<uint16_t>(end - after - 1));
        } else {
            write_mcb(target, type, owner, paragraphs);
        }
        return DOS_OK;
    }
    return DOS_INVALID_BLOCK;
}

// ---------------------------------------------------------------------------
// interrupt vectors

FarPtr PcDos::get_vector(int number) {
    // The vector table starts at linear 0 with four bytes per vector, offset word then segment
    // word; the number is masked to 0-255.
    uint32_t a = static_cast<uint32_t>(number & 0xFF) * 4;
    return {word(a + 2), word(a)};
}

void PcDos::set_vector(int number, FarPtr handler) {
    uint32_t a = static_cast<uint32_t>(number & 0xFF) * 4;
    set_word(a, handler.offset);
    set_word(a + 2, handler.segment);
}

// ---------------------------------------------------------------------------
// load and execute

int PcDos::exec(const char* path, FarPtr block) {
    std::string key = upper(path);
    auto it = programs_.find(key);
    if (it == programs_.end()) {
        int attributes = 0;
        // A file that is there but is no program of ours cannot be loaded.
        if (disk_ && disk_->get_attributes(path, attributes) == DOS_OK && !(attributes & ATTR_DIRECTORY))
            return DOS_BAD_FORMAT;
        return DOS_FILE_NOT_FOUND;
    }
    uint16_t parent = current_psp_;
    // The parameter block holds the environment segment at +0 (0 means the parent's), then far
    // pointers, offset first, to the tail at +2, FCB1 at +6 and FCB2 at +10.
    uint16_t env_source = peek_word(block.segment, block.offset);
    if (env_source == 0) env_source = peek_word(parent, PSP_ENVIRONMENT);
    FarPtr tail{peek_word(block.segment, block.offset + 4), peek_word(block.segment, block.offset + 2)};
    FarPtr fcb1{peek_word(block.segment, block.offset + 8), peek_word(block.segment, block.offset + 6)};
    FarPtr fcb2{peek_word(block.segment, block.offset + 12), peek_word(block.segment, block.offset + 10)};

    // The environment copy: the texts up to the empty one, the count word and
    // the program's path.
    uint32_t src = env_source * 16u;
    uint32_t n = 0;
    while (n < 0x8000 && !(mem_[src + n] == 0 && (n == 0 || mem_[src + n - 1] == 0))) ++n;
    if (n >= 0x8000) return DOS_BAD_ENVIRONMENT;
    uint32_t texts = n + 1;  // through the final NUL
    // The texts, the count word, and the path with its NUL, rounded up to paragraphs: 5 + 2 + 9
    // for "C:\X.EXE" is 16 bytes, one paragraph.
    uint32_t env_bytes = texts + 2 + static_cast<uint32_t>(key.size()) + 1;
    // What the parent handed over is read before any memory changes hands.
    std::vector<uint8_t> env_copy(&mem_[src], &mem_[src] + texts);
    uint8_t tail_copy[128], fcb1_copy[16], fcb2_copy[16];
    std::memcpy(tail_copy, at(tail), 128);
    std::memcpy(fcb1_copy, at(fcb1), 16);
    std::memcpy(fcb2_copy, at(fcb2), 16);
    uint16_t env_seg = 0, largest = 0;
    int rc = allocate(static_cast<uint16_t>((env_bytes + 15) / 16), env_seg, largest);
    if (rc) return rc;
    std::memcpy(at(env_seg, 0), env_copy.data(), texts);
    set_word(env_seg * 16u + texts, 1);
    std::memcpy(at(env_seg, static_cast<uint16_t>(texts + 2)), key.c_str(), key.size() + 1);

    // The program takes the largest free block.
    uint16_t psp = 0;
    // Asking for 0xFFFF paragraphs leaves the largest free size in largest; the next call takes
    // exactly that much.
    allocate(0xFFFF, psp, largest);
    if (largest < it->second.min_paragraphs || allocate(largest, psp, largest) != DOS_OK) {
        // The environment block is released on this failure, so a refused load leaves no block
        // owned.
        free_block(env_seg);
        return DOS_INSUFFICIENT_MEMORY;
    }
    // Both blocks were allocated under the parent's PSP. Giving them to the child lets the cleanup
    // after it ends free them.
    poke_word(static_cast<uint16_t>(env_seg - 1), MCB_OWNER, psp);
    poke_word(static_cast<uint16_t>(psp - 1), MCB_OWNER, psp);
    uint16_t size = mcb_size(static_cast<uint16_t>(psp - 1));

    // Loading fills the block.
    std::memset(at(psp, 0), 0xE5, size * 16u);
    // After the fill, only the first 100h bytes, the PSP, are zeroed before its fields are set.
    std::memset(at(psp, 0), 0, 0x100);
    poke(psp, 0, 0xCD);
    poke(psp, 1, 0x20);
    poke_word(psp, 2, static_cast<uint16_t>(psp + size));
    // The terminate, Ctrl-C and critical-error vectors are kept in the header.
    for (int v = 0; v < 3; ++v) {
        // Vectors 22h-24h are saved at offsets 0Ah, 0Eh and 12h, offset then segment. They are
        // restored from there afterwards, so what the header holds then wins.
        FarPtr f = get_vector(0x22 + v);
        poke_word(psp, static_cast<uint16_t>(0x0A + v * 4), f.offset);
        poke_word(psp, static_cast<uint16_t>(0x0C + v * 4), f.segment);
    }
    poke_word(psp, PSP_PARENT, parent);
    FarPtr parent_table{peek_word(parent, PSP_HANDLE_POINTER + 2), peek_word(parent, PSP_HANDLE_POINTER)};
    // At most 20 parent entries are copied; each open one is reported to the inherit hook.
    int parent_count = std::min<int>(20, peek_word(parent, PSP_HANDLE_COUNT));
    std::memset(at(psp, PSP_HANDLES), 0xFF, 20);
    for (int h = 0; h < parent_count; ++h) {
        uint8_t entry = *(at(parent_table) + h);
        poke(psp, static_cast<uint16_t>(PSP_HANDLES + h), entry);
        if (entry != 0xFF && hooks_.inherit) hooks_.inherit(entry);
    }
    poke_word(psp, PSP_ENVIRONMENT, env_seg);
    poke_word(psp, PSP_HANDLE_COUNT, 20);
    poke_word(psp, PSP_HANDLE_POINTER, PSP_HANDLES);
    poke_word(psp, PSP_HANDLE_POINTER + 2, psp);
    std::memcpy(at(psp, PSP_FCB1), fcb1_copy, 16);
    std::memcpy(at(psp, PSP_FCB2), fcb2_copy, 16);
    std::memcpy(at(psp, PSP_TAIL), tail_copy, 128);

    Child child;
    child.psp = psp;
    child.block_paragraphs = size;
    child.path = key;
    // The tail's length byte is taken as stored, while its text is read up to CR or 127 bytes.
    child.tail_length = peek(psp, PSP_TAIL);
    for (int i = 0; i < 127 && peek(psp, static_cast<uint16_t>(PSP_TAIL + 1 + i)) != '\r'; ++i)
        child.tail.push_back(static_cast<char>(peek(psp, static_cast<uint16_t>(PSP_TAIL + 1 + i))));
    std::memcpy(child.fcb1.data(), at(psp, PSP_FCB1), 16);
    std::memcpy(child.fcb2.data(), at(psp, PSP_FCB2), 16);
    std::memcpy(child.handles.data(), at(psp, PSP_HANDLES), 20);
    child.environment_segment = env_seg;
    for (uint32_t a = env_seg * 16u; mem_[a] != 0;) {
        std::string t(reinterpret_cast<const char*>(&mem_[a]));
        child.environment.push_back(t);
        a += static_cast<uint32_t>(t.size() + 1);
    }

    // The child becomes current before it runs, so its allocations are its own and the hooks see
    // its handle table.
    current_psp_ = psp;
    point_handles(psp);
    last_child_ = child;
    ++runs_;
    // The registered program runs synchronously and reports how it ended.
    ChildEnd end = it->second.program(child);

    if (end.type == 3) {
        // Terminate and stay resident: the block shrinks, files stay open.
        uint16_t keep = std::max<uint16_t>(end.keep_paragraphs, 6);
        resize_block(psp, keep, largest);
    } else {
        if (disk_) {
            // Without a way to count the inherited references, only the files the
            // child opened itself are closed, so the parent's stay open.
            for (int h = 0; h < 20; ++h) {
                // Handles are closed by slot number through the disk. With an inherit hook every
                // open slot is closed; without one, a slot still holding what was inherited is
                // skipped.
                uint8_t entry = peek(psp, static_cast<uint16_t>(PSP_HANDLES + h));
                if (entry == 0xFF) continue;
                if (!hooks_.inherit && entry == child.handles[h]) continue;
                disk_->close(h);
            }
        }
        // Frees every block the child owns, environment and program block included; joining waits
        // for the next allocation.
        for (uint16_t mcb : chain())
            if (mcb_owner(mcb) == psp) poke_word(mcb, MCB_OWNER, 0);
    }
    for (int v = 0; v < 3; ++v)
        set_vector(0x22 + v, {peek_word(psp, static_cast<uint16_t>(0x0C + v * 4)),
                              peek_word(psp, static_cast<uint16_t>(0x0A + v * 4))});
    // The parent becomes current again, and the hooks go back to its table.
    current_psp_ = parent;
    point_handles(parent);
    // The high byte is the end type and the low byte the code: type 3 with code 5 gives 0305h.
    return_code_ = static_cast<uint16_t>(((end.type & 0xFF) << 8) | (end.code & 0xFF));
    return DOS_OK;
}

uint16_t PcDos::return_code() {
    // DOS hands the code out once.
    uint16_t rc = return_code_;
    // A second call gives 0 until the next exec.
    return_code_ = 0;
    return rc;
}

uint8_t PcDos::parse_filename(const char* text, std::size_t& consumed, uint8_t* fcb) {
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p && std::strchr(":.;,=+", *p)) ++p;
    while (*p == ' ' || *p == '\t') ++p;
    uint8_t result = 0;
    fcb[0] = 0;
    if (std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') {
        fcb[0] = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(p[0])) - 'A' + 1);
        p += 2;
    }
    auto field = [&](uint8_t* out, int width) {
        std::memset(out, ' ', width);
        int i = 0;
        while (!name_terminator(*p)) {
            if (*p == '*') {
                while (i < width) out[i++] = '?';
                result = 1;
            } else if (i < width) {
                if (*p == '?') result = 1;
                out[i++] = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(*p)));
            }
            ++p;
        }
    };
    field(fcb + 1, 8);
    if (*p == '.') {
        ++p;
        field(fcb + 9, 3);
    } else {
        std::memset(fcb + 9, ' ', 3);
    }
    consumed = static_cast<std::size_t>(p - text);
    return result;
}

// ---------------------------------------------------------------------------
// expanded memory

void PcDos::install_ems(uint16_t pages, uint8_t version) {
    ems_installed_ = true;
    ems_version_ = version;
    ems_total_ = pages;
    // Points vector 67h at the driver segment and puts the device name "EMMXXXX0" at offset 0Ah
    // there, where programs look to detect an EMS driver.
    set_vector(0x67, {EMS_DRIVER_SEGMENT, 0});
    std::memcpy(at(EMS_DRIVER_SEGMENT, 10), "EMMXXXX0", 8);
}

int PcDos::ems_handles_open() const {
    return static_cast<int>(std::count_if(ems_handles_.begin(), ems_handles_.end(),
                                          [](const EmsHandle& h) { return h.open; }));
}

uint8_t PcDos::ems_status() { return ems_installed_ ? ems_status_ : 0x80; }

uint8_t PcDos::ems_page_frame(uint16_t& segment) {
    if (!ems_installed_) return 0x80;
    segment = PAGE_FRAME;
    return 0;
}

uint8_t PcDos::ems_version(uint8_t& version) {
    if (!ems_installed_) return 0x80;
    version = ems_version_;
    return 0;
}

uint8_t PcDos::ems_allocate(uint16_t pages, uint16_t& handle) {
    if (!ems_installed_) return 0x80;
    // Zero pages are refused. Pages in use count only open handles, and the total is checked
    // before the free count. Each page is 16 KiB of zeros.
    if (pages == 0) return 0x89;
    int used = 0;
    for (const EmsHandle& h : ems_handles_)
        if (h.open) used += static_cast<int>(h.pages.size());
    if (pages > ems_total_) return 0x87;
    if (pages > ems_total_ - used) return 0x88;
    // Takes the lowest closed slot from 1 up, growing the vector when all are open.
    std::size_t i = 1;  // handle 0 is the system's
    while (i < ems_handles_.size() && ems_handles_[i].open) ++i;
    if (i >= ems_handles_.size()) ems_handles_.resize(i + 1);
    ems_handles_[i].open = true;
    ems_handles_[i].pages.assign(pages, std::vector<uint8_t>(0x4000, 0));
    handle = static_cast<uint16_t>(i);
    return 0;
}

void PcDos::ems_write_back(int physical) {
    // Physical pages are 400h paragraphs apart from PAGE_FRAME. The frame's bytes go back into the
    // logical page they hold, unless that handle has been closed since; the slot is then empty.
    Mapping& m = ems_mapped_[physical];
    if (m.handle < 0) return;
    EmsHandle& h = ems_handles_[m.handle];
    if (h.open && m.logical < h.pages.size())
        std::memcpy(h.pages[m.logical].data(), at(static_cast<uint16_t>(PAGE_FRAME + physical * 0x400), 0), 0x4000);
    m.handle = -1;
}

uint8_t PcDos::ems_map(uint8_t physical, uint16_t logical, uint16_t handle) {
    if (!ems_installed_) return 0x80;
    ++ems_map_calls_;
    // When ems_map_fail_ is n, the nth map call from then returns 0x80. Calls are counted first,
    // so a failed call counts too.
    if (ems_map_fail_ > 0 && --ems_map_fail_ == 0) return 0x80;
    if (handle >= ems_handles_.size() || !ems_handles_[handle].open) return 0x83;
    if (physical > 3) return 0x8B;
    EmsHandle& h = ems_handles_[handle];
    if (logical != 0xFFFF && logical >= h.pages.size()) return 0x8A;
    // The slot's current contents are saved first, so writes made through the frame reach their
    // page.
    ems_write_back(physical);
    uint8_t* frame = at(static_cast<uint16_t>(PAGE_FRAME + physical * 0x400), 0);
    // Logical 0xFFFF unmaps: the slot stays empty after the write-back, and the frame reads 0xFF.
    if (logical == 0xFFFF) {
        std::memset(frame, 0xFF, 0x4000);  // nothing is mapped there now
        return 0;
    }
    std::memcpy(frame, h.pages[logical].data(), 0x4000);
    ems_mapped_[physical] = Mapping{handle, logical};
    return 0;
}

uint8_t PcDos::ems_free(uint16_t handle) {
    if (!ems_installed_) return 0x80;
    // Handle 0 cannot be freed. Slots holding its pages are dropped without a write-back, and the
    // frame keeps its bytes.
    if (handle == 0 || handle >= ems_handles_.size() || !ems_handles_[handle].open) return 0x83;
    for (Mapping& m : ems_mapped_)
        if (m.handle == handle) m.handle = -1;
    ems_handles_[handle].open = false;
    ems_handles_[handle].pages.clear();
    return 0;
}

// ---------------------------------------------------------------------------
// extended memory

void PcDos::install_xms(uint32_t kilobytes) {
    xms_installed_ = true;
    xms_free_kb_ = kilobytes;
}

int PcDos::xms_handles_open() const { return static_cast<int>(xms_blocks_.size()); }

uint8_t PcDos::xms_installed() { return xms_installed_ ? 0x80 : 0x00; }

FarPtr PcDos::xms_entry() { return xms_installed_ ? FarPtr{XMS_DRIVER_SEGMENT, 0} : FarPtr{}; }

uint16_t PcDos::xms_allocate(FarPtr entry, uint16_t kilobytes, uint16_t& handle, uint8_t& error) {
    if (!xms_installed_ || entry != xms_entry()) {
        error = 0x80;
        return 0;
    }
    if (kilobytes > xms_free_kb_) {
        error = 0xA0;
        return 0;
    }
    // At most 32 blocks. The counter wraps at 16 bits and skips 0 and handles in use; each block
    // starts zeroed and comes off the free count.
    if (xms_blocks_.size() >= 32) {
        error = 0xA1;
        return 0;
    }
    while (xms_blocks_.count(xms_next_handle_) || xms_next_handle_ == 0) ++xms_next_handle_;
    handle = xms_next_handle_++;
    xms_blocks_[handle].assign(kilobytes * 1024u, 0);
    xms_free_kb_ -= kilobytes;
    return 1;
}

uint16_t PcDos::xms_free(FarPtr entry, uint16_t handle, uint8_t& error) {
    auto it = xms_blocks_.find(handle);
    if (!xms_installed_ || it == xms_blocks_.end()) {
        error = 0xA2;
        return 0;
    }
    // The block's kilobytes go back to the pool.
    xms_free_kb_ += static_cast<uint32_t>(it->second.size() / 1024);
    xms_blocks_.erase(it);
    return 1;
}

bool PcDos::xms_address(uint16_t handle, uint32_t offset, uint32_t length, uint8_t*& p) {
    // Handle 0 means conventional memory, with the offset as segment:offset, so 1234h:0010h is
    // linear 12350h, checked against the array's end.
    if (handle == 0) {
        // Conventional memory: the offset is a far pointer.
        uint32_t linear = (offset >> 16) * 16u + (offset & 0xFFFF);
        if (linear + length > 0x110000) return false;
        p = &mem_[linear];
        return true;
    }
    auto it = xms_blocks_.find(handle);
    // Any other handle must exist, and offset plus length must lie inside its block.
    if (it == xms_blocks_.end() || offset + length > it->second.size()) return false;
    p = it->second.data() + offset;
    return true;
}

uint16_t PcDos::xms_move(FarPtr entry, FarPtr record, uint8_t& error) {
    if (!xms_installed_) {
        error = 0x80;
        return 0;
    }
    ++xms_move_calls_;
    // Failure injection counts down the same way as ems_map_fail_.
    if (xms_move_fail_ > 0 && --xms_move_fail_ == 0) {
        error = 0x82;  // A20 error
        return 0;
    }
    const uint8_t* r = at(record);
    auto dword = [r](int o) {
        return static_cast<uint32_t>(r[o] | (r[o + 1] << 8) | (r[o + 2] << 16) | (static_cast<uint32_t>(r[o + 3]) << 24));
    };
    // The record holds the length as a dword at 0, then the source handle at 4 with its offset at
    // 6, and the destination handle at 10 with its offset at 12. An odd length is refused.
    uint32_t length = dword(0);
    uint16_t src_handle = static_cast<uint16_t>(r[4] | (r[5] << 8));
    uint16_t dst_handle = static_cast<uint16_t>(r[10] | (r[11] << 8));
    if (length & 1) {
        error = 0xA7;
        return 0;
    }
    if (src_handle && !xms_blocks_.count(src_handle)) {
        error = 0xA3;
        return 0;
    }
    if (dst_handle && !xms_blocks_.count(dst_handle)) {
        error = 0xA5;
        return 0;
    }
    uint8_t* src = nullptr;
    uint8_t* dst = nullptr;
    if (!xms_address(src_handle, dword(6), length, src)) {
        error = 0xA4;
        return 0;
    }
    if (!xms_address(dst_handle, dword(12), length, dst)) {
        error = 0xA6;
        return 0;
    }
    // memmove copies overlapping ranges correctly, as a move within one block needs.
    std::memmove(dst, src, length);
    return 1;
}

}  // namespace kav
