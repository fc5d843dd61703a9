// Whole runs of the program on a simulated PC: the machine as a test built it,
// the command line, the keys the user will press; what the run left behind.
//
//   PcMachine m;
//   m.dir("C:\\WORK").file("C:\\MOL.CFG", default_config_bytes());
//   Scenario run = run_scenario(m, {"WORK"}, {KEY_ESC});
//   EXPECT_EQ(run.exit_code, 0);
#pragma once

#include <string>
#include <vector>

#include "platform/pc/pc_machine.h"

namespace kav {

struct Scenario {
    int exit_code = -1;
    bool ended = false;            // ended through the program's end (exit handlers ran)
    bool keys_ran_out = false;     // the program waited for a key the test did not give
    std::string console;           // everything written to the console, exactly
    std::vector<std::string> screen;  // the text of every row of the final screen
    int keys_left = 0;             // keys given but not read

    // The screen row that holds `text`, or -1.
    int row_with(const std::string& text) const;
};

// Runs the program with "KAV" followed by `arguments`, the keys queued first
// (key codes as the program sees them: characters, 256 + scan code, 266).
Scenario run_scenario(PcMachine& machine, const std::vector<std::string>& arguments,
                      const std::vector<int>& keys = {});

// The bytes of a settings file holding the built-in record, to be changed by a
// test and put on the simulated disk.
std::vector<uint8_t> default_config_bytes();

}  // namespace kav
