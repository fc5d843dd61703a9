// A simulated PC for whole runs that launch programs: drives C and D, a command
// processor, a finder that the machine can run, DOS memory with KAV in it, and
// the swap media a case asks for. Faults are injected through the machine
// before or during the run.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "config/companion_config.h"
#include "platform/pc/dos_machine.h"
#include "platform/pc/pc_machine.h"
#include "support/kav_memory.h"
#include "support/scenario.h"

namespace kav::test {

struct FaultPc {
    PcMachine m;
    PcDos* dos;

    // `swap_methods` is the settings file's text of swap media ("XED", "D", ...).
    explicit FaultPc(const std::string& swap_methods = "XED") : dos(&m.dos()) {
        CompanionConfig config;
        config.set_text(CompanionConfig::SWAP_METHODS, CompanionConfig::SWAP_METHODS_WIDTH, swap_methods);
        config.set_word(CompanionConfig::SWAP_ON_LAUNCH, 1);
        m.drive('C', PcDriveKind::Fixed)
            .drive('D', PcDriveKind::Fixed)
            .file("C:\\MOL.CFG", std::vector<uint8_t>(config.bytes.begin(), config.bytes.end()))
            .file("C:\\COMMAND.COM", std::string("shell"))
            .dir("C:\\TMP")
            .dir("D:\\WORK")
            .current("C:\\")
            .env("COMSPEC", "C:\\COMMAND.COM")
            .env("PATH", "C:\\DOS")
            .env("TMP", "C:\\TMP");
        dos->register_program("C:\\COMMAND.COM", [](PcDos::Child&) { return PcDos::ChildEnd{}; });
    }

    // The finder, as a program file the machine runs with `program`.
    void finder(PcDos::Program program) {
        m.program("C:\\MOL.EXE", std::move(program));
    }

    // A child that uses all the memory it was given, as a large program would,
    // and ends normally with `code`.
    PcDos::Program scribbler(int code) {
        PcDos* d = dos;
        return [d, code](PcDos::Child& c) {
            std::memset(d->at(c.psp, 0x100), 0xA5, (c.block_paragraphs - 0x10) * 16u);
            return PcDos::ChildEnd{0, code, 0};
        };
    }

    // A further block of KAV's own above its main block, filled with a pattern.
    uint16_t further_block(uint16_t paragraphs = 0x30) {
        uint16_t segment = 0, largest = 0;
        if (dos->allocate(paragraphs, segment, largest) != 0) return 0;
        std::memset(dos->at(segment, 0), 0x3C, paragraphs * 16u);
        return segment;
    }

    // Every block KAV owns and the vectors a launch touches.
    std::vector<uint8_t> kav_memory() { return test::kav_memory(*dos); }

    // Names of the files in a directory ("C:\TMP").
    std::vector<std::string> files_in(const std::string& directory) {
        std::vector<std::string> names;
        FindData record;
        FindData* saved = m.disk().transfer_area();
        m.disk().set_transfer_area(&record);
        const std::string mask = directory + "\\*.*";
        for (int rc = m.disk().find_first(mask.c_str(), 0x07); rc == 0; rc = m.disk().find_next())
            names.emplace_back(record.name);
        m.disk().set_transfer_area(saved);
        return names;
    }
};

}  // namespace kav::test
