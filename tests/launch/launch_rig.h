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
#include "support/kav_memory.h"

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
        m.program(path, std::move(p));
    }

    // Every block KAV owns and the vectors a launch touches.
    std::vector<uint8_t> kav_memory() { return test::kav_memory(*dos); }

    uint16_t main_paragraphs() { return dos->peek_word(static_cast<uint16_t>(dos->kav_psp() - 1), MCB_SIZE); }

    PcMachine m;
    PcDos* dos;
    Context ctx;
    std::vector<std::string> processor_tails;
};

}  // namespace kav::test
