// Moving KAV out of conventional memory around a launched program: reserving a
// swap medium (expanded memory, extended memory or a swap file), writing KAV's
// blocks to it, hiding KAV's files from the child, applying redirections and
// handing over to the resident part.
//
// The swap image, on any medium: the main block from 590h bytes after its MCB
// (move = size - 58h paragraphs); then for each further block of KAV's, in
// address order, its 16-byte header and the block with its MCB paragraph.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kav {

struct LaunchContext;

// Measures KAV's memory and reserves a medium: 1 expanded, 2 extended, 4 swap
// file, -1 none. `method` is the swap-method word (bit 80h: a swap directory was
// found and `swap_directory` holds it).
int prepare_swap(LaunchContext& ctx, int method, const std::string& swap_directory);

// Runs the program. `method` is -1 (chain), 0 (no swapping) or the medium
// prepare_swap reserved. The environment block's length is a multiple of 16.
// names[0..2]: redirections of standard input, output and error (an output or
// error name beginning with ">" appends); empty for none.
uint16_t run_swapped(LaunchContext& ctx, int method, const std::string& program, const std::string& tail,
                     const std::vector<uint8_t>& environment, const std::string names[3]);

// Points a standard handle at a file; 0 or the DOS error. `saved` receives the
// duplicate of the handle as it was.
int redirect_handle(LaunchContext& ctx, int handle, const std::string& name, int& saved);

}  // namespace kav
