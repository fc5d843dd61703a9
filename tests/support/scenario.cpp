/*
 * Runs the whole program on a prepared PcMachine with keys queued in advance, then snapshots the
 * console text, every screen row and the unread key count into a Scenario. An exit through
 * ProgramEnded, or running out of keys, is caught and recorded rather than propagated; row_with
 * then searches the snapshot.
 */
#include "support/scenario.h"

#include "config/companion_config.h"
#include "driver/program.h"

namespace kav {

int Scenario::row_with(const std::string& text) const {
    for (std::size_t r = 0; r < screen.size(); ++r)
        if (screen[r].find(text) != std::string::npos) return static_cast<int>(r);
    return -1;
}

Scenario run_scenario(PcMachine& machine, const std::vector<std::string>& arguments,
                      const std::vector<int>& keys) {
    // Queued before the run, so the program reads them in order.
    for (int key : keys) machine.keyboard().push_key(key);
    std::vector<std::string> command{"KAV"};
    command.insert(command.end(), arguments.begin(), arguments.end());

    Scenario result;
    try {
        result.exit_code = run_program(machine.platform(), command);
    } catch (const ProgramEnded& end) {
        result.exit_code = end.code;
        result.ended = true;
    } catch (const KeyboardExhausted&) {
        // The exit code stays -1 here.
        result.keys_ran_out = true;
    }
    result.console = machine.console_text();
    for (int r = 0; r < machine.video().rows(); ++r) result.screen.push_back(machine.video().row_text(r));
    result.keys_left = static_cast<int>(machine.keyboard().pending());
    return result;
}

std::vector<uint8_t> default_config_bytes() {
    const CompanionConfig config;
    return std::vector<uint8_t>(config.bytes.begin(), config.bytes.end());
}

}  // namespace kav
