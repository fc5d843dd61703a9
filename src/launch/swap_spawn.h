// Running another program while KAV is moved out of conventional memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kav {

struct LaunchContext;

// Result classes (high byte) and details of a launch.
enum : uint16_t {
    SWAP_DONE = 0x0000,             // a step that went well
    SWAP_NO_MEDIUM = 0x0101,
    SWAP_NOT_FOUND = 0x0200,
    SWAP_NO_PROCESSOR = 0x0207,
    SWAP_NO_TAIL_MEMORY = 0x0208,   // also: a tail longer than DOS's 126 characters
    SWAP_START_FAILED = 0x0300,     // low byte: the DOS error of load-and-execute
    SWAP_NO_ENVIRONMENT = 0x0400,
    SWAP_BLOCK_LOST = 0x0501,
    SWAP_WRITE_FAILED = 0x0502,
    SWAP_BAD_REDIRECTION = 0x0600,
};

// The environment block handed to a child: every text with its NUL, one more
// NUL, in an allocation of (total + 32) bytes rounded down to 16.
std::vector<uint8_t> build_environment_block(const std::vector<std::string>& environment);

// Runs `program` (empty: the command processor itself) with `arguments` as its
// command tail. Method flags: 01h EMS, 02h XMS, 04h swap file, 10h XMS first;
// 0 runs the program in KAV's place and does not come back.
uint16_t swap_spawn(LaunchContext& ctx, const std::string& program, const std::string& arguments,
                    uint16_t method_flags, const std::vector<std::string>& environment);

}  // namespace kav
