// kav on the host: wires the Linux platform to the program.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/command_words.h"
#include "driver/front_door.h"
#include "driver/program.h"
#include "platform/host/host_platform.h"
#include "platform/program_end.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // Blocks of 128 KiB and more (the listing of a very wide directory, the
    // walk's scratch for it) come from the system and go back to it when
    // freed. glibc would otherwise raise that bound to the largest block freed
    // so far and take the next such blocks from the heap, whose holes are
    // then held for the rest of the walk: a search of ten million
    // directories held a third more memory that way. (MALLOC_MMAP_THRESHOLD_
    // in the environment still decides.)
    if (!std::getenv("MALLOC_MMAP_THRESHOLD_")) mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
    std::vector<std::string> arguments(argv, argv + argc);
    // Help and version answer before any terminal, settings file or drive is touched.
    std::string answer;
    if (kav::front_door_answer(arguments, answer)) {
        const bool written = std::fwrite(answer.data(), 1, answer.size(), stdout) == answer.size();
        return std::fflush(stdout) == 0 && written ? 0 : 2;
    }
    // A picker draws on the terminal whatever standard output is: the
    // platform must know before it decides where the list goes.
    std::vector<std::string> words_only = arguments;
    kav::CommandWords words;
    const bool pick = kav::take_command_words(words_only, words).empty() && words.pick;
    kav::HostPlatform host(pick);
    // A terminal too small or unknown for the list, or a drive map refused: the
    // reason is already on standard error.
    if (host.terminal_unusable() || host.drives_refused()) return 2;
    int code = 0;
    try {
        // A normal return ends like every other end: the exit handlers run first.
        host.lifetime().end_program(kav::run_program(host.platform(), arguments));
    } catch (const kav::ProgramEnded& end) {
        code = end.code;
    }
    return host.lifetime().finish(code);
}
