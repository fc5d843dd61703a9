// A simulated PC with DOS memory, ready for launches: drive C with the command
// processor, KAV in memory with its start-up environment, and helpers to look
// at KAV's blocks.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver/context.h"
#include "platform/pc/dos_machine.h"
#include "platform/pc/pc_machine.h"

namespace kav::test {

struct LaunchRig {
    LaunchRig() : dos(&m.dos()), ctx(m.platform()) {
        m.file("C:\\COMMAND.COM", std::string("shell"));
        m.env("COMSPEC", "C:\\COMMAND.COM").env("PATH", "C:\\DOS").env("PROMPT", "Type EXIT to return to KAV$_$P$G");
        dos->register_program("C:\\COMMAND.COM", [this](PcDos::Child& c) {
            processor_tails.push_back(c.tail);
            return PcDos::ChildEnd{};
        });
        ctx.config.set_word(CompanionConfig::SWAP_ON_LAUNCH, 1);
        ctx.swap_method_flags = 0x17;
    }

    // A program file on the disk that the machine can run.
    void program(const std::string& path, PcDos::Program p) {
        m.file(path, std::string("program"));
        dos->register_program(path, std::move(p));
    }

    // Every block KAV owns, each with its MCB paragraph, in address order, and
    // the vectors the launch touches.
    std::vector<uint8_t> kav_memory() {
        std::vector<uint8_t> out;
        for (uint16_t mcb : dos->chain()) {
            if (dos->peek_word(mcb, MCB_OWNER) != dos->kav_psp()) continue;
            const uint8_t* p = dos->at(mcb, 0);
            out.insert(out.end(), p, p + (dos->peek_word(mcb, MCB_SIZE) + 1u) * 16u);
        }
        const uint8_t* ivt = dos->at(0, 0);
        out.insert(out.end(), ivt, ivt + 0x100);
        return out;
    }

    uint16_t main_paragraphs() { return dos->peek_word(static_cast<uint16_t>(dos->kav_psp() - 1), MCB_SIZE); }

    PcMachine m;
    PcDos* dos;
    Context ctx;
    std::vector<std::string> processor_tails;
};

}  // namespace kav::test
