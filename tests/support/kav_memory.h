// What a launch must give back to KAV unchanged on the simulated PC.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/pc/dos_machine.h"

namespace kav::test {

// Every block KAV owns, each with its MCB paragraph, in address order, and the
// interrupt vectors a launch touches.
inline std::vector<uint8_t> kav_memory(PcDos& dos) {
    std::vector<uint8_t> out;
    for (uint16_t mcb : dos.chain()) {
        if (dos.peek_word(mcb, MCB_OWNER) != dos.kav_psp()) continue;
        const uint8_t* p = dos.at(mcb, 0);
        out.insert(out.end(), p, p + (dos.peek_word(mcb, MCB_SIZE) + 1u) * 16u);
    }
    const uint8_t* ivt = dos.at(0, 0);
    out.insert(out.end(), ivt, ivt + 0x100);
    return out;
}

}  // namespace kav::test
