/*
 * Resolves a program name to a file, wraps batch files and the command processor in a tail for
 * COMSPEC's processor, and splits redirections off that tail. It then builds the environment
 * block, chooses a swap method, reserves a medium with prepare_swap and runs the program with
 * run_swapped. Results use the classes in swap_spawn.h: the high byte gives the class and the low
 * byte the detail.
 */
#include "launch/swap_spawn.h"

#include "launch/launch_context.h"
#include "launch/resolve.h"
#include "launch/swap_memory.h"

namespace kav {

namespace {
constexpr std::size_t kTailMax = 126;  // what DOS's command tail holds
// The same 79-byte limit that write_exec_request applies to the program store.
constexpr std::size_t kStoreMax = 79;
}  // namespace

std::vector<uint8_t> build_environment_block(const std::vector<std::string>& environment) {
    std::size_t total = 0;
    for (const std::string& t : environment) total += t.size() + 1;
    // Example: "A=1" and "PATH=C:\" give a total of 13, and 45 rounded down to 16 is 32 bytes. The
    // zero fill supplies each text's NUL and the closing NUL; an empty list gives 32 zero bytes.
    std::vector<uint8_t> block((total + 32) & ~static_cast<std::size_t>(15), 0);
    std::size_t at = 0;
    for (const std::string& t : environment) {
        std::copy(t.begin(), t.end(), block.begin() + static_cast<std::ptrdiff_t>(at));
        at += t.size() + 1;
    }
    return block;
}

uint16_t swap_spawn(LaunchContext& ctx, const std::string& program, const std::string& arguments,
                    uint16_t method_flags, const std::vector<std::string>& environment) {
    // A name longer than the program path store is not a usable program name.
    if (program.size() > kStoreMax) return 0x0203;
    std::string path = program;
    find_command_processor(ctx);
    int type = find_command(ctx, path);
    // find_command's 0 gives 0200h, and -3 gives 0203h, the same value a too-long name returns.
    if (type <= 0) return static_cast<uint16_t>(SWAP_NOT_FOUND + (-type));

    std::string tail;
    // A batch file (2) becomes switches, "/c", its path and the arguments. The processor itself
    // (3) gets only switches and arguments. In both cases the processor's path is what runs.
    if (type >= 2) {
        if (ctx.launch.command_processor.empty()) return SWAP_NO_PROCESSOR;
        tail = ctx.launch.processor_switches;
        if (type == 2) tail += "/c " + path + " ";
        tail += arguments;
        path = ctx.launch.command_processor;
    } else {
        tail = arguments;
    }

    std::string names[3];
    // Redirections start at the first "<" or ">" anywhere in the final tail, processor switches
    // and batch path included.
    std::size_t sign = tail.find_first_of("<>");
    if (sign != std::string::npos) {
        if (!parse_redirections(tail.substr(sign), names)) return SWAP_BAD_REDIRECTION;
        tail.resize(sign);
    }
    // DOS keeps 126 characters of tail; a longer one is refused rather than cut.
    if (tail.size() > kTailMax) return SWAP_NO_TAIL_MEMORY;

    std::vector<uint8_t> block = build_environment_block(environment);

    int method;
    std::string swap_directory;
    // Flags 0 mean a chain (-1). Example: flags 04h with no swap directory become 0, so the
    // program runs without swapping. Flags 10h alone stay positive but set no medium bit, so
    // prepare_swap returns -1 and the result is 0101h.
    if (method_flags == 0) {
        method = -1;
    } else {
        method = method_flags;
        if (method & 0x04) {
            if (find_swap_directory(ctx, swap_directory))
                method |= 0x80;
            else
                method &= ~0x04;
        }
    }
    if (method > 0) {
        int medium = prepare_swap(ctx, method, swap_directory);
        if (medium < 0) return static_cast<uint16_t>(0x0100 + (-medium));
        method = medium;
    }
    return run_swapped(ctx, method, path, tail, block, names);
}

}  // namespace kav
