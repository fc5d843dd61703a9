// Child processes on the host: what the swap-and-spawn facility becomes where
// there is no memory to give up. A program runs with its arguments as separate
// words (never through a shell's text), its standard handles redirected as the
// command asks, and the terminal handed to it while it runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kav {

struct HostRun {
    std::string program;                  // a bare name is looked up along PATH
    std::vector<std::string> arguments;   // the words after the program
    std::vector<std::string> environment; // NAME=value texts for the child
    // Standard input, output and error redirections; an output or error name
    // beginning with ">" appends. Empty: inherited.
    std::string redirect[3];
    std::string directory;                // working directory; empty = current
    bool chain = false;                   // replace this process (exec)
};

class HostProcess {
public:
    virtual ~HostProcess() = default;
    // The executable file a program name stands for: a name with a "/" is taken
    // as it is; a bare name is searched along `path_value`. Empty when none.
    virtual std::string find_program(const std::string& name, const char* path_value) = 0;
    // Runs and waits. The result has the launch's classes: 00xxh exit code xx;
    // 01xxh ended by SIGINT, 02xxh by another signal (xx the signal); 0200h no
    // such program; 03xxh it could not be started (xx the errno); 06xxh a
    // redirection failed.
    virtual uint16_t run(const HostRun& run) = 0;
    // The user's command processor: $SHELL, else /bin/sh.
    virtual std::string shell() = 0;
    // An interactive shell in `directory` that says "Type exit to return to KAV"
    // in its own prompt where it can, and prints it once otherwise.
    virtual uint16_t run_shell(const std::string& directory, std::vector<std::string> environment) = 0;
    // Tells the user on the normal screen why nothing could run, and waits a little.
    virtual void report_failure(const std::string& message) = 0;
};

}  // namespace kav
