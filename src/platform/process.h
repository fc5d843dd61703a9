// The process service: how a platform runs the programs the list starts.
//
// The PC gives the launcher its DOS (memory arena, EMS, XMS, load-and-execute),
// on which the swap-and-spawn facility moves KAV out of memory and starts the
// program. The host runs child processes: what the swap-and-spawn facility
// becomes where there is no memory to give up. There a program runs with its
// arguments as separate words (never through a shell's text), its standard
// handles redirected as the command asks, and the terminal handed to it while
// it runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kav {

class Dos;
class HostProcess;

// One launch, in each of the two ways a platform runs programs; the platform's
// process service takes the way that is its own, so the launcher never asks
// which platform it is on.
class LaunchWays {
public:
    virtual ~LaunchWays() = default;
    // KAV swapped out of the PC's memory, the program loaded by DOS.
    virtual uint16_t swapping_out(Dos& dos) = 0;
    // A child process of the host, KAV staying in memory.
    virtual uint16_t as_child(HostProcess& process) = 0;
};

class Process {
public:
    virtual ~Process() = default;
    virtual uint16_t carry_out(LaunchWays& launch) = 0;
};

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

// A command the list starts on the host, as words: the program first.
struct HostCommand {
    std::vector<std::string> words;
    std::string redirect[3];              // as in HostRun
    std::vector<std::string> environment; // the program's; PROMPT is left out
    bool program_first = true;            // run words[0] itself before asking a shell
    bool chain = false;                   // replace this process (exec)
    std::string remedy;                   // added to a report of a failure
};

class HostProcess : public Process {
public:
    uint16_t carry_out(LaunchWays& launch) final { return launch.as_child(*this); }

    // The executable file a program name stands for: a name with a "/" is taken
    // as it is; a bare name is searched along `path_value`. Empty when none.
    virtual std::string find_program(const std::string& name, const char* path_value) = 0;
    // Runs and waits. The result has the launch's classes: 00xxh exit code xx;
    // 01xxh ended by SIGINT, 02xxh by another signal (xx the signal); 0200h no
    // such program; 03xxh it could not be started (xx the errno); 06xxh a
    // redirection failed.
    virtual uint16_t run(const HostRun& run) = 0;
    // Runs a command the way the host runs what the list starts: the program
    // itself (when `program_first`), and one that is not found through a POSIX
    // shell, the words as its positional parameters. What cannot run is told
    // with report_failure: not found (also the shell's own 126 and 127), or
    // the system's reason. The result is run()'s.
    virtual uint16_t run_command(const HostCommand& command) = 0;
    // The user's command processor: $SHELL, else /bin/sh.
    virtual std::string shell() = 0;
    // An interactive shell in `directory` that says "Type exit to return to KAV"
    // in its own prompt where it can, and prints it once otherwise. PROMPT of
    // `environment` is left out.
    virtual uint16_t run_shell(const std::string& directory, std::vector<std::string> environment) = 0;
    // Tells the user on the normal screen why nothing could run, and waits a little.
    virtual void report_failure(const std::string& message) = 0;
};

}  // namespace kav
