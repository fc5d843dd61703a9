// The DOS services the swap-and-spawn facility works on, at about the level of
// the interrupt calls they stand for: conventional memory with its memory control
// blocks, the process header, the interrupt vector table, the expanded memory
// manager (INT 67h), the extended memory driver and load-and-execute (4B00h).
//
// Only the PC platform has these; on the host the facility runs programs through
// HostProcess instead. Addresses are real-mode segment:offset pairs into one
// byte array of the first megabyte, so the core can lay out its resident part
// and its records byte by byte, as the resident code on the real machine does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/process.h"

namespace kav {

struct FarPtr {
    uint16_t segment = 0;
    uint16_t offset = 0;
    bool operator==(const FarPtr&) const = default;
};

// Memory control block fields (the paragraph before every block).
enum : int {
    MCB_TYPE = 0,   // 'M' more blocks follow, 'Z' last
    MCB_OWNER = 1,  // owner's PSP segment, 0 free
    MCB_SIZE = 3,   // paragraphs
};

// Process header fields used by the launcher.
enum : int {
    PSP_PARENT = 0x16,
    PSP_HANDLES = 0x18,        // 20-entry job file table
    PSP_ENVIRONMENT = 0x2C,
    PSP_HANDLE_COUNT = 0x32,
    PSP_HANDLE_POINTER = 0x34,
    PSP_FCB1 = 0x5C,
    PSP_FCB2 = 0x6C,
    PSP_TAIL = 0x80,
};

class Dos : public Process {
public:
    uint16_t carry_out(LaunchWays& launch) final { return launch.swapping_out(*this); }

    // The first megabyte (plus the high memory area), addressed linearly.
    virtual uint8_t* memory() = 0;
    virtual std::size_t memory_size() const = 0;

    uint8_t* at(uint16_t segment, uint16_t offset) { return memory() + segment * 16u + offset; }
    uint8_t* at(FarPtr p) { return at(p.segment, p.offset); }
    uint8_t peek(uint16_t segment, uint16_t offset) { return *at(segment, offset); }
    uint16_t peek_word(uint16_t segment, uint16_t offset) {
        const uint8_t* p = at(segment, offset);
        return static_cast<uint16_t>(p[0] | (p[1] << 8));
    }
    void poke(uint16_t segment, uint16_t offset, uint8_t value) { *at(segment, offset) = value; }
    void poke_word(uint16_t segment, uint16_t offset, uint16_t value) {
        uint8_t* p = at(segment, offset);
        p[0] = static_cast<uint8_t>(value);
        p[1] = static_cast<uint8_t>(value >> 8);
    }

    // 62h: the current process's PSP segment.
    virtual uint16_t current_psp() = 0;
    // 52h: the list of lists (ES:BX); the word before it is the first MCB.
    virtual FarPtr list_of_lists() = 0;

    // 48h, 49h, 4Ah. Each returns 0 or a DOS error (7 chain destroyed, 8 not
    // enough memory with `largest` set, 9 invalid block address).
    virtual int allocate(uint16_t paragraphs, uint16_t& segment, uint16_t& largest) = 0;
    virtual int free_block(uint16_t segment) = 0;
    virtual int resize_block(uint16_t segment, uint16_t paragraphs, uint16_t& largest) = 0;

    // 35h, 25h.
    virtual FarPtr get_vector(int number) = 0;
    virtual void set_vector(int number, FarPtr handler) = 0;

    // 4B00h: load and execute the program at `path` with the parameter block at
    // `parameter_block` (environment segment, tail pointer, FCB pointers). Returns
    // 0 when the program ran, else the DOS error of the failed load.
    virtual int exec(const char* path, FarPtr parameter_block) = 0;
    // 4Dh: termination type in the high byte, exit code in the low byte.
    virtual uint16_t return_code() = 0;

    // 2901h: parse a file name at `text` into the unopened FCB at `fcb`, skipping
    // leading separators. Returns AL (0, 1 with wildcards, FFh bad drive) and the
    // number of characters consumed.
    virtual uint8_t parse_filename(const char* text, std::size_t& consumed, uint8_t* fcb) = 0;

    // INT 67h. Each returns AH (0 success, 80h..A4h errors).
    virtual uint8_t ems_status() = 0;                                          // 40h
    virtual uint8_t ems_page_frame(uint16_t& segment) = 0;                     // 41h
    virtual uint8_t ems_allocate(uint16_t pages, uint16_t& handle) = 0;        // 43h
    virtual uint8_t ems_map(uint8_t physical, uint16_t logical, uint16_t handle) = 0;  // 44h
    virtual uint8_t ems_free(uint16_t handle) = 0;                             // 45h
    virtual uint8_t ems_version(uint8_t& version) = 0;                         // 46h, BCD in AL

    // INT 2Fh 4300h: AL (80h when an XMS driver is installed); 4310h: its entry.
    virtual uint8_t xms_installed() = 0;
    virtual FarPtr xms_entry() = 0;
    // Driver calls through the entry point: AX 1 success, 0 failure with BL.
    virtual uint16_t xms_allocate(FarPtr entry, uint16_t kilobytes, uint16_t& handle, uint8_t& error) = 0;  // 09h
    virtual uint16_t xms_free(FarPtr entry, uint16_t handle, uint8_t& error) = 0;                          // 0Ah
    // 0Bh with DS:SI at the 16-byte move record.
    virtual uint16_t xms_move(FarPtr entry, FarPtr record, uint8_t& error) = 0;
};

}  // namespace kav
