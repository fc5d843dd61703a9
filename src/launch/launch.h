// Starting other programs from the list: the finder over a directory (Enter,
// Ctrl+Enter) and a command processor in a directory (Alt+S).
#pragma once

#include <cstdint>
#include <string>

namespace kav {

struct LaunchContext;

// Runs a command line: the program is the text before its first blank, the
// arguments everything after it. With swap_on_launch set, through swap_spawn
// (a program that is not found is retried through the command processor with
// "/c "); otherwise the whole line through the command processor, KAV staying
// in memory (0 ran, FFFFh could not be started). On the host the words are
// separated at blanks and run as a child process.
uint16_t launch_command(LaunchContext& ctx, const std::string& command);

// The finder over a list entry (drive form): Enter (`this_directory_only`
// false) or Ctrl+Enter. On the PC this is the command line the list builds;
// on the host the entry's path reaches the finder as one word, whatever it holds.
uint16_t launch_finder(LaunchContext& ctx, const std::string& entry_path, bool this_directory_only);
// The command line the list builds for the finder over an entry.
std::string finder_command(LaunchContext& ctx, const std::string& entry_path, bool this_directory_only);

// The command processor in a directory (drive form), which is made current for
// it and put back afterwards; on the host the user's shell started there.
uint16_t launch_shell(LaunchContext& ctx, const std::string& directory);

}  // namespace kav
