// The files kav writes on the host (KAV.LST, the KAV_CWD_FILE hand-over file)
// are written only into a regular file or a new one: never through a symbolic
// link, never into a FIFO or a device, and never waiting for one to open. The
// files it reads (MOL.CFG) are read the same way: a regular file, opened once,
// never through a link, and checked on the descriptor that is read.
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

// Opens `path` for reading: only a regular file, never through a symbolic link
// at its last step and never waiting on a FIFO or device. Returns the
// descriptor (blocking again), or -1 with errno set and `reason` saying why.
int open_regular_for_reading(const char* path, std::string& reason);

// Why a file of this type is refused ("it is a symbolic link", "it is a FIFO,
// not a regular file", ...).
const char* kind_refused(mode_t mode);

// Writes all of `size` bytes; false with errno set on the first failure.
bool write_fully(int fd, const void* data, std::size_t size);

}  // namespace kav
