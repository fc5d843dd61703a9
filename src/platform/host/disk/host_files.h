// The files kav writes on the host (KAV.LST, the KAV_CWD_FILE hand-over file)
// are written only into a regular file or a new one: never through a symbolic
// link, never into a FIFO or a device, and never waiting for one to open.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace kav {

// Opens `path` for writing (`access` O_WRONLY or O_RDWR) without truncating
// it; with `create` a missing file is made with `mode`. Returns the descriptor,
// or -1 with errno set and `reason` saying why ("it is a symbolic link", or the
// system's own words such as "No space left on device").
int open_regular_for_writing(const char* path, int access, bool create, mode_t mode, std::string& reason);

// Writes all of `size` bytes; false with errno set on the first failure.
bool write_fully(int fd, const void* data, std::size_t size);

}  // namespace kav
