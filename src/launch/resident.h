// The resident part: what stays of KAV in conventional memory while a launched
// program runs. Its data sits in KAV's process header from the first FCB area
// on and in the 1152 bytes after it (offsets below are from the PSP); its code
// acts only through that data and the DOS, EMS and XMS services, because KAV's
// own code and data are gone while it runs.
#pragma once

#include <cstdint>
#include <vector>

namespace kav {

struct Platform;

inline constexpr uint16_t RES_SAVED_STACK = 0x5C;      // KAV's SS:SP
inline constexpr uint16_t RES_FCB1 = 0x60;
inline constexpr uint16_t RES_FCB2 = 0x70;
inline constexpr uint16_t RES_OWN_TAIL = 0x80;         // KAV's own command tail, emptied
inline constexpr uint16_t RES_PARAMETERS = 0x82;       // load-and-execute parameter block
inline constexpr uint16_t RES_STACK_POINTER = 0x90;
inline constexpr uint16_t RES_OLD_INT0 = 0x92;
inline constexpr uint16_t RES_HANDLE_TABLE = 0x96;     // the PSP's 20 handles
inline constexpr uint16_t RES_HANDLE_COUNT = 0xAA;
inline constexpr uint16_t RES_HANDLE_POINTER = 0xAC;
inline constexpr uint16_t RES_HANDLES_5_10 = 0xB0;
inline constexpr uint16_t RES_STANDARD_COPIES = 0xB6;  // three words, FFFFh = not redirected
inline constexpr uint16_t RES_PROGRAM = 0xBC;          // 80 bytes
inline constexpr uint16_t RES_TAIL = 0x10C;            // length byte, 126 characters, carriage return
inline constexpr uint16_t RES_STACK = 0x18C;
inline constexpr uint16_t RES_XMS_ENTRY = 0x29A;       // stack top; the swap parameters follow
inline constexpr uint16_t RES_FIRST_FURTHER = 0x29E;   // advances to the block restored last
inline constexpr uint16_t RES_MAIN_MCB = 0x2A0;
inline constexpr uint16_t RES_ENVIRONMENT_MCB = 0x2A2;
inline constexpr uint16_t RES_PAGE_FRAME = 0x2A4;
inline constexpr uint16_t RES_MEDIUM_HANDLE = 0x2A6;
inline constexpr uint16_t RES_BLOCK_COUNT = 0x2A8;
inline constexpr uint16_t RES_METHOD = 0x2AA;
inline constexpr uint16_t RES_SWAP_FILE = 0x2AB;       // 81 bytes
inline constexpr uint16_t RES_HEADER = 0x2FC;          // the current block header
inline constexpr uint16_t RES_MOVE_RECORD = 0x30C;
inline constexpr uint16_t RES_RESULT_AX = 0x31C;
inline constexpr uint16_t RES_RESULT_FLAGS = 0x31E;
inline constexpr uint16_t RES_RESTORE_ADDRESS = 0x320;
inline constexpr uint16_t RES_CODE = 0x322;            // 438 bytes; its first byte is the bare IRET
inline constexpr uint16_t RES_SWAP_IN = 0x4D8;         // 168 bytes
inline constexpr uint16_t RES_END = 0x580;             // 58h paragraphs
inline constexpr uint16_t RES_PARAGRAPHS = 0x58;
inline constexpr uint16_t RES_SAVED_BYTES = RES_END - RES_SAVED_STACK;  // 1316

// Block header fields (16 bytes).
inline constexpr uint16_t HDR_MCB = 0;
inline constexpr uint16_t HDR_BLOCK_PARAGRAPHS = 2;
inline constexpr uint16_t HDR_START_OFFSET = 4;
inline constexpr uint16_t HDR_MOVE_PARAGRAPHS = 6;
inline constexpr uint16_t HDR_BLOCKS_FOLLOWING = 8;

// The run routine, entered with the child's environment block and the resident
// size in paragraphs (0 for method 0). Returns when KAV's memory is back (or, for
// method 0, when the program has ended); ends the process otherwise.
void resident_run(Platform& platform, uint16_t psp, const std::vector<uint8_t>& environment,
                  uint16_t resident_paragraphs);

// Re-creates the block of the current header, free and of its former size, at
// its former place. False (the carry flag) when that cannot be done.
bool restore_block(Platform& platform, uint16_t psp);

}  // namespace kav