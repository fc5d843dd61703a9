// Room: running programs (src/platform/host/process/): the finder, the shell
// and any command, as child processes. It calls the terminal room's terminal.h
// to hand the terminal to a child and take it back; other rooms use only this
// header.
//
// Child processes on Linux (any POSIX system): fork and exec with the arguments
// as separate words, redirections opened before the fork, the terminal handed to
// the child while it runs.
//
// Wiring (host platform): construct one after the terminal, give it the
// terminal, and publish it in the Platform:
//     process_ = std::make_unique<HostProcessRunner>(terminal_.get());
//     platform_.process = process_.get();
// Without a terminal (output not a screen) pass nullptr: children then simply
// share standard input and output.
#pragma once

#include <string>
#include <vector>

#include "platform/process.h"

namespace kav {

class HostTerminal;

// The program a name runs, as execvp would find it: a name with a slash as it
// is, else the first executable file of that name along `path_value` (an empty
// entry is the current directory). "" when there is none.
std::string find_in_path(const std::string& name, const char* path_value);

class HostProcessRunner : public HostProcess {
public:
    explicit HostProcessRunner(HostTerminal* terminal = nullptr) : terminal_(terminal) {}

    std::string find_program(const std::string& name, const char* path_value) override;
    uint16_t run(const HostRun& run) override;
    // The shell's own exit codes 127 (no such program) and 126 (cannot
    // execute) count as failures: they are told, and returned as they are.
    uint16_t run_command(const HostCommand& command) override;
    std::string shell() override;
    // Besides run()'s results, 07xxh: the directory cannot be entered (xx the
    // errno). Each failure is told once, by what failed.
    uint16_t run_shell(const std::string& directory, std::vector<std::string> environment) override;
    void report_failure(const std::string& message) override;

    // The prompt text of the shell that Alt+S opens.
    static constexpr const char* prompt_text = "Type exit to return to KAV";
    // The shell that runs a program the host cannot run itself, the words as
    // its positional parameters: "$@" needs a POSIX shell, whatever the user's
    // own shell is.
    static constexpr const char* posix_shell = "/bin/sh";

private:
    uint16_t run_waiting(const std::string& file, const HostRun& run);
    HostTerminal* terminal_;
};

}  // namespace kav
