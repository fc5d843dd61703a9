#include "launch/launch.h"

#include "launch/launch_context.h"
#include "launch/resolve.h"
#include "launch/swap_memory.h"
#include "launch/swap_spawn.h"
#include "platform/process.h"
#include "screen/strings.h"

namespace kav {

namespace {

constexpr std::size_t kCommandMax = 255;
constexpr std::size_t kProcessorLineMax = 123;  // what "/c " leaves of DOS's tail

// The C library's way of running a line through COMSPEC, KAV staying in memory.
uint16_t run_through_processor(LaunchContext& ctx, const std::string& line) {
    const char* comspec = ctx.platform.environment->get("COMSPEC");
    if (!comspec || line.size() > kProcessorLineMax) return 0xFFFF;
    std::string program = comspec;
    std::string names[3];
    std::vector<uint8_t> block = build_environment_block(ctx.platform.environment->all());
    uint16_t rc = run_swapped(ctx, 0, program, "/c " + line, block, names);
    return (rc >> 8) == 0x03 || rc == SWAP_NO_ENVIRONMENT ? 0xFFFF : 0;
}

std::vector<std::string> split_blanks(const std::string& text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

// A launch whose two ways are given as functions.
template <class Swapping, class AsChild>
class LaunchBy final : public LaunchWays {
public:
    LaunchBy(Swapping swapping, AsChild as_child) : swapping_(swapping), as_child_(as_child) {}
    uint16_t swapping_out(Dos& dos) override { return swapping_(dos); }
    uint16_t as_child(HostProcess& process) override { return as_child_(process); }

private:
    Swapping swapping_;
    AsChild as_child_;
};

// Runs the launch the way the platform's process service runs programs.
template <class Swapping, class AsChild>
uint16_t launch_by(LaunchContext& ctx, Swapping swapping, AsChild as_child) {
    LaunchBy<Swapping, AsChild> launch(swapping, as_child);
    return ctx.platform.process->carry_out(launch);
}

// A command as the host runs it: its words as they are, KAV staying in memory
// unless the settings ask for a chain.
HostCommand host_command(LaunchContext& ctx, std::vector<std::string> words) {
    HostCommand command;
    command.words = std::move(words);
    command.environment = ctx.platform.environment->all();
    command.program_first = ctx.config.swap_on_launch() != 0;
    command.chain = ctx.swap_method_flags == 0;
    return command;
}

// The PC: the command through swap_spawn, or through the command processor.
uint16_t swapped_command(LaunchContext& ctx, const std::string& text, const std::string& program,
                         const std::string& arguments) {
    if (ctx.config.swap_on_launch() == 0) return run_through_processor(ctx, text);
    std::vector<std::string> environment = ctx.platform.environment->all();
    uint16_t rc = swap_spawn(ctx, program, arguments, ctx.swap_method_flags, environment);
    if (rc == SWAP_NOT_FOUND) {
        // Not a program file: perhaps one of the command processor's own commands.
        std::string line = "/c " + program + " " + arguments;
        rc = swap_spawn(ctx, "", line, ctx.swap_method_flags, environment);
    }
    return rc;
}

// The host: the program and its words as a child process, redirections taken
// off the arguments first.
uint16_t child_command(LaunchContext& ctx, HostProcess& process, const std::string& program, std::string arguments) {
    std::string names[3];
    std::size_t sign = arguments.find_first_of("<>");
    if (sign != std::string::npos) {
        if (!parse_redirections(arguments.substr(sign), names)) return SWAP_BAD_REDIRECTION;
        arguments.resize(sign);
    }
    std::vector<std::string> words = split_blanks(arguments);
    if (!program.empty()) words.insert(words.begin(), program);
    HostCommand command = host_command(ctx, std::move(words));
    for (int h = 0; h < 3; ++h) command.redirect[h] = names[h];
    return process.run_command(command);
}

// The host's finder: the entry's directory stays one word, whatever characters
// it holds.
uint16_t child_finder(LaunchContext& ctx, HostProcess& process, const std::string& entry_path, bool this_directory_only) {
    std::vector<std::string> words = split_blanks(ctx.config.finder_program());
    // No finder set: the user's shell in the directory, as the command processor
    // runs on the PC.
    if (words.empty()) return launch_shell(ctx, entry_path);
    std::string drive_form = entry_path.size() == 2 ? entry_path + ctx.platform.profile.separator : entry_path;
    std::string host = ctx.platform.disk->display_path(drive_form);
    if (host.empty() || host.back() != '/') host += '/';
    words.push_back(host + "*.*");
    words.push_back("/+");
    if (this_directory_only || entry_path.size() == 2) words.push_back("/SD");
    if (this_directory_only && entry_path.size() == 2) words.push_back("/SD");
    HostCommand command = host_command(ctx, std::move(words));
    command.remedy = "\nkav: set the finder with: kavcfg set finder PROGRAM";
    return process.run_command(command);
}

// The PC: the command processor, with the directory current while it runs.
uint16_t swapped_shell(LaunchContext& ctx, const std::string& directory) {
    Disk& disk = *ctx.platform.disk;
    int old_drive = disk.current_drive();
    std::string target = directory.size() == 2 ? directory + "\\" : directory;
    int target_drive = (target[0] & ~0x20) - 'A';
    std::string old_dir;
    if (disk.get_current_dir(target_drive + 1, old_dir) != DOS_OK) return 0x0201;
    if (disk.change_dir(target.c_str()) != DOS_OK) return 0x0202;
    disk.select_drive(target_drive);
    uint16_t rc = swap_spawn(ctx, "", "", ctx.swap_method_flags, ctx.platform.environment->all());
    std::string back = std::string(1, static_cast<char>('A' + target_drive)) + ":\\" + old_dir;
    disk.change_dir(back.c_str());
    disk.select_drive(old_drive);
    return rc;
}

}  // namespace

uint16_t launch_command(LaunchContext& ctx, const std::string& command) {
    std::string text = command.substr(0, kCommandMax);
    std::size_t blank = text.find(' ');
    std::string program = text.substr(0, blank);
    std::string arguments = blank == std::string::npos ? std::string() : text.substr(blank + 1);
    return launch_by(
        ctx, [&](Dos&) { return swapped_command(ctx, text, program, arguments); },
        [&](HostProcess& process) { return child_command(ctx, process, program, arguments); });
}

std::string finder_command(LaunchContext& ctx, const std::string& entry_path, bool this_directory_only) {
    std::string text = ctx.config.finder_program() + " " + entry_path + "\\*.* /+";
    if (this_directory_only) text += " /SD";
    std::size_t doubled = text.find("\\\\");
    if (doubled != std::string::npos) text.erase(doubled, 1);
    if (entry_path.size() == 2) text += " /SD";
    return text;
}

uint16_t launch_finder(LaunchContext& ctx, const std::string& entry_path, bool this_directory_only) {
    return launch_by(
        ctx, [&](Dos&) { return launch_command(ctx, finder_command(ctx, entry_path, this_directory_only)); },
        [&](HostProcess& process) { return child_finder(ctx, process, entry_path, this_directory_only); });
}

uint16_t launch_shell(LaunchContext& ctx, const std::string& directory) {
    return launch_by(
        ctx, [&](Dos&) { return swapped_shell(ctx, directory); },
        [&](HostProcess& process) {
            // The user's shell, started in the directory's host path.
            std::string drive_form = directory.size() == 2 ? directory + ctx.platform.profile.separator : directory;
            return process.run_shell(ctx.platform.disk->display_path(drive_form), ctx.platform.environment->all());
        });
}

}  // namespace kav
