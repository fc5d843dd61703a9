#include "launch/launch.h"

#include <cstring>

#include "driver/context.h"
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
uint16_t run_through_processor(Context& ctx, const std::string& line) {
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

// The shell that runs a program kav cannot run itself, its words as the
// shell's positional parameters: "$@" needs a POSIX shell, whatever the
// user's own shell is.
constexpr const char* posix_shell = "/bin/sh";

// The host: the program and its words as a child process; a program that is not
// found is handed to a POSIX shell, the words as its positional parameters.
uint16_t host_run(Context& ctx, std::vector<std::string> words, const std::string redirect[3],
                  const char* remedy = nullptr) {
    HostProcess& hp = *ctx.platform.host_process;
    HostRun run;
    std::vector<std::string> environment;
    for (const std::string& t : ctx.platform.environment->all())
        if (t.rfind("PROMPT=", 0) != 0) environment.push_back(t);
    run.environment = environment;
    for (int h = 0; h < 3; ++h) run.redirect[h] = redirect[h];
    run.chain = ctx.swap_method_flags == 0;
    uint16_t rc = SWAP_NOT_FOUND;
    if (!words.empty() && ctx.config.swap_on_launch() != 0) {
        run.program = words[0];
        run.arguments.assign(words.begin() + 1, words.end());
        rc = hp.run(run);
    }
    if (rc == SWAP_NOT_FOUND) {
        run.program = posix_shell;
        run.arguments = {"-c", "\"$@\"", "kav"};
        run.arguments.insert(run.arguments.end(), words.begin(), words.end());
        rc = hp.run(run);
    }
    // The shell says "not found" (127) or "cannot execute" (126) in its own words;
    // the user gets the time to read them.
    const bool shell_refused = run.program == posix_shell && (rc == 0x007F || rc == 0x007E);
    if (rc == SWAP_NOT_FOUND || (rc >> 8) == 0x03 || shell_refused) {
        std::string what = words.empty() ? run.program : words[0];
        hp.report_failure("kav: cannot run " + path_as_line(what) + " (" +
                          (rc == SWAP_NOT_FOUND || shell_refused ? std::string("not found")
                                                            : std::string(std::strerror(rc & 0xFF))) + ")" +
                          (remedy ? remedy : ""));
    }
    return rc;
}

}  // namespace

uint16_t launch_command(Context& ctx, const std::string& command) {
    std::string text = command.substr(0, kCommandMax);
    std::size_t blank = text.find(' ');
    std::string program = text.substr(0, blank);
    std::string arguments = blank == std::string::npos ? std::string() : text.substr(blank + 1);

    if (!ctx.platform.dos) {
        std::string names[3];
        std::size_t sign = arguments.find_first_of("<>");
        if (sign != std::string::npos) {
            if (!parse_redirections(arguments.substr(sign), names)) return SWAP_BAD_REDIRECTION;
            arguments.resize(sign);
        }
        std::vector<std::string> words = split_blanks(arguments);
        if (!program.empty()) words.insert(words.begin(), program);
        return host_run(ctx, words, names);
    }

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

std::string finder_command(Context& ctx, const std::string& entry_path, bool this_directory_only) {
    std::string text = ctx.config.finder_program() + " " + entry_path + "\\*.* /+";
    if (this_directory_only) text += " /SD";
    std::size_t doubled = text.find("\\\\");
    if (doubled != std::string::npos) text.erase(doubled, 1);
    if (entry_path.size() == 2) text += " /SD";
    return text;
}

uint16_t launch_finder(Context& ctx, const std::string& entry_path, bool this_directory_only) {
    if (ctx.platform.dos) return launch_command(ctx, finder_command(ctx, entry_path, this_directory_only));
    // The host: the entry's directory stays one word, whatever characters it holds.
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
    std::string none[3];
    return host_run(ctx, words, none, "\nkav: set the finder with: kavcfg set finder PROGRAM");
}

uint16_t launch_shell(Context& ctx, const std::string& directory) {
    if (!ctx.platform.dos) {
        std::string drive_form = directory.size() == 2 ? directory + ctx.platform.profile.separator : directory;
        std::vector<std::string> environment;
        for (const std::string& t : ctx.platform.environment->all())
            if (t.rfind("PROMPT=", 0) != 0) environment.push_back(t);
        return ctx.platform.host_process->run_shell(ctx.platform.disk->display_path(drive_form), environment);
    }
    // The PC: the command processor, with the directory current while it runs.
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

}  // namespace kav
